# Entry points for people and CI; CMake presets do the real work. Each entry installs the
# Debian packages it needs when they are missing (tools/install-packages). `make help` lists them:
# the text after `##` on a target's line is its entry there.
PRESET ?= default
TEST_PRESETS ?= default asan

# The desktop protocols (session bus, X windows); a build without them leaves those paths out.
DESKTOP_PACKAGES := libsystemd-dev libxcb1-dev libxcb-icccm4-dev libxcb-res0-dev
BUILD_PACKAGES := cmake ninja-build g++ libgtest-dev libgmock-dev pkg-config python3 $(DESKTOP_PACKAGES)
# The desktop tests' session and applications: an X server, a session bus, a GApplication
# editor, xterm and xeyes, a window manager, the X tools that look at windows, type and take
# pictures, and nss_wrapper for made-up users.
DESKTOP_TEST_PACKAGES := xvfb dbus-daemon dbus-session-bus-common dbus-bin mousepad xterm x11-apps \
	openbox x11-utils xdotool imagemagick libnss-wrapper
# The Debian package: CPack finds its programs and libraries with file, their dependencies with
# dpkg-shlibdeps (dpkg-dev); the install tests check the libraries with readelf and nm (binutils).
DEB_PACKAGES := dpkg-dev binutils file
# Real servers that the end-to-end tests close (tests/integration/servers/), and the download
# client of the nginx scenario.
TEST_PACKAGES := postgresql-15 redis-server nginx-light curl
FUZZ_PACKAGES := clang libclang-rt-14-dev
BENCH_PACKAGES := python3 libbenchmark-dev nlohmann-json3-dev rapidjson-dev libboost-json1.81-dev \
	libjsoncpp-dev libsimdjson-dev hyperfine

.PHONY: help build demo test install uninstall deb bench bench-build bench-json bench-processes \
	bench-close fuzz fuzz-long fuzz-build format check-format clean

build: ## configure and build everything (tests too) into build/$(PRESET)
	tools/install-packages $(BUILD_PACKAGES)
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET)

help: ## list these targets
	@echo "make [TARGET] [PRESET=default|asan|...]; the first, build, is the default"
	@sed -n 's/^\([a-z-]*\):.*## \(.*\)/  \1\t\2/p' $(MAKEFILE_LIST) | expand -t 20 | \
		sed 's|\$$(PRESET)|$(PRESET)|g'

# The demo runs two programs (and a desktop editor under Xvfb): it builds them and the libraries
# they load, not the tests.
demo: ## build stopwell and the sample application, then stop it gracefully and by force
	tools/install-packages $(BUILD_PACKAGES) $(DESKTOP_TEST_PACKAGES)
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) --target stopwell vantle-sample-app
	examples/demo.sh build/$(PRESET)

test: ## build and run every test with the default and asan presets (CTest)
	tools/install-packages $(BUILD_PACKAGES) $(TEST_PACKAGES) $(DESKTOP_TEST_PACKAGES) $(DEB_PACKAGES)
	@set -e; for p in $(TEST_PRESETS); do \
		cmake --preset $$p; \
		cmake --build --preset $$p; \
		ctest --preset $$p; \
	done

# `make install PREFIX=/opt/stopwell` (the configured prefix, /usr/local, without PREFIX); the
# install records what it wrote in build/$(PRESET)/install_manifest.txt, which `make uninstall`
# removes again, with the directories of the project's own that it leaves empty.
install: build ## install build/$(PRESET) into PREFIX (default /usr/local)
	cmake --install build/$(PRESET) $(if $(PREFIX),--prefix $(PREFIX))

uninstall: ## remove what the last `make install` (or cmake --install) of build/$(PRESET) wrote
	tools/uninstall build/$(PRESET)

# The Debian package is built in a tree of its own, configured for /usr without tests
# (tools/build-deb), and packed by CPack; the .deb lands in build/package/package/.
deb: ## build the Debian package build/package/package/stopwell_<version>_<arch>.deb
	tools/install-packages $(BUILD_PACKAGES) $(DEB_PACKAGES)
	tools/build-deb build/package

