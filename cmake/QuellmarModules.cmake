# Each source folder is one static library; folders are found by globbing so a new
# module only needs its .h/.cpp pair dropped into place.
#
# The folders are listed in their layer order, lowest first, as docs/ARCHITECTURE.md gives it
# (the include check refuses a list that differs from the page). Each library has a public
# include target qm_<folder>_headers with the folders of its own headers; it declares the
# headers target of the layer below as its dependency, so a library sees its own headers and
# those of every lower layer, and the headers above it only through an edge named in
# docs/upward-includes.txt.
set(QM_SOURCE_FOLDERS
  platform records base frame console dialogs data numerics
  Build/Common/Tarvix/Driver acquisition amplifier stimulus sweep protocols
  display analysis methods export windows photometry remote app)

function(qm_name_of folder out)
  if(folder STREQUAL "Build/Common/Tarvix/Driver")
    set(${out} tarvix PARENT_SCOPE)
  else()
    set(${out} ${folder} PARENT_SCOPE)
  endif()
endfunction()

set(QM_LIBS "")
set(QM_HEADER_TARGETS "")
set(below "")
foreach(folder IN LISTS QM_SOURCE_FOLDERS)
  qm_name_of(${folder} name)
  set(lib qm_${name})
  # Globbed even while the folder does not exist, so its first file triggers a re-configure.
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  if(folder STREQUAL "app")
    list(FILTER sources EXCLUDE REGEX "/app/main\\.cpp$")
  endif()
  set(dirs "")
  foreach(h IN LISTS headers)
    get_filename_component(dir ${h} DIRECTORY)
    list(APPEND dirs ${dir})
    # Headers are included by bare name; remember each one's folder for the upward edges.
    get_filename_component(hname ${h} NAME)
    set(QM_FOLDER_OF_HEADER_${hname} ${folder})
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  add_library(${lib}_headers INTERFACE)
  target_include_directories(${lib}_headers INTERFACE ${dirs})
  if(below)
    target_link_libraries(${lib}_headers INTERFACE ${below})
  endif()
  target_link_libraries(${lib}_headers INTERFACE Threads::Threads)
  list(APPEND QM_HEADER_TARGETS ${lib}_headers)
  set(below ${lib}_headers)
  if(NOT sources)
    continue()
  endif()
  add_library(${lib} STATIC ${sources})
  target_link_libraries(${lib} PUBLIC ${lib}_headers)
  list(APPEND QM_LIBS ${lib})
endforeach()

# The upward edges kept by design: a source file sees the headers of the higher folder it
# names; a header that reaches up passes the higher folder on to everyone who includes it.
set(QM_UPWARD_LIST ${CMAKE_SOURCE_DIR}/docs/upward-includes.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QM_UPWARD_LIST})
file(STRINGS ${QM_UPWARD_LIST} upward_lines REGEX "^[^# ][^ ]* -> [^ ]+")
foreach(line IN LISTS upward_lines)
  if(NOT line MATCHES "^([^ ]+) -> ([^ ]+)")
    continue()
  endif()
  set(file ${CMAKE_MATCH_1})
  set(header ${CMAKE_MATCH_2})
  set(from "")
  foreach(folder IN LISTS QM_SOURCE_FOLDERS)
    string(LENGTH "${folder}/" n)
    string(SUBSTRING "${file}" 0 ${n} prefix)
    if(prefix STREQUAL "${folder}/")
      set(from ${folder})
    endif()
  endforeach()
  set(to "${QM_FOLDER_OF_HEADER_${header}}")
  if(NOT from OR NOT to)
    continue() # a stale line; the include check names it
  endif()
  qm_name_of(${from} from_name)
  qm_name_of(${to} to_name)
  if(file MATCHES "\\.h$")
    target_link_libraries(qm_${from_name}_headers INTERFACE qm_${to_name}_headers)
  else()
    # Only the file that names the edge sees the higher headers, not its whole library.
    set_property(SOURCE ${CMAKE_SOURCE_DIR}/${file} APPEND PROPERTY INCLUDE_DIRECTORIES
                 "$<TARGET_PROPERTY:qm_${to_name}_headers,INTERFACE_INCLUDE_DIRECTORIES>")
  endif()
