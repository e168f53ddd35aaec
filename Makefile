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

clean:
	rm -rf build
