#!/bin/bash
# Rewrites the example documents and the golden outputs from a build:
#   tests/owconv/regenerate.sh [BUILD_DIR]     (default build/default)
# Review the differences by eye before committing them.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/default}
cmake --build "$build" --target make_examples owconv vudir_ev

"$build/bin/make_examples" examples
views=(txt layout.txt html md json raw index)
declare -A args=([txt]="" [layout.txt]="--layout" [html]="-f html" [md]="-f md" [json]="-f json"
                 [raw]="-f raw" [index]="--index")
mkdir -p tests/owconv/golden
for doc in examples/*.ow; do
  name=$(basename "$doc" .ow)
  for view in "${views[@]}"; do
    # shellcheck disable=SC2086  # the arguments are words on purpose
    "$build/bin/owconv" ${args[$view]} "$doc" >"tests/owconv/golden/$name.$view" 2>/dev/null || true
  done
done
git status --short examples tests/owconv/golden