endforeach()

# Before any library compiles, the include check runs in its short form, so an upward include
# that the list does not name fails the build with the check's advice instead of a missing
# header. The full check (also refusing stale list lines) is the test IncludeLayerCheck.
add_executable(include_layer_check ${CMAKE_SOURCE_DIR}/tests/checks/IncludeLayerCheck.cpp)
add_custom_target(include_layer_gate
  COMMAND include_layer_check --gate ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/docs/ARCHITECTURE.md
          ${QM_UPWARD_LIST} ${QM_SOURCE_FOLDERS}
  COMMENT "Checking includes against the layers of docs/ARCHITECTURE.md"
  VERBATIM)

# The Gaussian filter, the data file's sample conversion and the sweeps' sample scaling give the
# same bits on every processor and through every vector path: each product is rounded before
# it is added, never fused with the addition.
set_source_files_properties(${CMAKE_SOURCE_DIR}/numerics/Filter.cpp
                            ${CMAKE_SOURCE_DIR}/data/datafile/DataFile.cpp
                            ${CMAKE_SOURCE_DIR}/sweep/VectorUt.cpp
                            PROPERTIES COMPILE_OPTIONS -ffp-contract=off)

foreach(lib IN LISTS QM_LIBS)
  add_dependencies(${lib} include_layer_gate)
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
target_link_libraries(qm_all INTERFACE ${QM_HEADER_TARGETS})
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
  list(FILTER support_sources EXCLUDE REGEX "/TestMain\\.cpp$")
  add_library(qm_testsupport STATIC ${support_sources})
  target_include_directories(qm_testsupport PUBLIC ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(qm_testsupport PUBLIC qm_all GTest::gtest)
  # The tests' main: GoogleTest's, failing a test whose scripted answers are out of step.
  # It points the run's home and set-up folder into the build tree (test-home/).
  add_library(qm_testmain STATIC ${CMAKE_SOURCE_DIR}/tests/support/TestMain.cpp)
  target_link_libraries(qm_testmain PUBLIC qm_testsupport GTest::gtest)
  target_compile_definitions(qm_testmain PRIVATE QM_TEST_HOME="${CMAKE_BINARY_DIR}/test-home")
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
  add_test(NAME IncludeLayerCheck
           COMMAND include_layer_check ${CMAKE_SOURCE_DIR}
                   ${CMAKE_SOURCE_DIR}/docs/ARCHITECTURE.md
                   ${CMAKE_SOURCE_DIR}/docs/upward-includes.txt ${QM_SOURCE_FOLDERS})
  add_test(NAME IncludeLayerCheck.Cases COMMAND include_layer_check --cases)
  # The batch channel against a controlling program written apart from ours (standard library
  # Python only): it starts the program itself, headless, in a folder of its own.
  if(EXISTS /usr/bin/python3)
    add_test(NAME BatchClient
             COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/remote/batch_client.py
                     $<TARGET_FILE:quellmar>)
    set_tests_properties(BatchClient PROPERTIES TIMEOUT 600
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    # A partner that selects, shows and exports while the program records on the real clock,
    # and reads the data file back with a reader of its own.
    add_test(NAME RecordingPartner
             COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/remote/recording_partner.py
                     $<TARGET_FILE:quellmar>)
    set_tests_properties(RecordingPartner PROPERTIES TIMEOUT 300
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    # A partner that records sequences computed piece by piece while they run (a second or
    # more, gap-free, a continuous last segment) beside the same ones short, on the real clock,
    # and checks every stored value with a reader of its own and numpy.
    add_test(NAME PiecesPartner
             COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/sweep/pieces_partner.py
                     $<TARGET_FILE:quellmar>)
    set_tests_properties(PiecesPartner PROPERTIES TIMEOUT 600
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    # A partner that ends the program with Shutdown while a series records: with a store that
    # works, with the data folder removed, and with it full (a small tmpfs, where one can be
    # mounted); the set read back with the independent reader of data sets.
    add_test(NAME ShutdownPartner
             COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/remote/shutdown_partner.py
                     $<TARGET_FILE:quellmar>)
    set_tests_properties(ShutdownPartner PROPERTIES TIMEOUT 300
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    # A partner that writes notes around a data set and ends the program: with "Auto Store" off,
    # the data folder moved away or write-protected, the set's notebook file write-protected, and
    # the disk full (a small tmpfs, where one can be mounted); every note read back from a file.
    add_test(NAME NotebookPartner
             COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/remote/notebook_partner.py
                     $<TARGET_FILE:quellmar>)
    set_tests_properties(NotebookPartner PROPERTIES TIMEOUT 300
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    # A partner that ends the program while a sweep of two traces records: with Shutdown and a
    # played File > Quit (the sweep ends as a Break ends it, the answer says what was kept), as
    # the system does with kill -9 (the next opening for modification keeps it cut and says so),
    # SIGTERM and SIGINT after a note and SIGHUP while a sweep records (each ends as the
    # program's own Quit, the set closed and the sweep kept as a Break keeps it).
    add_test(NAME EndPartner
             COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/remote/end_partner.py
                     $<TARGET_FILE:quellmar>)
    set_tests_properties(EndPartner PROPERTIES TIMEOUT 300
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    # A partner that exports a finished series over and over while other series record on the
    # real clock, in ASCII, MATLAB and Igor text, and reads every export back with numpy and
    # scipy (skipped where they are missing): 60 exports a format here, more when run by hand.
    add_test(NAME SeriesExportPartner
             COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/remote/series_export_partner.py
                     $<TARGET_FILE:quellmar> 60)
    set_tests_properties(SeriesExportPartner PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    # A partner that averages sweeps of different sample intervals (refused) and of one (the
    # stored mean checked with numpy, skipped where it is missing), and records with a solution
    # the Solution Base lacks (refused, nothing left), the files read back by set_read.py.
    add_test(NAME AverageSolutionPartner
             COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/remote/average_solution_partner.py
                     $<TARGET_FILE:quellmar>)
    set_tests_properties(AverageSolutionPartner PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
  # The stand-ins for the imaging and the documentation camera applications, built beside the
  # program under the names the program launches; tests put them in the program's folder.
  foreach(peer Ozvane Pemvar)
    add_executable(peer_${peer} ${CMAKE_SOURCE_DIR}/tests/peers/${peer}.cpp)
    set_target_properties(peer_${peer} PROPERTIES OUTPUT_NAME ${peer}.app
                          RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/peers)
  endforeach()
  foreach(name IN LISTS test_groups)
    add_executable(test_${name} ${tests_of_${name}})
    add_dependencies(test_${name} peer_Ozvane peer_Pemvar)
    # The end-to-end tests start the program itself as well.
    if(name STREQUAL "e2e")
      add_dependencies(test_${name} quellmar)
    endif()
    target_link_libraries(test_${name} PRIVATE qm_testmain)
    target_compile_definitions(test_${name} PRIVATE
      QM_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
      QM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    # Each test is labelled with its folder, so that a run can pick folders (`ctest -L`).
    gtest_discover_tests(test_${name}
      DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300
                 LABELS ${name})
  endforeach()
endif()

if(QM_BENCH)
  find_package(benchmark QUIET)
  file(GLOB bench_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
  if(benchmark_FOUND AND bench_sources)
    add_executable(quellmar_bench ${bench_sources})
    target_link_libraries(quellmar_bench PRIVATE qm_all benchmark::benchmark)
    # The lab day's steps are the end-to-end test's own (tests/support): BM_LabDay plays them
    # wherever GoogleTest is installed, in a build without the tests as well.
    if(NOT TARGET qm_testsupport)
      find_package(GTest QUIET)
      if(GTest_FOUND)
        file(GLOB_RECURSE support_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
        list(FILTER support_sources EXCLUDE REGEX "/TestMain\\.cpp$")
        add_library(qm_testsupport STATIC ${support_sources})
        target_include_directories(qm_testsupport PUBLIC ${CMAKE_SOURCE_DIR}/tests/support)
        target_link_libraries(qm_testsupport PUBLIC qm_all GTest::gtest)
      endif()
    endif()
    if(TARGET qm_testsupport)
      target_link_libraries(quellmar_bench PRIVATE qm_testsupport)
      target_compile_definitions(quellmar_bench PRIVATE QM_BENCH_LABDAY=1)
    endif()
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
