#!/usr/bin/env bash
# The long fuzzing campaign: every target at once for SECONDS (default 3600) on one fuzz
# build, the machine's cores shared out by what an execution of each target costs (a scene
# runs modules for a frame, a sound file is one decode), then the executions of each.
#   scripts/fuzz-campaign.sh 3600
# Each target runs as scripts/fuzz.sh runs it (same limits, corpus and findings folders);
# the per-target output is in build/fuzz/campaign/<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."

budget=${1:-3600}
build=${FUZZ_BUILD:-build/fuzz}
cores=$(nproc 2>/dev/null || echo 2)
# Shares of the cores, from each target's cost per execution in a campaign of all seven
# at once on 15 cores (per core, steady: about 650 mixer loads, 850 sound loads, 1100
# sound files, 1130 texture loads, 1440 scenes, 1900 OBJ files and 3070 glTF files a
# second), so that each reaches about as many executions: about 10 million each in
# 5400 s there.
declare -A weight=([mixer_load_fuzzer]=25 [sound_load_fuzzer]=19 [sound_file_fuzzer]=15
                   [pattern_load_fuzzer]=15 [scene_fuzzer]=11 [obj_fuzzer]=9 [gltf_fuzzer]=5)
total=0
for t in "${!weight[@]}"; do total=$((total + weight[$t])); done

command -v clang++-14 >/dev/null || scripts/ensure-setup.sh
echo "== campaign: build in $build"
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j "$cores" --target "${!weight[@]}"

mkdir -p "$build/campaign"
declare -A pid jobs_of
for t in "${!weight[@]}"; do
  jobs=$(( (weight[$t] * cores + total / 2) / total ))
  [ "$jobs" -ge 1 ] || jobs=1
  jobs_of[$t]=$jobs
  echo "== campaign: $t on $jobs core(s) for ${budget}s"
  FUZZ_SKIP_BUILD=1 FUZZ_BUILD="$build" FUZZ_JOBS=$jobs scripts/fuzz.sh "$budget" "$t" \
    >"$build/campaign/$t.log" 2>&1 &
  pid[$t]=$!
done

failed=0
for t in "${!weight[@]}"; do
  if ! wait "${pid[$t]}"; then
    failed=1
    echo "== campaign: $t FAILED (see $build/campaign/$t.log)"
  fi
done
# Each worker's own log ends with its count (also when it stopped at a finding).
echo "== campaign: executions per target"
for t in $(printf '%s\n' "${!weight[@]}" | sort); do
  if [ "${jobs_of[$t]}" -le 1 ]; then logs=("$build/findings/$t.log"); else logs=("$build/work/$t"/fuzz-*.log); fi
  runs=$(grep -h "stat::number_of_executed_units" "${logs[@]}" 2>/dev/null | awk '{ s += $NF } END { print s + 0 }')
  printf '   %-22s %12d\n' "$t" "$runs"
done
exit "$failed"
