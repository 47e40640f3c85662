# Front door: `make run` and `make test` set up what is missing, build and go. On a machine without
# make, scripts/setup.sh (bash only) installs it with the rest.
BUILD := build
JOBS ?= $(shell nproc)

.PHONY: setup build run test bench sanitize fuzz

setup:
	@scripts/setup.sh

build: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) --parallel $(JOBS)

run: build
	@scripts/run.sh $(BUILD)/tamsk

test: build
	@cd $(BUILD) && ctest --output-on-failure --parallel $(JOBS)

bench: build
	@cmake --build $(BUILD) --target benchmarks --parallel $(JOBS)
	@scripts/bench.sh $(BUILD)

# The unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer, in their own folder.
sanitize: setup
	@scripts/sanitize.sh build-asan $(JOBS)

# Every fuzz target for FUZZ_SECONDS each (default 120) from its seed corpus.
fuzz: setup
	@scripts/fuzz.sh build-fuzz $(JOBS)
