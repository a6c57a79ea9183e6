# Vantelo: the two set-up commands (make run, make test) and a few helpers.
JOBS      ?= $(shell nproc)
BUILD     ?= build
TESTBUILD ?= build-test

.PHONY: deps build run test bench clean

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
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVT_BENCH=ON
	cmake --build build-bench -j$(JOBS)
	bench/run.sh build-bench

clean:
	rm -rf $(BUILD) $(TESTBUILD) build-asan build-tsan build-bench build-fuzz
