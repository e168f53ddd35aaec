# Entry points for people and CI; CMake presets do the real work. Each entry installs the
# Debian packages it needs when they are missing (tools/install-packages).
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
FUZZ_PACKAGES := clang libclang-rt-14-dev
BENCH_PACKAGES := python3 libbenchmark-dev nlohmann-json3-dev rapidjson-dev libboost-json1.81-dev \
	libjsoncpp-dev libsimdjson-dev hyperfine

.PHONY: build demo test bench bench-build bench-json bench-processes bench-close fuzz fuzz-long \
	fuzz-build format check-format clean

build:
	tools/install-packages $(BUILD_PACKAGES)
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET)

demo: build
	examples/demo.sh build/$(PRESET)

test:
	tools/install-packages $(BUILD_PACKAGES) $(DESKTOP_TEST_PACKAGES)
	@set -e; for p in $(TEST_PRESETS); do \
		cmake --preset $$p; \
		cmake --build --preset $$p; \
		ctest --preset $$p; \
	done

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

bench: bench-json bench-processes bench-close

bench-build:
	tools/install-packages $(BUILD_PACKAGES) $(BENCH_PACKAGES)
	@set -e; for p in $(BENCH_PRESETS); do \
		cmake --preset $$p; \
		cmake --build --preset $$p; \
	done

bench-json: bench-build
	@set -e; for p in $(BENCH_PRESETS); do \
		python3 bench/json_rows.py build/$$p/bin/json_bench build/$$p/json_rows \
			--rounds $(BENCH_ROUNDS) --min-time $(BENCH_MIN_TIME) --cpu $(BENCH_CPU) \
			--filter '$(BENCH_FILTER)'; \
		echo "## preset $$p"; echo; \
		python3 bench/json_table.py build/$$p/json_rows/*.json | tee build/$$p/json_table.md; \
		echo; \
	done

bench-processes: bench-build
	bench/process_table.sh build/bench | tee build/bench/process_table.md

bench-close: bench-build
	bench/close_latency.sh build/bench | tee build/bench/close_latency.md

# Every fuzz target for FUZZ_SECONDS each; fails on any crash and prints inputs per second per
# target (fuzz/run.sh). fuzz-long is a one-hour campaign (FUZZ_LONG_SECONDS for each of the six
# targets) whose corpus stays in fuzz/corpus-long/, outside build/ and ignored by git, so that
# `make clean` keeps it and each campaign goes on from the last.
FUZZ_SECONDS ?= 60
FUZZ_LONG_SECONDS ?= 600
fuzz: fuzz-build
	fuzz/run.sh build/fuzz $(FUZZ_SECONDS)

fuzz-long: fuzz-build
	fuzz/run.sh build/fuzz $(FUZZ_LONG_SECONDS) fuzz/corpus-long

fuzz-build:
	tools/install-packages $(BUILD_PACKAGES) $(FUZZ_PACKAGES)
	cmake --preset fuzz
	cmake --build --preset fuzz

# One dialect (.clang-format) and one include-guard rule for every C and C++ file
# (tools/check-style): `format` rewrites, `check-format` only reports (CI runs it).
STYLE_PACKAGES := clang-format python3
format:
	tools/install-packages $(STYLE_PACKAGES)
	tools/check-style --fix

check-format:
	tools/install-packages $(STYLE_PACKAGES)
	tools/check-style

clean:
	rm -rf build
