#!/usr/bin/env bash
# Builds the wheel (`pip wheel`), installs it with its dependencies into a new
# Python 3.12 virtual environment where no compiler can be found, and runs
# `pemvo demo` there in an empty folder.
# The wheel comes from the development install's build folder (make setup's,
# the same release build a user's `pip install .` makes), so the package is
# compiled once; WHEEL_ISOLATED=1 builds it as pip does for a user instead, in
# an isolated environment holding only the build requirements of pyproject.toml.
set -euo pipefail
cd "$(dirname "$0")/.."

wheel_dir=build/wheel
rm -rf "$wheel_dir"
if [ "${WHEEL_ISOLATED:-0}" = 1 ]; then
  # A build folder of its own: the development install's one holds paths into
  # this .venv, the isolated build's dependencies live elsewhere.
  .venv/bin/python -m pip wheel -q --no-deps -w "$wheel_dir" -C build-dir=build/wheel-build .
else
  .venv/bin/python -m pip wheel -q --no-deps --no-build-isolation -w "$wheel_dir" .
fi
wheels=("$wheel_dir"/pemvo-*.whl)
[ ${#wheels[@]} -eq 1 ] && [ -f "${wheels[0]}" ] || { echo "expected one wheel in $wheel_dir" >&2; exit 1; }
wheel=$(realpath "${wheels[0]}")
echo "wheel: $(basename "$wheel"), $(du -k "$wheel" | cut -f1) KiB"
# Type checkers see the module's stub and the package's marker.
for typed in _pemvo_moc.pyi pemvo/py.typed; do
  .venv/bin/python -c 'import sys, zipfile; sys.exit(sys.argv[2] not in zipfile.ZipFile(sys.argv[1]).namelist())' \
    "$wheel" "$typed" || { echo "the wheel holds no $typed" >&2; exit 1; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Whatever a build backend would call to compile fails loudly.
mkdir "$scratch/no-compiler"
for tool in cc c++ gcc g++ clang clang++ x86_64-linux-gnu-gcc x86_64-linux-gnu-g++; do
  printf '#!/bin/sh\necho "%s: no compiler on this machine" >&2\nexit 1\n' "$tool" >"$scratch/no-compiler/$tool"
  chmod +x "$scratch/no-compiler/$tool"
done
export PATH="$scratch/no-compiler:$PATH" CC=false CXX=false

base_python=$(.venv/bin/python -c 'import sys; print(sys._base_executable)')
"$base_python" -m venv "$scratch/venv"
"$scratch/venv/bin/python" -m pip install -q "$wheel"
mkdir "$scratch/run"
(cd "$scratch/run" && MPLBACKEND=Agg "$scratch/venv/bin/pemvo" demo)
[ -s "$scratch/run/pemvo-demo.png" ] || { echo "pemvo demo wrote no pemvo-demo.png" >&2; exit 1; }
echo "wheel installed without a compiler and ran pemvo demo"
