#!/usr/bin/env bash
# Checks first that our C and C++ files are laid out as .clang-format says
# (scripts/check-format.sh). Then builds the whole project and runs every test suite in
# the three presets: the native build, AddressSanitizer + UndefinedBehaviorSanitizer, and
# the i386 (-m32) build.
# Then a short fuzz step: the fuzz preset built and every fuzz target run for 30 s on the
# checked-in corpus (scripts/fuzz.sh). Installs what is missing first. Fails on the first
# failing build, test or fuzz finding.
#   scripts/test.sh              the format check, all three presets and the fuzz step
#   scripts/test.sh default      one preset (format: the check alone; fuzz: the fuzz step alone)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/ensure-setup.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(format default asan m32 fuzz)
jobs=$(nproc 2>/dev/null || echo 2)

# Each step's time, printed as it ends and again at the end: CI has a time budget, and
# these say where it goes.
times=()
step() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  times+=("$name $((SECONDS - start)) s")
  echo "== $name: $((SECONDS - start)) s"
}

for preset in "${presets[@]}"; do
  if [ "$preset" = format ]; then
    step "format" scripts/check-format.sh
    continue
  fi
  if [ "$preset" = fuzz ]; then
    echo "== fuzz: every target for 30 s"
    step "fuzz" scripts/fuzz.sh 30
    continue
  fi
  echo "== $preset: configure"
  step "$preset configure" cmake --preset "$preset" >/dev/null
  echo "== $preset: build"
  step "$preset build" cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: test"
  step "$preset test" ctest --preset "$preset" -j "$jobs" --timeout 600
done
echo "== step times: ${times[*]/%/;} total $SECONDS s"
echo "== all tests passed in: ${presets[*]}"
