# make run [FILE=path]          builds Morvane for Linux and starts it, FILE as
#                               its target
# make test                     builds everything and runs every test: Linux
#                               (also under AddressSanitizer and
#                               UndefinedBehaviorSanitizer) and Windows (under
#                               Wine)
# make windows                  builds build/windows/bin/morvane.exe
# make run-windows [FILE=path]  builds morvane.exe and starts it under Wine
# make windows-zip              packs build/windows/morvane-VERSION-windows-x64.zip:
#                               morvane.exe, morvane-cli.exe, README.md,
#                               LICENSE and the notices of the MinGW-w64
#                               runtime linked into them
# Missing Debian packages are installed first.

PROGRAM := build/release/bin/morvane
WINDOWS_PROGRAM := build/windows/bin/morvane.exe

.PHONY: all run test test-release test-asan test-windows build windows run-windows windows-zip bench clean

all: build

build:
	scripts/install-deps.sh build
	cmake --preset release -DMORVANE_BUILD_TESTS=OFF -DMORVANE_BUILD_BENCH=OFF
	cmake --build --preset release

run: build
	scripts/run.sh $(PROGRAM) $(if $(FILE),"$(FILE)")

windows:
	scripts/install-deps.sh windows
	cmake --preset windows -DMORVANE_BUILD_TESTS=OFF
	cmake --build --preset windows

run-windows: windows
	scripts/install-deps.sh wine
	scripts/with-wine.sh run $(WINDOWS_PROGRAM) $(if $(FILE),"$(FILE)")

# Packs the licence, so that file must exist.
windows-zip: LICENSE
	scripts/install-deps.sh windows
	cmake --preset windows -DMORVANE_BUILD_TESTS=OFF
	cmake --build --preset windows --target windows_zip

test:
	scripts/install-deps.sh test
	$(MAKE) test-release test-asan test-windows

test-release:
	cmake --preset release -DMORVANE_BUILD_TESTS=ON -DMORVANE_BUILD_BENCH=ON
	cmake --build --preset release
	ctest --preset release

test-asan:
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

# Compares its outputs with the release build's, so that one comes first.
test-windows: test-release
	cmake --preset windows -DMORVANE_BUILD_TESTS=ON
	cmake --build --preset windows
	scripts/with-wine.sh test ctest --preset windows

bench: test-release
	build/release/bin/cipher_bench
	build/release/bin/run_bench

clean:
	rm -rf build
