# Brickduel: the two commands are `make play` and `make test`.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build build-asan build-fuzz play test test-asan bench fuzz soak pictures clean

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRICKDUEL_TERMINAL=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# The unit and headless tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer; any report fails the run.
ASAN_TESTS = ASAN_OPTIONS=halt_on_error=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -L 'unit|headless'

build-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DBRICKDUEL_SANITIZE=ON -DBRICKDUEL_TERMINAL=OFF >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

play: build
	@./$(BUILD)/brickduel

# Everything: the fuzz corpora and a short fuzz of each target, the
# sanitizer build's tests, then every test of the normal build (unit,
# headless screens, terminal end to end, soak) last, so its summary closes
# the run.
test: build build-asan build-fuzz
	bash tests/fuzz/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_CI_SECONDS)
	$(ASAN_TESTS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: build-asan
	$(ASAN_TESTS)

bench: build
	@bash bench/run.sh $(BUILD)

# The README's pictures (docs/images/), drawn from recorded headless runs.
pictures: build
	@bash tools/pictures/make_pictures.sh $(BUILD)

# ---- Fuzzing and the soak -------------------------------------------------------
# libFuzzer targets (clang, ASan, UBSan). `make fuzz` fuzzes each target for
# FUZZ_SECONDS on a scratch copy of its seed corpus and lists new crash inputs;
# `make test` replays the corpus and fuzzes each for FUZZ_CI_SECONDS.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_CI_SECONDS ?= 5
FUZZ_TARGETS = $(patsubst tests/fuzz/%.cpp,%,$(wildcard tests/fuzz/*_fuzz.cpp))
# The long soak: SOAK_SEEDS runs of SOAK_MINUTES virtual minutes each.
SOAK_SEEDS ?= 40
SOAK_MINUTES ?= 20

build-fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DBRICKDUEL_FUZZ=ON -DBRICKDUEL_TERMINAL=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS)

fuzz: build-fuzz
	bash tests/fuzz/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

soak: build
	$(BUILD)/brickduel_soak --seeds $(SOAK_SEEDS) --minutes $(SOAK_MINUTES) --jobs $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
