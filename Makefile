# make demo           set up and run the demonstration transient
# make test           set up and run every test (lint and types, C++ through ctest, Python through pytest)
# make lint           ruff (lint and format check) and mypy over the Python sources
# make test-clang     the C++ tests and the Python suite against a build made with Clang
# make test-sanitize  C++ and Python tests under AddressSanitizer and UndefinedBehaviorSanitizer
# make test-native    results of GCC and Clang builds, portable and -march=native, compared bit for bit
# make test-wheel     build the wheel, install it where no compiler is found, run `pemvo demo`
# make test-long      the property-based tests with a long search (HYPOTHESIS_PROFILE=long)
# make fuzz           the libFuzzer harness for FUZZ_SECONDS (installs clang if missing)
# make fuzz-readers   the readers of scenario files, EPANET files and pipe tables, READER_FUZZ_EXAMPLES inputs each
# make format         reformat the C++ and Python sources
# make docs           the documentation site (build/docs/html/index.html), warnings as errors
# make stubs          write the module's type stub (python/_pemvo_moc.pyi) from the installed module
# make bench          speed and memory figures (see the documentation, Performance), and a 10,000-run memory soak

VENV := .venv
# Under make -j, MAKEFLAGS names make's job pipe, which make 4.3 opens only to
# sub-makes: ninja and ctest read it, fail to join (ctest aborts) and so must
# not see it. Each takes its own parallelism, as when make runs one job.
unexport MAKEFLAGS MFLAGS
PY := $(VENV)/bin/python
CMAKE := $(VENV)/bin/cmake
CXX_SOURCES = $(shell git ls-files '*.cpp' '*.h')
PY_SOURCES = python tests examples bench scripts docs/conf.py docs/_ext

.PHONY: setup setup-clang demo test test-cpp test-python test-clang test-sanitize sanitize-build test-sanitize-cpp \
	test-sanitize-python test-native test-wheel test-long fuzz fuzz-readers format format-check lint stubs bench docs

# The sanitizer runtimes must be the first libraries of the (uninstrumented)
# interpreter; libstdc++ is preloaded too, or ASan cannot intercept C++ throws.
# Python's own allocations are never freed at exit: leak detection stays off.
SANITIZE_ENV = LD_PRELOAD="$$(gcc -print-file-name=libasan.so) $$(gcc -print-file-name=libstdc++.so)" \
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 HYPOTHESIS_PROFILE=sanitize
# The Python suites spread over every core; a test that needs the whole
# machine to itself is a benchmark, not a test. nproc counts the CPUs this run
# may use (its affinity); xdist's "auto" counts the machine's physical cores,
# which gives a taskset or a container too many workers and a 2-vCPU runner one.
PYTEST_WORKERS ?= $(shell nproc)
PYTEST = $(PY) -m pytest -q -n $(PYTEST_WORKERS) --dist worksteal
# The C++ tests are independent processes: one per CPU, as for pytest.
CTEST = $(abspath $(VENV))/bin/ctest --output-on-failure -j $(PYTEST_WORKERS)
# Under make -j the prerequisites of a target run side by side, so the targets
# that use .venv wait for the setup whenever the run does one; on their own
# (make lint, make test-python) they use the environment as it is.
SETUP_FIRST = $(if $(filter-out lint test-cpp test-python sanitize-build test-sanitize-cpp test-sanitize-python \
	format format-check,$(or $(MAKECMDGOALS),setup)),setup)
FUZZ_SECONDS ?= 300
READER_FUZZ_EXAMPLES ?= 5000

setup:
	scripts/setup.sh

setup-clang:
	scripts/setup_clang.sh

demo: setup
	$(VENV)/bin/pemvo demo

test: setup format-check lint test-cpp test-python

test-cpp: | $(SETUP_FIRST)
	$(CMAKE) -S . -B build/tests -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPEMVO_BUILD_TESTS=ON \
	  -DPEMVO_BUILD_PYTHON=OFF -DPEMVO_WERROR=ON -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja)
	$(CMAKE) --build build/tests
	cd build/tests && $(CTEST)

test-python: | $(SETUP_FIRST)
	$(PYTEST)

