# Thin wrapper around CMake. The build lives in build/; the sanitizer and
# fuzzing builds have folders of their own.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
SECONDS ?= 60
RUNS ?= 5
SHELL := bash
# tools/install-deps installs the Debian packages that are missing before
# CMake runs: the build's for build and run, and the tests' too for test.
# INSTALL_DEPS=no leaves that to whoever installs by hand or packages.
INSTALL_DEPS ?= yes
DEPS_STAMP := $(BUILD_DIR)/.deps-installed
deps = $(if $(filter yes,$(INSTALL_DEPS)),tools/install-deps --touch $(DEPS_STAMP) $(1),true)

.PHONY: all build build-only deps-build deps-test run test bench test-sanitize test-portable \
  fuzz lint install package clean

all: build

deps-build:
	@$(call deps,build)

deps-test:
	@$(call deps,test)

# CMake looks for the export's libraries again once packages were installed
# after it last did.
build-only:
	@if [ ! -f $(BUILD_DIR)/CMakeCache.txt ] || [ $(DEPS_STAMP) -nt $(BUILD_DIR)/CMakeCache.txt ]; then \
	  cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS); fi
	cmake --build $(BUILD_DIR) -j $(JOBS)

build: deps-build
	@$(MAKE) --no-print-directory build-only

run: build
	./$(BUILD_DIR)/rpcsight-report -v examples/sample.log

test: deps-test
	@$(MAKE) --no-print-directory build-only
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# Release build; the benchmark's logs are generated once into the build folder
# (bench/README.md).
bench: deps-test
	@$(MAKE) --no-print-directory build-only
	bench/run-bench.py $(BUILD_DIR) $(RUNS)

test-sanitize: deps-test
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug \
	  -DRPCSIGHT_SANITIZE=address,undefined $(CMAKE_FLAGS)
	cmake --build build-sanitize -j $(JOBS)
	ctest --test-dir build-sanitize --output-on-failure -j $(JOBS)

# The portable readings alone, as machines without SSE2, AVX2 or AVX-512
# run them, and gzip through zlib, as machines without ISA-L read it: every
# test must pass with them too.
test-portable: deps-test
	cmake -S . -B build-portable -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DRPCSIGHT_PORTABLE=ON $(CMAKE_FLAGS)
	cmake --build build-portable -j $(JOBS)
	ctest --test-dir build-portable --output-on-failure -j $(JOBS)

fuzz: deps-test
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DRPCSIGHT_FUZZ=ON -DRPCSIGHT_TESTS=OFF
	cmake --build build-fuzz -j $(JOBS) --target rpcsight_fuzzers
	fuzz/run-fuzz.sh build-fuzz $(SECONDS)

# Every C++ file must already be as clang-format lays it out with the
# repository's .clang-format, so that no change carries formatting noise.
# clang-tidy reads the compile commands of a folder of its own, configured
# with clang and the fuzzers, so that their sources have commands too, and
# without the link-time optimization it does not understand. The programs'
# own sources in src/ are held to functions of at most 60 lines as well
# (one line of xargs per file: the extra check, then the file). clang-tidy
# counts the warnings it suppresses in system headers on standard error;
# only its findings are shown. A lint folder made for another compiler is
# made anew, as CMake would drop the options along with its cache.
lint: deps-test
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
	@if [ -f build-lint/CMakeCache.txt ] && \
	  ! grep -q '^CMAKE_CXX_COMPILER:.*clang++$$' build-lint/CMakeCache.txt; then rm -rf build-lint; fi
	cmake -S . -B build-lint -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
	  -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=OFF -DCMAKE_CXX_COMPILER=clang++ -DRPCSIGHT_FUZZ=ON \
	  $(CMAKE_FLAGS)
	set -o pipefail; \
	{ git ls-files 'src/*.cpp' ':!:src/*_test.cpp' | sed 's/^/--checks=readability-function-size /'; \
	  git ls-files 'src/*_test.cpp' 'tests/*.cpp' 'fuzz/*.cpp' 'tools/*.cpp'; } | \
	  xargs -P $(JOBS) -L 1 clang-tidy -p build-lint --quiet --warnings-as-errors='*' 2>&1 | \
	  { grep -v 'warnings generated' || true; }

install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

package: build
	cd $(BUILD_DIR) && cpack

clean:
	rm -rf $(BUILD_DIR) build-sanitize build-portable build-fuzz build-lint
