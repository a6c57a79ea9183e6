# Vantelo: the two set-up commands (make run, make test) and a few helpers.
JOBS      ?= $(shell nproc)
BUILD     ?= build
TESTBUILD ?= build-test
FUZZBUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: deps build run test bench fuzz clean

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j$(JOBS)

run: build
	$(BUILD)/vantelo $(ARGS)

test: deps
	scripts/run-tests.sh

bench: deps
	@scripts/install-deps.sh bench/packages.txt
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVT_BENCH=ON
	cmake --build build-bench -j$(JOBS)
	bench/run.sh build-bench

# Builds the fuzz targets with clang and runs each for FUZZ_SECONDS seconds;
# fails on any crash, leak or sanitizer report.
fuzz: deps
	fuzz/run.sh $(FUZZBUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(TESTBUILD) build-asan build-tsan build-bench $(FUZZBUILD)
