# Front door of the KESTO build. The real build is CMake + Ninja; this file
# only chooses build directories and runs the steps in order.
#
#   make            install missing packages, configure and build (optimised)
#   make run        build, then start kesto
#   make test       build and test twice: optimised, then ASan + UBSan
#   make install    install kesto under PREFIX (default /usr/local)

PREFIX   ?= /usr/local
RELEASE  := build/release
SANITIZE := build/sanitize
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps build build-sanitize run test test-release test-sanitize install clean

all: build

deps:
	@tools/install-deps

$(RELEASE)/build.ninja: | deps
	cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release

$(SANITIZE)/build.ninja: | deps
	cmake -S . -B $(SANITIZE) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTO_SANITIZE=ON

build: $(RELEASE)/build.ninja
	cmake --build $(RELEASE) -j $(JOBS)

build-sanitize: $(SANITIZE)/build.ninja
	cmake --build $(SANITIZE) -j $(JOBS)

run: build
	$(RELEASE)/kesto $(ARGS)

test: test-release test-sanitize

test-release: build
	cd $(RELEASE) && ctest --output-on-failure -j $(JOBS)

test-sanitize: build-sanitize
	cd $(SANITIZE) && ctest --output-on-failure -j $(JOBS)

install: build
	cmake --install $(RELEASE) --prefix $(PREFIX)

clean:
	rm -rf build
