# Front door: every target installs what it needs, then works through CMake.
BUILD_DIR  ?= build
ASAN_DIR   ?= build-asan
FUZZ_DIR   ?= build-fuzz
WINDOWS_DIR ?= build-windows
FUZZ_SECONDS ?= 60
PREFIX     ?= /usr/local
JOBS       ?= $(shell nproc)

.PHONY: all deps build check demo bench fuzz install package check-package \
	windows check-windows clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	@scripts/editor-sources.sh $(BUILD_DIR)
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The tests run twice: as built, then built again under AddressSanitizer and
# UndefinedBehaviorSanitizer, where they also run the sanitized tool.
check: build
	@cd $(BUILD_DIR) && env -u DISPLAY ctest --output-on-failure -j $(JOBS)
	@cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
	  -DSNDBANK_BUILD_BENCH=OFF -DSNDBANK_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_DIR) -j $(JOBS)
	@cd $(ASAN_DIR) && env -u DISPLAY ctest --output-on-failure -j $(JOBS)

# Each fuzz harness runs for FUZZ_SECONDS from the seed corpus the build
# writes; clang and its fuzzer runtime are installed when missing.
fuzz:
	@scripts/install-deps.sh fuzz
	@cmake -S . -B $(FUZZ_DIR) -DCMAKE_CXX_COMPILER=clang++-14 \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DSNDBANK_BUILD_BENCH=OFF -DSNDBANK_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS)
	@scripts/run-fuzz.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

demo: build
	@scripts/demo.sh $(BUILD_DIR)/sndbank

# Generates its inputs in a scratch directory, measures export, import and
# start-up side by side with split, cat and a Python script, then runs the
# microbenchmarks. A few minutes at most.
bench: build
	@cmake -S . -B $(BUILD_DIR) -DSNDBANK_BUILD_BENCH=ON >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target sndbank sndbank_microbench
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target sndbank-editor sndbank_editor_bench \
		2>/dev/null || true
	@python3 bench/run_bench.py --tool $(BUILD_DIR)/sndbank \
		--micro $(BUILD_DIR)/bench/sndbank_microbench \
		$$([ -x $(BUILD_DIR)/src/editor/sndbank-editor ] && echo \
		  --editor $(BUILD_DIR)/src/editor/sndbank-editor \
		  --editor-micro $(BUILD_DIR)/bench/sndbank_editor_bench)

install: build
	@cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# A Debian package of the tool and its manual, in BUILD_DIR.
package: build
	@cd $(BUILD_DIR) && cpack -G DEB >cpack.log && sed -n 's/^CPack: - package: //p' cpack.log

# Installs that package with apt-get and checks the installed copy.
check-package: package
	@scripts/check-package.sh $(BUILD_DIR)

# sndbank.exe and sndbank-editor.exe cross-built with MinGW-w64, static, from Debian's packages and
# source packages only, and the release zip beside it. The libraries are
# built once and kept in WINDOWS_DIR/deps.
windows:
	@scripts/windows-deps.sh $(WINDOWS_DIR)
	@cmake -S . -B $(WINDOWS_DIR)/tool -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DSNDBANK_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(WINDOWS_DIR)/tool -j $(JOBS) --target sndbank sndbank-editor
	@cp $(WINDOWS_DIR)/tool/sndbank.exe $(WINDOWS_DIR)/sndbank.exe
	@cp $(WINDOWS_DIR)/tool/src/editor/sndbank-editor.exe $(WINDOWS_DIR)/sndbank-editor.exe
	@scripts/windows-zip.sh $(WINDOWS_DIR)

# The end-to-end checks of the Windows build under Wine, headless and under
# Xvfb, on the exe from the release zip.
check-windows: windows
	@python3 tests/windows_check.py --zip $(WINDOWS_DIR)/sndbank-$$(sed -n \
	  's/^CMAKE_PROJECT_VERSION:STATIC=//p' $(WINDOWS_DIR)/tool/CMakeCache.txt)-windows-x64.zip

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR) $(WINDOWS_DIR) demo
