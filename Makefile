# Brickduel: the two commands are `make play` and `make test`.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

.PHONY: all deps deps-play deps-bench deps-deb deps-web web build build-game build-asan build-fuzz play test test-asan \
  bench fuzz soak install deb pictures clean

all: build

# What each kind of work needs, installed when missing: `make play` only the
# compiler and the game's libraries; the tests, benchmarks and the package
# add their own (scripts/install-deps.sh).
deps:
	@bash scripts/install-deps.sh test
deps-play:
	@bash scripts/install-deps.sh play
deps-bench:
	@bash scripts/install-deps.sh bench
deps-deb:
	@bash scripts/install-deps.sh deb
deps-web:
	@bash scripts/install-deps.sh web

# cmake --build started from make would count as a sub-make and print make's
# directory lines; it is started as a make of its own.
CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRICKDUEL_TERMINAL=ON $(CMAKE_FLAGS)
BUILD_TOOL = env -u MAKELEVEL cmake --build

# Everything: the game, the headless driver, every test and benchmark program.
build: deps
	@$(CONFIGURE) -DBRICKDUEL_TESTS=ON >/dev/null
	@$(BUILD_TOOL) $(BUILD) -j $(JOBS)

# Only the game, quietly: one line of progress, the whole log only when
# something fails. It needs no test tools.
build-game: deps-play
	@bash scripts/quietly.sh "Building the game..." $(BUILD)/build-game.log \
	  sh -c '$(CONFIGURE) -DBRICKDUEL_TESTS=AUTO && $(BUILD_TOOL) $(BUILD) -j $(JOBS) --target brickduel'

# The unit, headless and server tests (the lobby with real match
# processes, its churn, the doors end to end) again under AddressSanitizer
# and UndefinedBehaviorSanitizer; any report fails the run. The match
# processes run on the terminal backend, so it is built here too.
ASAN_TESTS = ASAN_OPTIONS=halt_on_error=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -L 'unit|headless|server'

build-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DBRICKDUEL_SANITIZE=ON -DBRICKDUEL_TERMINAL=ON \
	  -DBRICKDUEL_TESTS=ON >/dev/null
	@$(BUILD_TOOL) $(ASAN_BUILD) -j $(JOBS)

play: build-game
	@./$(BUILD)/brickduel

# Everything: the fuzz corpora and a short fuzz of each target, the
# sanitizer build's tests, then every test of the normal build (unit,
# headless screens, terminal end to end, soak) last, so its summary closes
# the run.
test: build build-asan build-fuzz web
	bash tests/fuzz/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_CI_SECONDS)
	$(ASAN_TESTS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: build-asan
	$(ASAN_TESTS)

bench: deps-bench build web
	@bash bench/run.sh $(BUILD)

# The README's pictures (docs/images/), drawn from recorded headless runs.
pictures: build
	@bash scripts/install-deps.sh test
	@bash tools/pictures/make_pictures.sh $(BUILD)

# The game, its manual page, README and licence under PREFIX (and DESTDIR,
# for a staged install): bin/, share/man/man6/, share/doc/brickduel/; the
# web page in share/brickduel/web/, where a host serves it from.
install: build-game web
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# A Debian package of the same files for /usr, its dependencies computed:
# $(BUILD)/brickduel_VERSION_ARCH.deb.
deb: deps-deb build-game web
	@bash scripts/quietly.sh "Packaging the game..." $(BUILD)/deb.log sh -c 'cd $(BUILD) && cpack -G DEB'
	@sed -n 's/^CPack: - package: \(.*\) generated\.$$/\1/p' $(BUILD)/deb.log

# ---- The web page ----------------------------------------------------------------
# `make web`: the game compiled to WebAssembly in $(WEB_OUT) (index.html and
# its few files), static files any web server can serve. The native build
# lends the tools that run while building (the shop picture, the font).
WEB_BUILD ?= $(BUILD)/web-build
WEB_OUT ?= $(BUILD)/web
WEB_ENV = env NODE_PATH=/usr/share/nodejs

web: deps-web
	@$(CONFIGURE) >/dev/null
	@$(BUILD_TOOL) $(BUILD) -j $(JOBS) --target screenimage webfont >/dev/null
	@bash scripts/quietly.sh "Building the web page..." $(BUILD)/web-build.log $(WEB_ENV) sh -c '\
	  emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DBRICKDUEL_HOST_BUILD=$(abspath $(BUILD)) \
	    -DBRICKDUEL_WEB_OUT=$(abspath $(WEB_OUT)) && $(BUILD_TOOL) $(WEB_BUILD) -j $(JOBS)'
	@echo "The page is in $(WEB_OUT)/: python3 -m http.server -d $(WEB_OUT)"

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
	@$(BUILD_TOOL) $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS)

fuzz: build-fuzz
	bash tests/fuzz/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

soak: build
	$(BUILD)/brickduel_soak --seeds $(SOAK_SEEDS) --minutes $(SOAK_MINUTES) --jobs $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
