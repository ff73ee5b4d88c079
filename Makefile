# make run [FILE=path]          builds Morvane for Linux and starts it, FILE as
#                               its target
# make test                     builds everything and runs every test: Linux
#                               (also under AddressSanitizer and
#                               UndefinedBehaviorSanitizer) and Windows (under
#                               Wine)
# make test-under-load [RUNS=5] [WINE_RUNS=3]
#                               builds as make test does, then runs the tests
#                               that wait on the clock (window, desktop,
#                               command line; under Wine the end-to-end ones)
#                               RUNS times per Linux build and WINE_RUNS
#                               times under Wine while stress-ng keeps both
#                               cores busy, and reports every failure
# make windows                  builds build/windows/bin/morvane.exe
# make run-windows [FILE=path]  builds morvane.exe and starts it under Wine
# make package                  builds the Debian package
#                               build/package/morvane_<version>_<arch>.deb
# make install [PREFIX=path]    builds Morvane and installs it under PREFIX
#                               (/usr/local unless given); a PREFIX you cannot
#                               write to, like /usr/local, is written with sudo
# make bench                    builds and runs the benchmarks: the Linux one
#                               (its window on a private Xvfb screen), then
#                               the Windows window's under Wine; each ends
#                               with its ratios beside their targets, and
#                               build/bench/figures.md gathers both tables
#                               with the date, commit, processor and disk
# make windows-zip              packs build/windows/morvane-VERSION-windows-x64.zip:
#                               morvane.exe, morvane-cli.exe, the notices of
#                               the MinGW-w64 runtime linked into them, and
#                               the documents (README.md, LICENSE, docs/...)
#                               with the guide also as docs/guide.html
# make windows-msi              builds the installer
#                               build/windows/morvane-VERSION-windows-x64.msi:
#                               the same files in Program Files\Morvane, Start
#                               menu entries for the window and the guide,
#                               "Open with", PATH
# Missing Debian packages are installed first.

PROGRAM := build/release/bin/morvane
WINDOWS_PROGRAM := build/windows/bin/morvane.exe
PREFIX ?= /usr/local

.PHONY: all run test test-under-load test-release test-asan test-windows build-release build-asan build-windows build windows run-windows windows-zip windows-msi package install bench clean

all: build

build:
	scripts/install-deps.sh build
	cmake --preset release -DMORVANE_BUILD_TESTS=OFF -DMORVANE_BUILD_BENCH=OFF
	cmake --build --preset release

run: build
	scripts/run.sh $(PROGRAM) $(if $(FILE),"$(FILE)")

# A build of its own, without tests or benchmarks, for the /usr prefix.
package:
	scripts/install-deps.sh package
	cmake --preset package
	cmake --build --preset package
	cd build/package && cpack

install: build
	scripts/install.sh build/release "$(PREFIX)"

windows:
	scripts/install-deps.sh windows
	cmake --preset windows -DMORVANE_BUILD_TESTS=OFF
	cmake --build --preset windows

run-windows: windows
	scripts/install-deps.sh wine
	scripts/with-wine.sh run $(WINDOWS_PROGRAM) $(if $(FILE),"$(FILE)")

windows-zip:
	scripts/install-deps.sh windows
	cmake --preset windows -DMORVANE_BUILD_TESTS=OFF
	cmake --build --preset windows --target windows_zip

windows-msi:
	scripts/install-deps.sh windows-msi
	cmake --preset windows -DMORVANE_BUILD_TESTS=OFF
	cmake --build --preset windows --target windows_msi

test:
	scripts/install-deps.sh test
	$(MAKE) test-release test-asan test-windows

RUNS ?= 5
WINE_RUNS ?= 3

test-under-load:
	scripts/install-deps.sh load
	$(MAKE) build-release build-asan build-windows
	scripts/test-under-load.sh $(RUNS) $(WINE_RUNS)

test-release: build-release
	ctest --preset release

test-asan: build-asan
	ctest --preset asan

# Compares its outputs with the release build's, so that one comes first.
test-windows: test-release build-windows
	scripts/with-wine.sh test ctest --preset windows

build-release:
	cmake --preset release -DMORVANE_BUILD_TESTS=ON -DMORVANE_BUILD_BENCH=ON
	cmake --build --preset release

build-asan:
	cmake --preset asan
	cmake --build --preset asan

build-windows:
	cmake --preset windows -DMORVANE_BUILD_TESTS=ON
	cmake --build --preset windows

# Builds what the benchmarks need and nothing else; the test suite is
# make test's. The screen is as deep as a desktop's, not xvfb-run's 8 bits.
# Each benchmark's output is kept too, and its tables gathered with the
# machine's description into build/bench/figures.md; a benchmark that fails
# fails the target.
bench: SHELL := /bin/bash
bench: .SHELLFLAGS := -o pipefail -ec
bench:
	scripts/install-deps.sh bench
	cmake --preset release -DMORVANE_BUILD_BENCH=ON
	cmake --build --preset release --target morvane_bench
	mkdir -p build/bench
	xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" build/release/bin/morvane_bench | tee build/bench/linux.log
	cmake --preset windows -DMORVANE_BUILD_BENCH=ON
	cmake --build --preset windows --target window_bench
	scripts/with-wine.sh test wine build/windows/bin/window_bench.exe | tee build/bench/windows.log
	scripts/bench-figures.sh build/bench/linux.log build/bench/windows.log > build/bench/figures.md
	@echo "The figures of this run, ready for docs/performance.md: build/bench/figures.md"

clean:
	rm -rf build
