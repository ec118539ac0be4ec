#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset: clang 14 with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each on its checked-in corpus for a fixed budget.
#   scripts/fuzz.sh                 every target, 60 s each
#   scripts/fuzz.sh 3600            the long campaign: every target for an hour
#   scripts/fuzz.sh 30 scene_fuzzer one target
# A target fails on a crash, a sanitizer report, a leak (of memory, a host object, a toolkit
# block or a wave), a recorded misuse, or an input that takes over 1 s. Inputs that found
# new coverage go to build/fuzz/corpus/<target>/ (merge the useful ones into
# fuzz/corpus/<target>/ by hand); a failing input is left in build/fuzz/findings/ and can be
# replayed with the plain program of any normal build: build/default/bin/<target> FILE.
# Targets run side by side, one per core (FUZZ_PARALLEL sets how many at once).
# Set FUZZ_BUILD to use another build folder, FUZZ_JOBS for parallel fuzzing processes per
# target, FUZZ_SKIP_BUILD=1 to use what is built (scripts/fuzz-campaign.sh runs several of
# these at once on one build).
set -euo pipefail
cd "$(dirname "$0")/.."

budget=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(mixer_load_fuzzer pattern_load_fuzzer sound_load_fuzzer
                                     scene_fuzzer obj_fuzzer gltf_fuzzer sound_file_fuzzer
                                     serve_request_fuzzer merge_fuzzer)
build=${FUZZ_BUILD:-build/fuzz}
jobs=${FUZZ_JOBS:-1}

command -v clang++-14 >/dev/null || scripts/ensure-setup.sh

if [ "${FUZZ_SKIP_BUILD:-0}" != 1 ]; then
  echo "== fuzz: configure and build in $build"
  cmake --preset fuzz -B "$build" >/dev/null
  cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}"
fi

# The modules the targets load are in the fuzz build's plugins/. Programs and modules share
# one sanitizer runtime (-shared-libasan); it lives in clang's resource folder, off the
# loader's path, and must come before libFuzzer's libstdc++, so it is preloaded.
export ZQ_PLUGIN_DIR="$PWD/$build/plugins"
asan_runtime=$(clang-14 -print-file-name=libclang_rt.asan-x86_64.so)
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
mkdir -p "$build/findings"
# The scratch files the targets write their inputs to go to memory where the machine has
# it (unless TMPDIR says otherwise): a disk under load can make one input take a second.
if [ -z "${TMPDIR:-}" ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

root=$PWD
# One target's run; its output goes to its own log, and only its verdict to the terminal.
fuzz_target() {
  local target=$1
  local corpus="$root/$build/corpus/$target"
  local work="$root/$build/work/$target"  # libFuzzer's jobs write fuzz-<n>.log where they run
  mkdir -p "$corpus" "$work"
  rm -f "$work"/fuzz-*.log
  local log="$root/$build/findings/$target.log"
  local parallel=()
  [ "$jobs" -le 1 ] || parallel=(-jobs="$jobs" -workers="$jobs")
  # Scenes grow large before they grow deep or many: the scene reader gets inputs of up
  # to 1 MB (a depth bomb of tens of thousands of levels among them), the rest 64 KB.
  local max_len=65536
  [ "$target" != scene_fuzzer ] || max_len=1048576
  if ! (cd "$work" && LD_PRELOAD="$asan_runtime${LD_PRELOAD:+:$LD_PRELOAD}" \
        "$root/$build/bin/$target" -max_total_time="$budget" -timeout=1 -rss_limit_mb=4096 \
        -max_len="$max_len" -dict="$root/fuzz/fuzz.dict" -print_final_stats=1 "${parallel[@]}" \
        -artifact_prefix="$root/$build/findings/$target-" "$corpus" "$root/fuzz/corpus/$target") \
        >"$log" 2>&1; then
    tail -n 60 "$log"
    [ "$jobs" -le 1 ] || tail -n 60 "$work"/fuzz-*.log
    echo "== fuzz: $target FAILED; the input is in $build/findings/ (log $log)"
    return 1
  fi
  local stats
  if [ "$jobs" -le 1 ]; then stats=("$log"); else stats=("$work"/fuzz-*.log); fi
  # A job that found something ends the run, but the parent of several jobs may still
  # exit 0: the jobs' own logs decide.
  if grep -lE "^==[0-9]+== ?ERROR|Test unit written|^${target}: " "${stats[@]}" >/dev/null; then
    grep -hE -A40 "^==[0-9]+== ?ERROR|^${target}: " "${stats[@]}" | head -n 80
    echo "== fuzz: $target FAILED; the input is in $build/findings/ (logs in $work)"
    return 1
  fi
  grep -hE "stat::number_of_executed_units|stat::peak_rss_mb" "${stats[@]}" | sed "s/^/   $target /" || true
}

# Targets are independent: as many run side by side as there are cores for their jobs
# (FUZZ_PARALLEL overrides), so the step takes a few budgets, not one per target.
cores=$(nproc 2>/dev/null || echo 1)
side_by_side=${FUZZ_PARALLEL:-$(( cores / jobs > 0 ? cores / jobs : 1 ))}
failed=0
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$side_by_side" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  echo "== fuzz: $target for ${budget}s"
  fuzz_target "$target" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
if [ "$failed" -ne 0 ]; then
  echo "== fuzz: a target failed (its report is above)"
  exit 1
fi
echo "== fuzz: every target ran ${budget}s without a finding"
