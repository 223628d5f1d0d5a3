#!/bin/bash
# owconv serve's requests per second and latency (p50, p99) for a 4 KiB and
# a 1 MiB document at 1, 16 and 64 connections, measured with wrk on
# loopback beside the floor: the same server answering a fixed 4 KiB body
# without converting (--bench-floor). Prints a Markdown table, and fails
# when an answer was not 2xx or a point of the small document served
# nothing (ctest's smoke run, a second a point, relies on that).
# bench/serve/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR [SECONDS]}
seconds=${2:-5}
. "$(dirname "$0")/common.sh"
# And one of 1 MiB.
"$build/bin/big_document" prose 1 >"$work/large.ow"
serve_port=$(free_port); start "$serve_port"
floor_port=$(free_port); start "$floor_port" --bench-floor

failed=0
echo "| document | connections | owconv serve req/s | p50 | p99 | floor req/s | floor p50 | floor p99 | share of the floor |"
echo "|---|---|---|---|---|---|---|---|---|"
for doc in small large; do
  file=$([ $doc = small ] && echo "$small" || echo "$work/large.ow")
  label="$(( $(stat -c %s "$file") / 1024 )) KiB"
  for connections in 1 16 64; do
    read -r rps p50 p99 bad < <(measure "http://127.0.0.1:$serve_port/convert?format=text" "$file" $connections)
    read -r frps fp50 fp99 _ < <(measure "http://127.0.0.1:$floor_port/convert" "$file" $connections)
    # A 1 MiB request can outlast a short point on a slow build (two cores
    # under AddressSanitizer), so only the small document must be served.
    if [ "$bad" != 0 ] || { [ $doc = small ] && { [ "${rps:-0}" = 0 ] || [ "${frps:-0}" = 0 ]; }; }; then
      echo "run.sh: $label at $connections connections: $bad answers were not 2xx, $rps and $frps req/s" >&2
      failed=1
    fi
    share=$(awk -v a="$rps" -v b="$frps" 'BEGIN {printf "%.2f", b ? a / b : 0}')
    echo "| $label | $connections | $rps | $p50 | $p99 | $frps | $fp50 | $fp99 | $share |"
  done
done
exit $failed
