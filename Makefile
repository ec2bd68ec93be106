# Front door: every target installs what it needs, then works through CMake.
BUILD_DIR  ?= build
ASAN_DIR   ?= build-asan
FUZZ_DIR   ?= build-fuzz
WINDOWS_DIR ?= build-windows
FUZZ_SECONDS ?= 60
PREFIX     ?= /usr/local
JOBS       ?= $(shell nproc)

# No "Entering directory" lines: make calls no make of its own, and CMake
# builds with Ninja, which does not recurse.
MAKEFLAGS += --no-print-directory

.PHONY: all deps tool build check check-sanitize demo bench fuzz install \
	package check-package windows check-windows clean

all: build

deps:
	@scripts/install-deps.sh

# Each long step says what it does first.
say = @printf '\n==> %s\n' "$(1)"

# configure DIR OPTIONS: configures DIR quietly (errors still show). A new
# build folder gets Ninja; one made before keeps the generator it has.
configure = cmake -S . -B $(1) $(if $(wildcard $(1)/CMakeCache.txt),,-G Ninja) \
	$(2) >/dev/null

# run-tests DIR LABEL: every test of DIR through ctest with DISPLAY unset,
# then each skipped test with its reason, each failed one, and the counts.
run-tests = cd $(1) && { env -u DISPLAY ctest --output-on-failure --progress \
	-j $(JOBS) --output-junit $(CURDIR)/$(1)/ctest-junit.xml; status=$$?; \
	python3 $(CURDIR)/scripts/test-summary.py "$(2)" \
	$(CURDIR)/$(1)/ctest-junit.xml; exit $$status; }

# The tool alone: what the demo and the package need.
tool: deps
	$(call say,Building $(BUILD_DIR)/sndbank)
	@$(call configure,$(BUILD_DIR),-DCMAKE_BUILD_TYPE=Release)
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target sndbank

# The tool, the editor and their manuals, and the tests where make check
# turned them on: BUILD_DIR/sndbank and BUILD_DIR/sndbank-editor. The
# third-party sources that they compile (musl's math functions, Dear ImGui)
# are Debian's source packages pinned in third-party.lock, which the
# configure step fetches once per machine (scripts/third-party-sources.sh):
# after that, no build needs the network.
build: deps
	$(call say,Building $(BUILD_DIR)/sndbank and the editor with their manuals)
	@$(call configure,$(BUILD_DIR),-DCMAKE_BUILD_TYPE=Release)
	@cmake --build $(BUILD_DIR) -j $(JOBS)

check: deps
	$(call say,Building the tool and the editor with their tests in $(BUILD_DIR)/)
	@$(call configure,$(BUILD_DIR),-DCMAKE_BUILD_TYPE=Release \
	  -DBUILD_TESTING=ON -DSNDBANK_BUILD_BENCH=OFF)
	@cmake --build $(BUILD_DIR) -j $(JOBS)
	$(call say,Running the tests)
	@$(call run-tests,$(BUILD_DIR),make check)

# The tests again, on a build under AddressSanitizer and
# UndefinedBehaviorSanitizer, where they also run the sanitized tool.
check-sanitize: deps
	$(call say,Building the tool and its tests under AddressSanitizer and \
	  UBSan in $(ASAN_DIR)/)
	@$(call configure,$(ASAN_DIR),-DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DBUILD_TESTING=ON -DSNDBANK_BUILD_BENCH=OFF -DSNDBANK_SANITIZE=ON)
	@cmake --build $(ASAN_DIR) -j $(JOBS)
	$(call say,Running the tests under the sanitizers)
	@$(call run-tests,$(ASAN_DIR),make check-sanitize)

