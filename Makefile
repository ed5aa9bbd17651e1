# Thin wrappers over scripts/ and CMake.
RUN_ARGS ?= --fps 20
JOBS ?= $(shell nproc)

.PHONY: deps build run test bench clean

deps:
	@bash scripts/deps

build: deps
	@cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build -j$(JOBS)

run: build
	./build/morvanta $(RUN_ARGS)

test: deps
	@bash scripts/test

bench: build
	@bash scripts/bench

clean:
	rm -rf build build-san
