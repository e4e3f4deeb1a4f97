# Each source folder is one static library; folders are found by globbing so a new
# module only needs its .h/.cpp pair dropped into place.
set(QM_SOURCE_FOLDERS
  platform base frame console dialogs data numerics app
  Build/Common/Tarvix/Driver acquisition amplifier stimulus sweep protocols
  display analysis methods export windows photometry remote)

set(QM_LIBS "")
set(QM_INCLUDE_DIRS "")
foreach(folder IN LISTS QM_SOURCE_FOLDERS)
  # Globbed even while the folder does not exist, so its first file triggers a re-configure.
  if(folder STREQUAL "Build/Common/Tarvix/Driver")
    set(lib qm_tarvix)
  else()
    set(lib qm_${folder})
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  if(folder STREQUAL "app")
    list(FILTER sources EXCLUDE REGEX "/app/main\\.cpp$")
  endif()
  foreach(h IN LISTS headers)
    get_filename_component(dir ${h} DIRECTORY)
    list(APPEND QM_INCLUDE_DIRS ${dir})
  endforeach()
  if(NOT sources)
    continue()
  endif()
  add_library(${lib} STATIC ${sources})
  list(APPEND QM_LIBS ${lib})
endforeach()
list(REMOVE_DUPLICATES QM_INCLUDE_DIRS)

# The Gaussian filter gives the same bits on every processor and through every vector path:
# each product is rounded before it is added, never fused with the addition.
set_source_files_properties(${CMAKE_SOURCE_DIR}/numerics/Filter.cpp
                            PROPERTIES COMPILE_OPTIONS -ffp-contract=off)

foreach(lib IN LISTS QM_LIBS)
  target_include_directories(${lib} PUBLIC ${QM_INCLUDE_DIRS})
  target_link_libraries(${lib} PUBLIC Threads::Threads)
endforeach()

# Only the platform stand-ins see Qt.
if(TARGET qm_platform)
  target_link_libraries(qm_platform PRIVATE Qt6::Widgets Qt6::PrintSupport Qt6::Svg)
  set_target_properties(qm_platform PROPERTIES AUTOMOC ON)
  # Read-only files that ship with the program, when it runs from the build tree.
  target_compile_definitions(qm_platform PRIVATE QM_RESOURCE_DIR="${CMAKE_SOURCE_DIR}/resources")
endif()

# The modules call each other across folders, so all libraries link as one group.
add_library(qm_all INTERFACE)
target_include_directories(qm_all INTERFACE ${QM_INCLUDE_DIRS})
if(QM_LIBS)
  string(JOIN "," qm_group ${QM_LIBS})
  target_link_libraries(qm_all INTERFACE "$<LINK_GROUP:RESCAN,${qm_group}>")
endif()
target_link_libraries(qm_all INTERFACE Threads::Threads)

add_executable(quellmar ${CMAKE_SOURCE_DIR}/app/main.cpp)
target_link_libraries(quellmar PRIVATE qm_all)
set_target_properties(quellmar PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

if(QM_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  file(GLOB_RECURSE support_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
  add_library(qm_testsupport STATIC ${support_sources})
  target_include_directories(qm_testsupport PUBLIC ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(qm_testsupport PUBLIC qm_all GTest::gtest)
  file(GLOB_RECURSE all_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cpp)
  set(test_groups "")
  foreach(t IN LISTS all_tests)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${t})
    string(REGEX REPLACE "/.*" "" group ${rel})
    if(group STREQUAL "fuzz" OR group STREQUAL "support" OR rel STREQUAL group)
      continue()
    endif()
    list(APPEND test_groups ${group})
    list(APPEND tests_of_${group} ${t})
  endforeach()
  list(REMOVE_DUPLICATES test_groups)

  # Refuses a string literal passed with a length typed in by hand, in the program's sources
  # and benchmarks (tests keep explicit lengths to exercise them); the second test checks the
  # checker on its cases.
  add_executable(counted_length_check ${CMAKE_SOURCE_DIR}/tests/checks/CountedLengthCheck.cpp)
  add_test(NAME CountedLengthCheck
           COMMAND counted_length_check ${CMAKE_SOURCE_DIR} ${QM_SOURCE_FOLDERS} bench)
  add_test(NAME CountedLengthCheck.Cases
           COMMAND counted_length_check --cases
                   ${CMAKE_SOURCE_DIR}/tests/checks/CountedLengthCases.txt)
  # Holds every #include of the source folders to the layer table of docs/ARCHITECTURE.md and
  # the allow list docs/upward-includes.txt; the second test checks the checker on its cases.
  add_executable(include_layer_check ${CMAKE_SOURCE_DIR}/tests/checks/IncludeLayerCheck.cpp)
  add_test(NAME IncludeLayerCheck
           COMMAND include_layer_check ${CMAKE_SOURCE_DIR}
                   ${CMAKE_SOURCE_DIR}/docs/ARCHITECTURE.md
                   ${CMAKE_SOURCE_DIR}/docs/upward-includes.txt ${QM_SOURCE_FOLDERS})
  add_test(NAME IncludeLayerCheck.Cases COMMAND include_layer_check --cases)
  foreach(name IN LISTS test_groups)
    add_executable(test_${name} ${tests_of_${name}})
    target_link_libraries(test_${name} PRIVATE qm_testsupport GTest::gtest_main)
    target_compile_definitions(test_${name} PRIVATE
      QM_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
      QM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    gtest_discover_tests(test_${name}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUELLMAR_TEST=1;QUELLMAR_HOME=${CMAKE_BINARY_DIR}/test-home/Program" TIMEOUT 300)
  endforeach()
endif()

if(QM_BENCH)
  find_package(benchmark QUIET)
  file(GLOB bench_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
  if(benchmark_FOUND AND bench_sources)
    add_executable(quellmar_bench ${bench_sources})
    target_link_libraries(quellmar_bench PRIVATE qm_all benchmark::benchmark_main)
    find_library(FFTW3_LIB fftw3)
    find_library(FFTW3F_LIB fftw3f)
    find_path(FFTW3_INCLUDE fftw3.h)
    if(FFTW3_LIB AND FFTW3F_LIB AND FFTW3_INCLUDE)
      # FFTW is a yardstick for our own FFT in the benchmarks; the program never links it.
      target_compile_definitions(quellmar_bench PRIVATE QM_HAVE_FFTW=1)
      target_include_directories(quellmar_bench PRIVATE ${FFTW3_INCLUDE})
      target_link_libraries(quellmar_bench PRIVATE ${FFTW3_LIB} ${FFTW3F_LIB})
    endif()
  endif()
endif()

if(QM_FUZZ)
  file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
  foreach(src IN LISTS fuzz_sources)
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address)
    target_link_libraries(${name} PRIVATE qm_all)
  endforeach()
endif()