# Benchmarks build in their own trees, build/bench (preset "bench": default's flags, -O2 -g) and
# build/bench-o3 (preset "bench-o3": CMake's Release, -O3, as users build a header-only library),
# tests off and the peer libraries on, so build/default and `make test` never need the peers.
# `make bench` runs every benchmark; bench-json (one table per preset), bench-processes and
# bench-close run one each.
#
# bench-json runs each row (library, corpus, operation) in a process of its own, so that no row
# meets the heap the rows before it left (bench/json_rows.py): BENCH_ROUNDS rounds, each running
# every row once in a shuffled order, each process one run of at least BENCH_MIN_TIME seconds;
# the table holds the median of the rounds. About 5 minutes per preset.
BENCH_ROUNDS ?= 7
BENCH_MIN_TIME ?= 0.2
BENCH_FILTER ?= .
BENCH_PRESETS ?= bench bench-o3
# The JSON benchmark runs on one CPU, so that every row of a run meets the same core and caches:
# on a shared virtual machine one vCPU can run at half the speed of the other (a busy neighbour on
# its physical core), and a run that moves between them compares rows taken on different ones.
BENCH_CPU ?= 0

bench: bench-json bench-processes bench-close ## run every benchmark (results: docs/benchmarks.md)

bench-build:
	tools/install-packages $(BUILD_PACKAGES) $(BENCH_PACKAGES)
	@set -e; for p in $(BENCH_PRESETS); do \
		cmake --preset $$p; \
		cmake --build --preset $$p; \
	done

bench-json: bench-build ## the JSON benchmarks against the peer libraries, one table per preset
	@set -e; for p in $(BENCH_PRESETS); do \
		python3 bench/json_rows.py build/$$p/bin/json_bench build/$$p/json_rows \
			--rounds $(BENCH_ROUNDS) --min-time $(BENCH_MIN_TIME) --cpu $(BENCH_CPU) \
			--filter '$(BENCH_FILTER)'; \
		echo "## preset $$p"; echo; \
		python3 bench/json_table.py build/$$p/json_rows/*.json | tee build/$$p/json_table.md; \
		echo; \
	done

bench-processes: bench-build ## the process table against pgrep
	bench/process_table.sh build/bench | tee build/bench/process_table.md

bench-close: bench-build ## the close latency against one-second polling
	bench/close_latency.sh build/bench | tee build/bench/close_latency.md

# Every fuzz target for FUZZ_SECONDS each; fails on any crash and prints inputs per second per
# target (fuzz/run.sh). fuzz-long is a one-hour campaign (FUZZ_LONG_SECONDS for each of the six
# targets) whose corpus stays in fuzz/corpus-long/, outside build/ and ignored by git, so that
# `make clean` keeps it and each campaign goes on from the last.
FUZZ_SECONDS ?= 60
FUZZ_LONG_SECONDS ?= 600
fuzz: fuzz-build ## run every fuzz target for FUZZ_SECONDS (60) each
	fuzz/run.sh build/fuzz $(FUZZ_SECONDS)

fuzz-long: fuzz-build ## a one-hour fuzz campaign, its corpus kept in fuzz/corpus-long/
	fuzz/run.sh build/fuzz $(FUZZ_LONG_SECONDS) fuzz/corpus-long

fuzz-build:
	tools/install-packages $(BUILD_PACKAGES) $(FUZZ_PACKAGES)
	cmake --preset fuzz
	cmake --build --preset fuzz

# One dialect (.clang-format) and one include-guard rule for every C and C++ file
# (tools/check-style): `format` rewrites, `check-format` only reports (CI runs it).
STYLE_PACKAGES := clang-format-16 python3
format: ## rewrite every C and C++ file in the house dialect
	tools/install-packages $(STYLE_PACKAGES)
	tools/check-style --fix

check-format: ## check the dialect and the include guards (CI runs it)
	tools/install-packages $(STYLE_PACKAGES)
	tools/check-style

clean: ## remove build/
	rm -rf build