# Each fuzz harness runs for FUZZ_SECONDS from the seed corpus the build
# writes; clang and its fuzzer runtime are installed when missing.
fuzz:
	@scripts/install-deps.sh fuzz
	$(call say,Building the fuzz harnesses with clang in $(FUZZ_DIR)/)
	@$(call configure,$(FUZZ_DIR),-DCMAKE_C_COMPILER=clang-14 \
	  -DCMAKE_CXX_COMPILER=clang++-14 \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
	  -DSNDBANK_BUILD_BENCH=OFF -DSNDBANK_FUZZ=ON)
	@cmake --build $(FUZZ_DIR) -j $(JOBS)
	@scripts/run-fuzz.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

demo: tool
	@scripts/demo.sh $(BUILD_DIR)/sndbank

# Generates its inputs in a scratch directory, measures export, import and
# start-up side by side with split, cat and a Python script, then runs the
# microbenchmarks. A few minutes at most.
bench: deps
	$(call say,Building the tool and the editor with the microbenchmarks)
	@$(call configure,$(BUILD_DIR),-DCMAKE_BUILD_TYPE=Release \
	  -DSNDBANK_BUILD_BENCH=ON)
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target sndbank sndbank_microbench
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target sndbank-editor sndbank_editor_bench \
		2>/dev/null || true
	$(call say,Measuring (a few minutes))
	@python3 bench/run_bench.py --tool $(BUILD_DIR)/sndbank \
		--micro $(BUILD_DIR)/bench/sndbank_microbench \
		$$([ -x $(BUILD_DIR)/sndbank-editor ] && echo \
		  --editor $(BUILD_DIR)/sndbank-editor \
		  --editor-micro $(BUILD_DIR)/bench/sndbank_editor_bench)

install: build
	@cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# A Debian package of the tool and its manual, in BUILD_DIR.
package: build
	@cd $(BUILD_DIR) && cpack -G DEB >cpack.log && sed -n 's/^CPack: - package: //p' cpack.log

# Installs that package with apt-get and checks the installed copy.
check-package: package
	$(call say,Installing the package and checking the installed copy)
	@scripts/check-package.sh $(BUILD_DIR)

# sndbank.exe and sndbank-editor.exe cross-built with MinGW-w64, static,
# from Debian's packages and source packages only, and the release zip
# beside them. The libraries are
# built once per machine, in a cache outside the clone that
# scripts/windows-deps.sh links as WINDOWS_DIR/deps.
windows:
	@JOBS=$(JOBS) scripts/windows-deps.sh $(WINDOWS_DIR)
	$(call say,Building sndbank.exe and sndbank-editor.exe in $(WINDOWS_DIR)/tool)
	@$(call configure,$(WINDOWS_DIR)/tool,--no-warn-unused-cli \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DSNDBANK_BUILD_BENCH=OFF \
	  -DSNDBANK_WINDOWS_DEPS=$(abspath $(WINDOWS_DIR))/deps)
	@cmake --build $(WINDOWS_DIR)/tool -j $(JOBS) --target sndbank sndbank-editor
	@cp $(WINDOWS_DIR)/tool/sndbank.exe $(WINDOWS_DIR)/sndbank.exe
	@cp $(WINDOWS_DIR)/tool/sndbank-editor.exe $(WINDOWS_DIR)/sndbank-editor.exe
	$(call say,Packing the release zip)
	@scripts/windows-zip.sh $(WINDOWS_DIR)

# The end-to-end checks of the Windows build under Wine, headless and under
# Xvfb, on the exe from the release zip; its banks are compared with the Linux
# build's.
check-windows: windows tool
	$(call say,Checking the exe from the zip under Wine (the first run also \
	  sets up Wine))
	@python3 tests/windows_check.py --linux-tool $(BUILD_DIR)/sndbank --zip $(WINDOWS_DIR)/sndbank-$$(sed -n \
	  's/^CMAKE_PROJECT_VERSION:STATIC=//p' $(WINDOWS_DIR)/tool/CMakeCache.txt)-windows-x64.zip

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR) $(WINDOWS_DIR) demo
