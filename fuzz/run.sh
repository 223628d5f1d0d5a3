#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target for a bounded time:
#
#   bash fuzz/run.sh [SECONDS]        (default 60 seconds per target)
#
# The seeds are written anew from the test builder and examples/; what a
# run learns is kept in BUILD/fuzz-work/corpus/ and reused by the next run
# in the same build directory, so repeated or longer runs go deeper. Any
# finding (a sanitizer report, a broken host rule, the watchdog) fails the
# run; its input is saved under BUILD/fuzz-work/findings/. Once fixed, copy
# it to fuzz/regressions/, which the test suite replays in every preset.
#
# Environment: VUDIR_FUZZ_BUILD, the build directory (default build/fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=${VUDIR_FUZZ_BUILD:-build/fuzz}
case $seconds in '' | *[!0-9]*) echo "fuzz/run.sh: SECONDS must be a number" >&2; exit 2 ;; esac

if ! compgen -G "/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a" >/dev/null; then
  echo "fuzz/run.sh: libFuzzer is missing; install libclang-rt-14-dev (tests/run.sh does)" >&2
  exit 1
fi

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target protocol_fuzzer render_fuzzer batch_fuzzer journal_fuzzer make_seeds

work=$build/fuzz-work
rm -rf "$work/seeds" "$work/findings"
mkdir -p "$work/findings"
"$build/bin/make_seeds" "$work/seeds" examples/*.ow

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
run_target() {
  local name=$1 fuzzer=$2
  shift 2
  local corpus=$work/corpus/$name
  mkdir -p "$corpus"
  echo "==== fuzz/run.sh: $name for ${seconds}s"
  local start=$SECONDS
  # -timeout is a last resort: the host's own watchdog reports a decoder
  # that runs on long before it.
  if "$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/findings/$name-" "$corpus" "$@" >"$work/$name.log" 2>&1; then
    grep -E '^stat::(number_of_executed_units|new_units_added|peak_rss_mb)' "$work/$name.log" || true
    echo "fuzz/run.sh: $name: no findings in $((SECONDS - start))s"
  else
    tail -n 60 "$work/$name.log"
    echo "fuzz/run.sh: $name: FINDING, input saved in $work/findings/" >&2
    failed+=("$name")
  fi
}

run_target protocol "$build/bin/protocol_fuzzer" "$work/seeds/protocol" fuzz/regressions
run_target render "$build/bin/render_fuzzer" "$work/seeds/render"
run_target batch "$build/bin/batch_fuzzer" fuzz/batch_seeds
run_target journal "$build/bin/journal_fuzzer" fuzz/journal_seeds

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz/run.sh: findings in: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz/run.sh: no findings"
