# Front door: every target installs what it needs, then works through CMake.
BUILD_DIR  ?= build
PREFIX     ?= /usr/local
JOBS       ?= $(shell nproc)

.PHONY: all deps build check demo bench fuzz install clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

check: build
	@cd $(BUILD_DIR) && env -u DISPLAY ctest --output-on-failure -j $(JOBS)

demo: build
	@scripts/demo.sh $(BUILD_DIR)/sndbank

# Generates its inputs in a scratch directory, measures export, import and
# start-up side by side with split, cat and a Python script, then runs the
# microbenchmarks. A few minutes at most.
bench: build
	@cmake -S . -B $(BUILD_DIR) -DSNDBANK_BUILD_BENCH=ON >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target sndbank sndbank_microbench
	@python3 bench/run_bench.py --tool $(BUILD_DIR)/sndbank \
		--micro $(BUILD_DIR)/bench/sndbank_microbench

install: build
	@cmake --install $(BUILD_DIR) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD_DIR) demo
