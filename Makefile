# Thin wrappers over scripts/ and CMake.
RUN_ARGS ?= --fps 20
JOBS ?= $(shell nproc)

.PHONY: deps build check run test bench clean

deps:
	@bash scripts/deps

build: deps
	@cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build -j$(JOBS)

run: build
	./build/morvanta $(RUN_ARGS)

# The quick loop: the shipped build and its unit and component tests only.
check: build
	@cd build && ctest -j$(JOBS) --output-on-failure

test: deps
	@bash scripts/test

bench: build
	@bash scripts/bench

clean:
	rm -rf build build-san
