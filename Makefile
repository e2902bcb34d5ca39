# Thin wrapper over the CMake presets: `make run` and `make test` are the two commands a new user needs.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
# CI builds with warnings as errors.
WERROR := $(if $(CI),ON,OFF)

.PHONY: all setup setup-run build build-run run demo test test-asan test-tsan bench fuzz install uninstall package clean

all: build

setup:
	@scripts/setup-deps.sh

# Only what building and running the program needs, not the test suite's tools.
setup-run:
	@VLM_SETUP=run scripts/setup-deps.sh

# Configures again when the tree is new, its warnings setting differs, or it was configured
# by `make run` before the browser tests' tools were there.
define configure
	@if [ ! -f $(2)/build.ninja ] || [ "$$(grep -s '^VLM_WERROR:' $(2)/CMakeCache.txt | cut -d= -f2)" != "$(WERROR)" ] || \
	  { grep -qsE '^VLM_(NODE|NPM):FILEPATH=.*NOTFOUND' $(2)/CMakeCache.txt && command -v node >/dev/null; }; then \
	  cmake --preset $(1) -DVLM_WERROR=$(WERROR) >/dev/null; fi
endef

build: setup
	$(call configure,dev,build)
	cmake --build --preset dev -j $(JOBS)

# The program, its interface and the demo service: what `make run` starts, no test.
build-run: setup-run
	$(call configure,dev,build)
	cmake --build --preset dev -j $(JOBS) --target velmora velmora_ui velmora-demo-service

# The whole app: the program against the bundled demo service (or VLM_API_BASE when set);
# headless, printing its address, on a machine without a display. `make demo` is the same.
run: build-run
	@scripts/run.sh build $(DEMO_ARGS)

demo: run

test: build
	ctest --preset dev -j $(JOBS)

test-asan: setup
	$(call configure,asan,build-asan)
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

test-tsan: setup
	$(call configure,tsan,build-tsan)
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

bench: build
	VLM_BENCH_DEPS=1 scripts/setup-deps.sh
	bench/http_bench.sh

# Every libFuzzer target for FUZZ_SECONDS on a copy of its corpus (fuzz/run.sh). Warnings
# stay warnings here: clang flags the kernel's own NLMSG_OK macro, which gcc does not.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := http_request_fuzz handle_request_fuzz curl_output_fuzz device_identity_fuzz \
                follow_link_fuzz query_field_fuzz
fuzz: setup
	VLM_FUZZ_DEPS=1 scripts/setup-deps.sh
	@[ -f build-fuzz/build.ninja ] || cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	fuzz/run.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

install: build
	cmake --install build --prefix "$(or $(PREFIX),$(HOME)/.local)"

uninstall:
	cmake -DVLM_INSTALL_MANIFEST=build/install_manifest.txt -P cmake/install.cmake

# The Debian package: build/velmora_<version>_<arch>.deb, for `apt install ./build/velmora_...deb`.
package: build
	cmake --build build --target deb

clean:
	rm -rf build build-asan build-tsan build-release build-fuzz
