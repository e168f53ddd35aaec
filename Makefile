# Entry points for people and CI; CMake presets do the real work.
PRESET ?= default
TEST_PRESETS ?= default asan

.PHONY: build demo test bench fuzz clean

build:
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET)

demo: build
	examples/demo.sh build/$(PRESET)

test:
	@set -e; for p in $(TEST_PRESETS); do \
		cmake --preset $$p; \
		cmake --build --preset $$p; \
		ctest --preset $$p; \
	done

# Every fuzz target for FUZZ_SECONDS each; fails on any crash (fuzz/run.sh).
FUZZ_SECONDS ?= 60
fuzz:
	cmake --preset fuzz
	cmake --build --preset fuzz
	fuzz/run.sh build/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build
