# make demo           set up and run the demonstration transient
# make test           set up and run every test (C++ through ctest, Python through pytest)
# make test-sanitize  C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer
# make format         reformat the C++ sources
# make bench          speed and memory figures (see README, Performance)

VENV := .venv
PY := $(VENV)/bin/python
CMAKE := $(VENV)/bin/cmake
CXX_SOURCES = $(shell git ls-files '*.cpp' '*.h')

.PHONY: setup demo test test-cpp test-python test-sanitize format format-check bench

setup:
	scripts/setup.sh

demo: setup
	$(VENV)/bin/pemvo demo

test: setup format-check test-cpp test-python

test-cpp:
	$(CMAKE) -S . -B build/tests -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPEMVO_BUILD_TESTS=ON \
	  -DPEMVO_BUILD_PYTHON=OFF -DPEMVO_WERROR=ON -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja)
	$(CMAKE) --build build/tests
	cd build/tests && $(abspath $(VENV))/bin/ctest --output-on-failure

test-python:
	$(PY) -m pytest -q

test-sanitize: setup
	$(CMAKE) -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPEMVO_BUILD_TESTS=ON \
	  -DPEMVO_BUILD_PYTHON=OFF -DPEMVO_SANITIZE=ON -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja)
	$(CMAKE) --build build/sanitize
	cd build/sanitize && $(abspath $(VENV))/bin/ctest --output-on-failure

format:
	clang-format -i $(CXX_SOURCES)

format-check:
	clang-format --dry-run --Werror $(CXX_SOURCES)

bench: setup
	$(CMAKE) -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DPEMVO_BUILD_BENCH=ON \
	  -DPEMVO_BUILD_PYTHON=OFF -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja)
	$(CMAKE) --build build/bench
	build/bench/bench/step_bench all
	build/bench/bench/step_bench memory
