#!/bin/bash
# What a 1 MiB request costs in CPU time: the server's and its workers'
# user and system time over a wrk point, per request answered, for
# owconv serve and its floor in turn, three times each. A loaded machine
# moves requests/s by half from point to point; the time a request takes
# of the cores moves far less, so this says where a change went when
# run.sh's share cannot. Prints a Markdown table of the medians.
# bench/serve/cost.sh BUILD_DIR [SECONDS] [CONNECTIONS]
set -euo pipefail
build=${1:?usage: cost.sh BUILD_DIR [SECONDS] [CONNECTIONS]}
seconds=${2:-3}
connections=${3:-16}
. "$(dirname "$0")/common.sh"
"$build/bin/big_document" prose 1 >"$work/large.ow"
serve_port=$(free_port); start "$serve_port"; serve_pid=${pids[-1]}
floor_port=$(free_port); start "$floor_port" --bench-floor; floor_pid=${pids[-1]}

ticks() {  # PID: clock ticks of it and its workers, user and system
  local total=0 pid
  for pid in "$1" $(pgrep -P "$1"); do
    total=$(( total + $(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null || echo 0) ))
  done
  echo "$total"
}
cost() {  # PID URL: milliseconds of CPU per request
  local before after rps
  before=$(ticks "$1")
  read -r rps _ _ _ < <(measure "$2" "$work/large.ow" "$connections")
  after=$(ticks "$1")
  awk -v t=$(( after - before )) -v hz="$(getconf CLK_TCK)" -v r="$rps" -v s="$seconds" \
    'BEGIN {printf "%.2f\n", r ? t * 1000 / hz / (r * s) : 0}'
}
serve=() floor=()
for _ in 1 2 3; do
  serve+=("$(cost "$serve_pid" "http://127.0.0.1:$serve_port/convert?format=text")")
  floor+=("$(cost "$floor_pid" "http://127.0.0.1:$floor_port/convert")")
done
median() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
echo "| 1 MiB at $connections connections | owconv serve ms/request | floor ms/request |"
echo "|---|---|---|"
echo "| CPU, median of 3 | $(median "${serve[@]}") | $(median "${floor[@]}") |"
