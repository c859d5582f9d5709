# Front door: `make demo` and `make test` work on a fresh machine.
JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
WINDOWS_BUILD ?= build-windows
FUZZ_SECONDS ?= 60

.PHONY: setup build build-tool build-asan build-tsan build-clang build-fuzz demo test test-plain test-asan test-tsan bench fuzz fuzz-merge soak format clean windows test-windows

setup:
	@bash scripts/setup.sh

# Our own builds treat warnings as errors; a plain cmake build does not.
OWN := -DQUORIX_WERROR=ON
# The sanitizer builds: -O1 compiles faster than -O2 and runs the tests far
# faster than -O0; line tables (-g1) are all that a report's stack needs.
SANITIZER_FLAGS := "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1"
CONFIGURE := bash scripts/configure.sh

# The plain build is the one a user makes from source: Release, every option
# at its default, so warnings stay warnings; the build fails when it prints
# one all the same (scripts/build_without_warnings.sh).
configure-plain: setup
	@$(CONFIGURE) $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release

# clang with AddressSanitizer and UndefinedBehaviorSanitizer, warnings as
# errors: the sanitizer build and the clang build in one.
configure-asan: setup
	@CC=clang CXX=clang++ $(CONFIGURE) $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  $(SANITIZER_FLAGS) -DQUORIX_SANITIZE=address $(OWN)

# GCC with ThreadSanitizer, warnings as errors.
configure-tsan: setup
	@$(CONFIGURE) $(TSAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  $(SANITIZER_FLAGS) -DQUORIX_SANITIZE=thread $(OWN)

configure-fuzz: setup
	@CC=clang CXX=clang++ $(CONFIGURE) $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUORIX_FUZZ=ON $(OWN)

.PHONY: configure-plain configure-asan configure-tsan configure-fuzz

BUILD_PLAIN := bash scripts/build_without_warnings.sh $(BUILD) -j $(JOBS)

build: configure-plain
	@$(BUILD_PLAIN)

# Only what the demo runs: the two libraries and the tool.
build-tool: configure-plain
	@$(BUILD_PLAIN) --target quorix

# Everything, with clang: the benchmarks are built (not run) too.
build-asan: configure-asan
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# The same sources build with clang too (warnings are errors in both).
build-clang: build-asan

# Only the tests that exercise threads are built with ThreadSanitizer.
build-tsan: configure-tsan
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target tsan_tests

# The libFuzzer programs: the library itself instrumented, with ASan and UBSan.
build-fuzz: configure-fuzz
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

demo: build-tool
	$(BUILD)/quorix demo

test-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900

test-asan: build-asan
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 1800 -LE no_sanitizer

test-tsan: build-tsan
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/sanitizers/tsan.supp \
	  ctest --output-on-failure -j $(JOBS) --timeout 900 -L tsan

# Every stage in turn, each one's wall and processor time printed at the end:
# the plain build (GCC, as a user builds it) and its tests; clang with ASan
# and UBSan and its tests; GCC with TSan and the threaded tests; the Windows
# DLL under Wine.
test:
	@MAKE="$(MAKE)" bash scripts/timed_stages.sh setup test-plain test-asan test-tsan test-windows

bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b; done

# Each fuzz target for FUZZ_SECONDS from its committed corpus, one after the
# other; prints executions, speed, coverage and crashes per target. Crash
# inputs land in fuzz/regressions/<target>/, which the corpus tests replay.
# FUZZ_TARGETS=name... limits the run to some targets; FUZZ_RUNS=N also stops
# each target after N inputs.
fuzz: build-fuzz
	@FUZZ_RUNS=$(FUZZ_RUNS) bash fuzz/campaign.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# Folds what the last `make fuzz` found into the committed corpora, minimised.
fuzz-merge: build-fuzz
	@bash fuzz/merge_corpus.sh $(FUZZ_BUILD) $(FUZZ_TARGETS)

# Create/destroy cycles of every handle type and the encoder worker under
# eight host threads, with resident memory and descriptors before and after.
soak: build
	cmake --build $(BUILD) -j $(JOBS) --target quorix_soak
	nice -n 10 $(BUILD)/tests/soak/quorix_soak

# The libraries, their headers, pkg-config files, CMake package and the tool
# under PREFIX (lib/, include/quorix/, bin/ as GNUInstallDirs lays them out).
PREFIX ?= /usr/local
.PHONY: install
install: build-tool
	cmake --install $(BUILD) --prefix $(PREFIX)

format:
	git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD)

# The Windows DLL (quorix_tools_codecs_native.dll, its import library and
# module definition), quorix.exe and the Wine test programs, cross-built with
# mingw-w64 against the codec libraries that scripts/windows_deps.sh builds
# from Debian's source packages once per machine (cached in
# ~/.cache/quorix-windows-deps; a new cache, made by new package versions or
# a new recipe, configures the build afresh). The Linux build's path lets the
# Wine tests compare with what it produces.
windows: setup
	@deps=$$(nice bash scripts/windows_deps.sh) && \
	  $(CONFIGURE) $(WINDOWS_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release $(OWN) \
	    -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake -DQUORIX_WINDOWS_DEPS=$$deps \
	    -DQUORIX_LINUX_BUILD=$(CURDIR)/$(BUILD)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# The Wine tests: the DLL's exports and imports, then the Windows programs
# under Wine, compared with the Linux build's output (its reference writer).
test-windows: windows configure-plain
	@$(BUILD_PLAIN) --target quorix_reference_writer
	cd $(WINDOWS_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600
