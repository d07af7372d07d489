# make run       installs what is missing, builds the service (Release, build/), starts it on 127.0.0.1:4568
# make configure installs what is missing and configures build/ (before `cmake --build build --target X`)
# make test      installs what is missing, builds, runs every test with ctest in parallel
# make bench     builds and runs the benchmarks
# make sanitize  builds into build-asan/ with ASan+UBSan and runs the unit tests there
# WERROR=ON      (CI passes it) makes every compiler warning an error; the build folder keeps it
#                until WERROR=OFF
# CTEST_ARGS     extra ctest options (CI gives a test that fails on its loaded machine a second run)
JOBS ?= $(shell nproc)
WERROR ?=
WERROR_FLAG = $(if $(WERROR),-DMORVEX_WERROR=$(WERROR))
BUILD = build
BUILD_ASAN = build-asan
ARGS ?=
CTEST_ARGS ?=

.PHONY: deps configure build run test bench sanitize format clean

deps:
	@scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(WERROR_FLAG)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only the service itself: the tests and benchmarks are built by `make test` and `make bench`.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target kvj
	exec $(BUILD)/kvj $(ARGS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) $(CTEST_ARGS)

bench: build
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b --benchmark_min_time=0.2; done

sanitize: deps
	cmake -S . -B $(BUILD_ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVEX_SANITIZE=ON -DMORVEX_BENCH=OFF $(WERROR_FLAG)
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(BUILD_ASAN) --output-on-failure -j $(JOBS) -L unit $(CTEST_ARGS)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-asan
