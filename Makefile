# Two commands set everything up: `make run` and `make test`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
# Seconds each fuzz target runs in `make fuzz`.
export FUZZ_SECONDS ?= 300
TSAN_BUILD ?= build-tsan
# The core, the runner and the core tests alone, configured as on a machine without Qt. Built to
# see that they build, so without optimisation or debugging information.
CORE_BUILD ?= build-core
JOBS       ?= $(shell nproc)
# e.g. make bench BENCH_ARGS="--benchmark_filter=Schema --benchmark_repetitions=3"
BENCH_ARGS ?=
# ON or OFF: warnings as errors. Empty keeps what the build directory was configured with;
# make test turns it on.
WERROR     ?=
CLANG_TIDY   ?= clang-tidy-14
CLANG_FORMAT ?= clang-format-14
# The sources that make lint checks and make format formats.
FORMAT_FILES = $(shell git ls-files 'src/*.cpp' 'src/*.h')
CMAKE_GEN  := -G Ninja
# ccache, where present, lets several checkouts share compiled objects.
ifneq ($(shell command -v ccache 2>/dev/null),)
CMAKE_GEN += -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache
# The test programs include precompiled headers, which ccache caches only when told that the
# headers' macros and the time macros may be judged loosely (nothing here uses __DATE__ or
# __TIME__).
export CCACHE_SLOPPINESS ?= pch_defines,time_macros
endif

export QTWEBENGINE_CHROMIUM_FLAGS ?= --disable-gpu --disable-background-networking
ifeq ($(shell id -u),0)
export QTWEBENGINE_DISABLE_SANDBOX := 1
endif

.PHONY: run test deps build build-asan build-core lint-core tsan soak bench fuzz package clean format lint layers

deps:
	@bash scripts/install-deps.sh

# Optimised, with line tables only (-g1): enough for a profile or a backtrace with file and line,
# and a quarter cheaper to compile than full debugging information.
$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DQPT_SANITIZE=ON

$(TSAN_BUILD)/build.ninja:
	cmake -S . -B $(TSAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQPT_TSAN=ON

# Reconfigures only when WERROR is given and differs from what the build directory holds.
define set_werror
	@if [ -n "$(WERROR)" ] && ! grep -q '^QPT_WERROR:BOOL=$(WERROR)$$' $(1)/CMakeCache.txt; then \
		cmake -S . -B $(1) -DQPT_WERROR=$(WERROR); fi
endef

build: deps $(BUILD)/build.ninja
	$(call set_werror,$(BUILD))
	cmake --build $(BUILD) -j $(JOBS)

# Qt is hidden from this configure, so a Qt include that reaches a core file through another
# header fails here even on a machine that has Qt.
$(CORE_BUILD)/build.ninja:
	cmake -S . -B $(CORE_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=None -DQPT_GUI=OFF \
		-DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON -DQPT_BUILD_BENCHMARKS=OFF

build-core: deps $(CORE_BUILD)/build.ninja
	$(call set_werror,$(CORE_BUILD))
	cmake --build $(CORE_BUILD) -j $(JOBS)

# What the layer rule is about: the code under src/ outside gui/ builds without Qt. (The core
# tests build and run in the other two builds.)
lint-core: deps $(CORE_BUILD)/build.ninja
	$(call set_werror,$(CORE_BUILD))
	cmake --build $(CORE_BUILD) -j $(JOBS) --target quarn_core quarnportal-run

build-asan: deps $(ASAN_BUILD)/build.ninja
	$(call set_werror,$(ASAN_BUILD))
	cmake --build $(ASAN_BUILD) -j $(JOBS)

run: build
	@bash scripts/run.sh $(BUILD)

# The lint runs between the two builds: a finding fails the run before the sanitizer build.
test: WERROR = ON
test: build lint build-asan
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# Builds the fuzz targets with clang and runs each for FUZZ_SECONDS; reports per target.
fuzz: deps
	FUZZ_JOBS=$(JOBS) bash scripts/fuzz.sh $(FUZZ_BUILD)

# The tests of the threaded send cycle under ThreadSanitizer (not part of make test).
TSAN_TESTS := send_cycle_core_tests send_cycle_tests service_transport_tests
tsan: deps $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TESTS)
	cd $(TSAN_BUILD) && ctest --output-on-failure -j $(JOBS) -R '^(SendCycle|LiveSend|LoopbackSend|DemoSend|TlsSend|CancelToken|HttpTransport|HandOver|WhileTheEndIsShown)'

# The long randomized run of the real window (not part of make test; a short one is): SOAK_CALLS
# calls against a loopback server, under ASan+UBSan, under ThreadSanitizer and in the normal
# build with the real web panes; then SOAK_CLOSES closes of the real program in the middle of a
# call, under a virtual display, in the normal and the sanitizer build. Each prints its counts.
SOAK_CALLS  ?= 1000
SOAK_CLOSES ?= 30
SOAK_XVFB   := xvfb-run -a -s "-screen 0 1280x800x24 -noreset"
soak: deps $(BUILD)/build.ninja $(ASAN_BUILD)/build.ninja $(TSAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target soak_window QuarnPortalTester
	QT_QPA_PLATFORM=offscreen nice $(ASAN_BUILD)/tests/bin/soak_window --calls $(SOAK_CALLS)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target soak_window
	QT_QPA_PLATFORM=offscreen nice $(TSAN_BUILD)/tests/bin/soak_window --calls $(SOAK_CALLS)
	cmake --build $(BUILD) -j $(JOBS) --target soak_window QuarnPortalTester
	QT_QPA_PLATFORM=offscreen nice $(BUILD)/tests/bin/soak_window --calls $(SOAK_CALLS) --web
	$(SOAK_XVFB) /usr/bin/python3 tests/soak/close_soak.py --bin-dir $(BUILD)/bin --runs $(SOAK_CLOSES)
	$(SOAK_XVFB) /usr/bin/python3 tests/soak/close_soak.py --bin-dir $(ASAN_BUILD)/bin --runs $(SOAK_CLOSES)

# A Debian package of the tool in $(BUILD)/ (quarnportaltester_<version>_<arch>.deb).
package: build
	cd $(BUILD) && cpack -G DEB

bench: build
	$(BUILD)/bin/quarn_bench $(BENCH_ARGS)

# The layer rule of src/ (a file that includes Qt lives under src/gui, no cycle between folders).
layers:
	python3 scripts/check-layers.py

# The layer rule and the build without Qt, the formatting of src/ (fix it with make format), then clang-tidy over src/ with the checks of
# .clang-tidy. Any finding fails: .clang-tidy makes every warning an error, and run-clang-tidy
# fails when any file does. clang-tidy reads the compile commands and the generated sources of
# $(BUILD), so the build comes first. -Werror makes the compiler's own warnings findings
# whether or not the build was configured with it, so a lint here judges as CI does.
lint: build layers lint-core
	$(CLANG_FORMAT) --dry-run --Werror $(FORMAT_FILES)
	run-$(CLANG_TIDY) -clang-tidy-binary $(CLANG_TIDY) -p $(BUILD) -j $(JOBS) -quiet \
		-extra-arg=-Werror '$(CURDIR)/src/.*\.cpp$$'

format:
	$(CLANG_FORMAT) -i $(FORMAT_FILES)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD) $(CORE_BUILD)
