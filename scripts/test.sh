#!/usr/bin/env bash
# Builds the whole project and runs every test suite in the three presets: the native
# build, AddressSanitizer + UndefinedBehaviorSanitizer, and the i386 (-m32) build.
# Installs what is missing first. Fails on the first failing build or test.
#   scripts/test.sh              all three presets
#   scripts/test.sh default      one preset
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/ensure-setup.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(default asan m32)
jobs=$(nproc 2>/dev/null || echo 2)

for preset in "${presets[@]}"; do
  echo "== $preset: configure"
  cmake --preset "$preset" >/dev/null
  echo "== $preset: build"
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: test"
  ctest --preset "$preset" -j "$jobs" --timeout 600
done
echo "== all tests passed in: ${presets[*]}"
