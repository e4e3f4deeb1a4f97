# Thin wrapper around CMake + Ninja. `make run` and `make test` work on a fresh Debian 12.
BUILD     ?= build
JOBS      ?= $(shell nproc)
CMAKE_GEN := -G Ninja

# Readers nobody here wrote, which the tests read exported files back with (the README says
# which test uses which); a test whose reader is missing skips with a message.
TEST_READERS := python3-numpy python3-scipy octave qpdf poppler-utils
# `make screenshot`: a display of its own, the window list to wait on, the picture of the screen.
SCREENSHOT_TOOLS := xvfb x11-utils imagemagick
DEB_PACKAGES := g++ cmake ninja-build ccache pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
                qt6-base-dev qt6-svg-dev libgl-dev libegl-dev fonts-dejavu-core libfftw3-dev \
                python3 $(TEST_READERS) $(SCREENSHOT_TOOLS)
# `make fuzz`: clang and its fuzzing and sanitizer runtimes.
FUZZ_PACKAGES := clang libclang-rt-14-dev

.PHONY: deps configure build program test run screenshot bench check-asan check-tsan fuzz clean

deps:
	@missing=$$(for p in $(DEB_PACKAGES) $(EXTRA_PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:" $$missing; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Missing packages; run as root:"; echo "  apt-get install -y" $$missing; exit 1; \
	  fi; \
	fi

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) $(CMAKE_GEN)

configure: $(BUILD)/build.ninja

# Everything: the program, the tests, the checks and the benchmarks.
build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The program alone: `make run` starts it without building a test or a benchmark first.
program: configure
	cmake --build $(BUILD) -j $(JOBS) --target quellmar

test: deps build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

run: deps program
	./$(BUILD)/quellmar

# The program started on a screen of its own (SCREEN pixels, no window manager) and pictured
# into SHOT once its windows have stopped changing, then ended. It starts in the set-up
# `make run` uses, or in QUELLMAR_HOME's.
SCREEN ?= 1600x1000
SHOT   ?= shots/quellmar.png
screenshot: deps program
	@mkdir -p $(dir $(SHOT))
	xvfb-run -a -s '-screen 0 $(SCREEN)x24' sh -c '\
	  ./$(BUILD)/quellmar & pid=$$!; last=; same=0; n=0; \
	  while [ $$same -lt 4 ] && [ $$n -lt 120 ]; do \
	    sleep 0.5; n=$$((n + 1)); now=$$(xwininfo -root -tree | md5sum); \
	    if [ "$$now" = "$$last" ]; then same=$$((same + 1)); else same=0; last=$$now; fi; \
	  done; \
	  import -window root $(SHOT); kill $$pid; wait $$pid 2>/dev/null; true'
	@echo "Picture of the screen: $(SHOT)"

bench: deps
	cmake -S . -B build-bench $(CMAKE_GEN) -DQM_TESTS=OFF
	cmake --build build-bench -j $(JOBS) --target quellmar_bench
	./build-bench/quellmar_bench

check-asan: deps
	cmake -S . -B build-asan $(CMAKE_GEN) -DQM_BENCH=OFF -DQM_SANITIZE=address,undefined
	cmake --build build-asan -j $(JOBS)
	cd build-asan && LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# ThreadSanitizer over every test that runs a thread of the program's own: the timer task,
# the Tarvix polling thread and its simulated unit, the simulated serial devices' pumps, the
# data file's background sync of a recording (its workers), and the tests that start threads
# themselves. Those live in the folders below (labels are the test folders) plus a few suites
# elsewhere. Races the sanitizer cannot judge inside the uninstrumented Qt libraries are
# suppressed in tests/tsan.supp, each with why.
TSAN_FOLDERS := acquisition|amplifier|data|e2e|platform|sweep|tarvix
TSAN_SUITES  := IOBytes|SystemServices|SetupFile|StartDialog|IOControls|LayerHooks
TSAN_ENV     := TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp second_deadlock_stack=1" \
                QT_QPA_PLATFORM=offscreen
check-tsan: deps
	cmake -S . -B build-tsan $(CMAKE_GEN) -DQM_BENCH=OFF -DQM_SANITIZE=thread
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && $(TSAN_ENV) ctest --output-on-failure -j $(JOBS) -L '^($(TSAN_FOLDERS))$$'
	cd build-tsan && $(TSAN_ENV) ctest --output-on-failure -j $(JOBS) -LE '^($(TSAN_FOLDERS))$$' \
	  -R '^($(TSAN_SUITES))[A-Za-z]*\.'

# Each fuzz target runs for FUZZ_SECONDS (clang needed).
FUZZ_SECONDS ?= 60
fuzz: EXTRA_PACKAGES := $(FUZZ_PACKAGES)
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz $(CMAKE_GEN) -DQM_TESTS=OFF -DQM_BENCH=OFF -DQM_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS)
	@for f in build-fuzz/*_fuzz; do \
	  [ -x "$$f" ] || continue; echo "== $$f"; n=$$(basename $$f); mkdir -p build-fuzz/corpus/$$n; \
	  if [ -d tests/fuzz/corpus/$$n ]; then cp tests/fuzz/corpus/$$n/* build-fuzz/corpus/$$n/; fi; \
	  $$f -max_total_time=$(FUZZ_SECONDS) $(CURDIR)/build-fuzz/corpus/$$n || exit 1; \
	done

clean:
	rm -rf $(BUILD) build-bench build-asan build-tsan build-fuzz
