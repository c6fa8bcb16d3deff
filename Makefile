# Thin front for the CMake presets. Every target installs what it needs first.
.PHONY: all bootstrap build linux windows dist test check check-all run bench format lint fuzz clean

all: build

bootstrap:
	@scripts/bootstrap

build: linux windows

linux: bootstrap
	cmake --preset linux
	cmake --build --preset linux

windows: bootstrap
	cmake --preset windows
	cmake --build --preset windows

# The release in dist/: Windows installer, portable zip, Linux .deb, SHA256SUMS (scripts/dist).
dist: bootstrap
	scripts/dist

test: bootstrap
	scripts/test

# The quick loop while developing (scripts/check): the Linux build, its tests two
# at a time, the page's unit tests.
check: bootstrap
	scripts/check

# The whole run of make test, then clang-tidy over the Linux build.
check-all: test lint

run: bootstrap
	scripts/run

format: bootstrap
	scripts/format

lint: bootstrap
	scripts/lint

# Each fuzz target for FUZZ_SECONDS (see scripts/fuzz).
FUZZ_SECONDS ?= 60
fuzz: bootstrap
	scripts/fuzz $(FUZZ_SECONDS)

bench: linux
	scripts/bootstrap bench
	build/linux/bench/velotrand_bench --benchmark_filter=-X11
	bench/state_report.sh
	bench/page_poll.sh
	bench/scan_flood.sh
	bench/x11_typing.sh
	bench/support_report.sh

clean:
	rm -rf build
