# Front door of the KESTO build. The real build is CMake + Ninja; this file
# only chooses build directories and runs the steps in order.
#
#   make            install missing packages, configure and build (optimised)
#   make run        build, then start kesto
#   make test       build and test twice: optimised, then ASan + UBSan; then
#                   run each fuzz target for a short smoke run on its seeds
#                   (FUZZ_SMOKE_SECONDS, 15; the image readers CODEC_SMOKE_SECONDS, 5)
#   make fuzz       run each fuzz target for FUZZ_SECONDS (default 600), one
#                   after the other; FUZZ_TARGETS="parse png" picks some
#   make bench      build and run the benchmarks in bench/
#   make install    install kesto under PREFIX (default /usr/local)

PREFIX   ?= /usr/local
RELEASE  := build/release
SANITIZE := build/sanitize
FUZZ     := build/fuzz
BENCH    := build/bench
FUZZ_SECONDS       ?= 600
FUZZ_SMOKE_SECONDS ?= 15
CODEC_SMOKE_SECONDS ?= 5
CODECS   := bmp gif png jpeg wave
FUZZ_TARGETS       ?= scan load roundtrip parse decompress protocols $(CODECS)
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps build build-sanitize build-fuzz build-bench run test test-release test-sanitize fuzz-smoke fuzz bench install clean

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

# The fuzzers are built with clang (libFuzzer) in their own directory. New
# inputs go to $(FUZZ)/corpus/<target>; the seeds in tests/fuzz/corpus/<target>
# stay as written. A finding is saved as $(FUZZ)/<target>-crash-... (or
# -timeout-, -leak-) and stops the run.
$(FUZZ)/build.ninja: | deps
	cmake -S tests/fuzz -B $(FUZZ) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

build-fuzz: $(FUZZ)/build.ninja
	cmake --build $(FUZZ) -j $(JOBS)

# The dictionary of each target: the scanner's tokens serve the loader too.
fuzz_dict_scan      = -dict=tests/fuzz/scan.dict
fuzz_dict_load      = -dict=tests/fuzz/load.dict
fuzz_dict_roundtrip = -dict=tests/fuzz/scan.dict
fuzz_dict_parse     = -dict=tests/fuzz/parse.dict
fuzz_dict_decompress =
fuzz_dict_protocols =
# The smoke time of each target: the image readers are small and quick.
$(foreach t,scan load roundtrip parse decompress protocols,$(eval fuzz_smoke_$(t) = $(FUZZ_SMOKE_SECONDS)))
$(foreach t,$(CODECS),$(eval fuzz_smoke_$(t) = $(CODEC_SMOKE_SECONDS)))

# $(call fuzz_run,target,seconds)
fuzz_run = mkdir -p $(FUZZ)/corpus/$(1) && $(FUZZ)/$(1)_fuzzer $(fuzz_dict_$(1)) -timeout=30 -rss_limit_mb=2048 \
	-artifact_prefix=$(FUZZ)/$(1)- -max_total_time=$(2) -print_final_stats=1 \
	$(FUZZ)/corpus/$(1) tests/fuzz/corpus/$(1)

fuzz-smoke: build-fuzz
	$(foreach t,$(FUZZ_TARGETS),$(call fuzz_run,$(t),$(fuzz_smoke_$(t))) &&) true

fuzz: build-fuzz
	$(foreach t,$(FUZZ_TARGETS),$(call fuzz_run,$(t),$(FUZZ_SECONDS)) &&) true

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
