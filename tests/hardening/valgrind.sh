#!/usr/bin/env bash
# Runs the main native test binaries under valgrind's memcheck; any error
# or leak fails the run:
#
#   bash tests/hardening/valgrind.sh [BUILD_DIR]     (default build/default)
#
# The build directory must hold a native build with tests (the default
# preset). Cases that only repeat a cheap check over megabytes are left out:
# under memcheck they cost minutes and find nothing the rest does not.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build/default}
bin=$build/bin
command -v valgrind >/dev/null || { echo "valgrind.sh: valgrind is not installed" >&2; exit 1; }

# binary:gtest filter
runs=(
  "frame_test:*"
  "reader_test:*"
  "decode_test:-Blocks.BlockNumbersDoNotWrapInLargeFiles"
  "hardening_fault_test:*"
  "fuzz_replay:"
)

failed=()
for run in "${runs[@]}"; do
  name=${run%%:*}
  filter=${run#*:}
  if [ ! -x "$bin/$name" ]; then
    echo "valgrind.sh: $bin/$name is not built" >&2
    failed+=("$name")
    continue
  fi
  if [ "$name" = fuzz_replay ]; then
    args=(fuzz/regressions --seeds --documents examples)
  else
    args=("--gtest_filter=$filter" --gtest_brief=1)
  fi
  start=$SECONDS
  log=$build/valgrind-$name.log
  if valgrind --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
       --suppressions=tests/hardening/valgrind.supp \
       --track-origins=yes --quiet "$bin/$name" "${args[@]}" >"$log" 2>&1; then
    echo "valgrind.sh: $name clean ($((SECONDS - start))s)"
  else
    tail -n 80 "$log"
    echo "valgrind.sh: $name FAILED under memcheck (log: $log)" >&2
    failed+=("$name")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "valgrind.sh: failed: ${failed[*]}" >&2
  exit 1
fi
echo "valgrind.sh: all clean"