# Clang builds what a user may build: the core, the module and the tests,
# warnings as errors; the Python suite runs against that module, which
# PYTHONPATH puts ahead of the installed (GCC) one. A debug build (library
# assertions on) at -O1: the suite runs in half the time it takes at -O0, and
# Clang's warnings do not depend on the level.
test-clang: setup setup-clang
	$(CMAKE) -S . -B build/clang -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
	  -DCMAKE_CXX_COMPILER=clang++ \
	  -DPEMVO_BUILD_TESTS=ON -DPEMVO_BUILD_PYTHON=ON -DPEMVO_UNITY_BUILD=ON -DPEMVO_WERROR=ON -DPython_EXECUTABLE=$(abspath $(PY)) \
	  -Dpybind11_DIR=$$($(PY) -m pybind11 --cmakedir) -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja)
	$(CMAKE) --build build/clang
	cd build/clang && $(CTEST)
	PYTHONPATH=$(abspath build/clang) $(PYTEST) -p no:cacheprovider

test-sanitize: setup test-sanitize-cpp test-sanitize-python

# One sanitized build holds the core, the C++ tests and the module, so the core
# is instrumented and compiled once for both suites.
sanitize-build: | $(SETUP_FIRST)
	$(CMAKE) -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPEMVO_BUILD_TESTS=ON \
	  -DPEMVO_BUILD_PYTHON=ON -DPEMVO_SANITIZE=ON -DPEMVO_UNITY_BUILD=ON -DPEMVO_WERROR=ON -DPython_EXECUTABLE=$(abspath $(PY)) \
	  -Dpybind11_DIR=$$($(PY) -m pybind11 --cmakedir) -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja)
	$(CMAKE) --build build/sanitize

test-sanitize-cpp: sanitize-build
	cd build/sanitize && $(CTEST)

# The whole Python suite against the sanitized module, which PYTHONPATH puts
# ahead of the installed one.
test-sanitize-python: sanitize-build
	$(SANITIZE_ENV) PYTHONPATH=$(abspath build/sanitize) $(PYTEST) -p no:cacheprovider

test-native: setup setup-clang
	scripts/compare_builds.sh

# The wheel is packed from the development install's build folder, which
# test-native builds in too: when both run, the wheel waits for it.
test-wheel: setup | $(filter test-native,$(MAKECMDGOALS))
	scripts/check_wheel.sh

test-long: setup
	HYPOTHESIS_PROFILE=long $(PY) -m pytest -q tests/python/solver/test_properties.py

# Coverage-guided search from the seeds and the stored regressions; the
# growing corpus stays in build/fuzz/corpus, crashes land in build/fuzz/crashes.
# A crash becomes a file in fuzz/regressions (replayed by the C++ tests) and a
# readable test of the fault.
fuzz: setup setup-clang
	$(CMAKE) -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DPEMVO_BUILD_FUZZ=ON -DPEMVO_BUILD_PYTHON=OFF -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja)
	$(CMAKE) --build build/fuzz
	mkdir -p build/fuzz/corpus build/fuzz/crashes
	build/fuzz/fuzz/fuzz_network -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	  -artifact_prefix=build/fuzz/crashes/ -print_final_stats=1 build/fuzz/corpus fuzz/seeds fuzz/regressions

# Hypothesis draws hostile scenario files, EPANET files and pipe tables; the normal test run tries 40 of each.
fuzz-readers: setup
	READER_FUZZ_EXAMPLES=$(READER_FUZZ_EXAMPLES) $(PY) -m pytest -q -p no:cacheprovider \
	  --hypothesis-show-statistics tests/python/io/test_reader_fuzz.py

format:
	clang-format -i $(CXX_SOURCES)
	$(VENV)/bin/ruff format $(PY_SOURCES)

# A fresh environment each time, so that every page's warnings are seen (and fail the build); the
# examples run while it builds.
docs: setup
	rm -rf build/docs docs/api/generated docs/examples
	$(PY) -m sphinx -E -W --keep-going -q -b html docs build/docs/html

stubs: setup
	$(VENV)/bin/pybind11-stubgen _pemvo_moc -o python

format-check:
	clang-format --dry-run --Werror $(CXX_SOURCES)

lint: | $(SETUP_FIRST)
	$(VENV)/bin/ruff check $(PY_SOURCES)
	$(VENV)/bin/ruff format --check $(PY_SOURCES)
	$(VENV)/bin/mypy

bench: setup
	$(CMAKE) -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DPEMVO_BUILD_BENCH=ON \
	  -DPEMVO_BUILD_PYTHON=OFF -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja)
	$(CMAKE) --build build/bench
	build/bench/bench/step_bench all
	build/bench/bench/step_bench memory
	$(PY) bench/memory_soak.py
	$(PY) bench/small_network.py
