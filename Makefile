# Front door of the KESTO build. The real build is CMake + Ninja; this file
# only chooses build directories and runs the steps in order.
#
#   make            install missing packages, configure and build (optimised)
#   make run        build, then start kesto
#   make test       build and test twice: optimised, then ASan + UBSan; then
#                   fuzz the scanner for FUZZ_SMOKE_SECONDS (30) on its seeds
#                   and each image reader for CODEC_SMOKE_SECONDS (5)
#   make fuzz       fuzz the scanner and each image reader for FUZZ_SECONDS
#                   (default 600) each, one after another (make -j5 fuzz runs
#                   them side by side)
#   make bench      build and run the benchmarks in bench/
#   make install    install kesto under PREFIX (default /usr/local)

PREFIX   ?= /usr/local
RELEASE  := build/release
SANITIZE := build/sanitize
FUZZ     := build/fuzz
BENCH    := build/bench
FUZZ_SECONDS       ?= 600
FUZZ_SMOKE_SECONDS ?= 30
CODEC_SMOKE_SECONDS ?= 5
CODECS   := bmp gif png jpeg
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps build build-sanitize build-fuzz build-bench run test test-release test-sanitize fuzz-smoke fuzz bench install clean \
	fuzz-scan $(CODECS:%=fuzz-%) $(CODECS:%=fuzz-smoke-%)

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

test: test-release test-sanitize fuzz-smoke

test-release: build
	cd $(RELEASE) && ctest --output-on-failure -j $(JOBS)

test-sanitize: build-sanitize
	cd $(SANITIZE) && ctest --output-on-failure -j $(JOBS)

# The fuzzer is built with clang (libFuzzer) in its own directory. New inputs
# go to $(FUZZ)/corpus; the seeds in tests/fuzz/corpus stay as written.
$(FUZZ)/build.ninja: | deps
	cmake -S tests/fuzz -B $(FUZZ) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

build-fuzz: $(FUZZ)/build.ninja
	cmake --build $(FUZZ) -j $(JOBS)

FUZZ_RUN = mkdir -p $(FUZZ)/corpus && $(FUZZ)/scan_fuzzer -dict=tests/fuzz/scan.dict \
	-artifact_prefix=$(FUZZ)/ $(FUZZ)/corpus tests/fuzz/corpus

# Each image reader: new inputs in $(FUZZ)/corpus-<format>, seeds in
# tests/fuzz/corpus-<format>.
CODEC_RUN = mkdir -p $(FUZZ)/corpus-$* && $(FUZZ)/$*_fuzzer -artifact_prefix=$(FUZZ)/$*- \
	-rss_limit_mb=1024 -timeout=10 $(FUZZ)/corpus-$* tests/fuzz/corpus-$*

fuzz-smoke: build-fuzz $(CODECS:%=fuzz-smoke-%)
	$(FUZZ_RUN) -max_total_time=$(FUZZ_SMOKE_SECONDS) -print_final_stats=1

$(CODECS:%=fuzz-smoke-%): fuzz-smoke-%: build-fuzz
	$(CODEC_RUN) -max_total_time=$(CODEC_SMOKE_SECONDS) -print_final_stats=1

fuzz: fuzz-scan $(CODECS:%=fuzz-%)

fuzz-scan: build-fuzz
	$(FUZZ_RUN) -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1

$(CODECS:%=fuzz-%): fuzz-%: build-fuzz
	$(CODEC_RUN) -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1

$(BENCH)/build.ninja: | deps
	cmake -S . -B $(BENCH) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTO_BENCHMARKS=ON

build-bench: $(BENCH)/build.ninja
	cmake --build $(BENCH) -j $(JOBS)

bench: build build-bench
	$(BENCH)/bench/scan_bench
	$(BENCH)/bench/append_bench
	KESTO=$(CURDIR)/$(RELEASE)/kesto bench/parse/run
	KESTO=$(CURDIR)/$(RELEASE)/kesto bench/run

install: build
	cmake --install $(RELEASE) --prefix $(PREFIX)

clean:
	rm -rf build
