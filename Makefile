# make run [FILE=path]  builds Morvane and starts it, FILE as its target
# make test             builds everything and runs every test, also under
#                       AddressSanitizer and UndefinedBehaviorSanitizer
# Missing Debian packages are installed first.

PROGRAM := build/release/bin/morvane

.PHONY: all run test test-release test-asan build bench clean

all: build

build:
	scripts/install-deps.sh build
	cmake --preset release -DMORVANE_BUILD_TESTS=OFF -DMORVANE_BUILD_BENCH=OFF
	cmake --build --preset release

run: build
	scripts/run.sh $(PROGRAM) $(if $(FILE),"$(FILE)")

test:
	scripts/install-deps.sh test
	$(MAKE) test-release test-asan

test-release:
	cmake --preset release -DMORVANE_BUILD_TESTS=ON -DMORVANE_BUILD_BENCH=ON
	cmake --build --preset release
	ctest --preset release

test-asan:
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

bench: test-release
	build/release/bench/cipher_bench

clean:
	rm -rf build
