#!/usr/bin/env bash
# Builds result_dump (tests/builds) with GCC and Clang, each portable and with
# -DPEMVO_NATIVE=ON, runs each, and compares the arrays they write byte for
# byte: tuning for the machine or changing the compiler must not change a bit.
# The portable GCC build runs once more with the pipe pass held to two points
# at a time: on a processor with AVX2 the others advance four.
set -euo pipefail
cd "$(dirname "$0")/.."

root=build/compare
mkdir -p "$root"
builds=(gcc-portable:g++:OFF gcc-native:g++:ON clang-portable:clang++:OFF clang-native:clang++:ON)
for build in "${builds[@]}"; do
  IFS=: read -r name compiler native <<<"$build"
  .venv/bin/cmake -S . -B "$root/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$compiler" \
    -DPEMVO_NATIVE="$native" -DPEMVO_WERROR=ON -DPEMVO_BUILD_PYTHON=OFF -DPEMVO_BUILD_RESULT_DUMP=ON \
    -DCMAKE_MAKE_PROGRAM="$(realpath .venv/bin/ninja)" >/dev/null
  .venv/bin/cmake --build "$root/$name" --target result_dump
  echo "== $name ($("$compiler" --version | head -1), PEMVO_NATIVE=$native)"
  "$root/$name/tests/builds/result_dump" "$root/$name.bin"
done

echo "== gcc-portable-two-lanes (the gcc-portable build, pipe pass two points at a time)"
"$root/gcc-portable/tests/builds/result_dump" "$root/gcc-portable-two-lanes.bin" 2

reference=$root/${builds[0]%%:*}.bin
echo "arrays: $(stat -c %s "$reference") bytes, sha256 $(sha256sum "$reference" | cut -c1-16)"
status=0
for build in "${builds[@]:1}" gcc-portable-two-lanes; do
  name=${build%%:*}
  if cmp -s "$reference" "$root/$name.bin"; then
    echo "$name: identical to ${builds[0]%%:*}"
  else
    echo "$name: DIFFERS from ${builds[0]%%:*}: $(cmp "$reference" "$root/$name.bin" | head -1)" >&2
    status=1
  fi
done
exit $status
