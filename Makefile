# Thin wrapper around CMake + Ninja. `make run` and `make test` work on a fresh Debian 12.
BUILD     ?= build
JOBS      ?= $(shell nproc)
CMAKE_GEN := -G Ninja

DEB_PACKAGES := g++ cmake ninja-build ccache pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
                qt6-base-dev qt6-svg-dev libgl-dev libegl-dev fonts-dejavu-core libfftw3-dev \
                python3

.PHONY: deps configure build test run bench check-asan check-tsan fuzz clean

deps:
	@missing=$$(for p in $(DEB_PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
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

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: deps build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

run: deps build
	./$(BUILD)/quellmar

bench: deps
	cmake -S . -B build-bench $(CMAKE_GEN) -DQM_TESTS=OFF
	cmake --build build-bench -j $(JOBS) --target quellmar_bench
	./build-bench/quellmar_bench

check-asan: deps
	cmake -S . -B build-asan $(CMAKE_GEN) -DQM_BENCH=OFF -DQM_SANITIZE=address,undefined
	cmake --build build-asan -j $(JOBS)
	cd build-asan && LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

check-tsan: deps
	cmake -S . -B build-tsan $(CMAKE_GEN) -DQM_BENCH=OFF -DQM_SANITIZE=thread
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) -R 'Thread|Timer|Session|Poll'

# Each fuzz target runs for FUZZ_SECONDS (clang needed).
FUZZ_SECONDS ?= 60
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
