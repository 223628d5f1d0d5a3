#!/bin/bash
# The familiar API's cost: /tika/text beside /convert?format=text on the
# same server, a 4 KiB document at 64 connections, the two measured in
# turn three times each so that a change in the machine's load falls on
# both. Prints both rates and their ratio, and fails below 0.9 of ours
# (or on any answer that is not 2xx). Points of under 3 s, as ctest's
# smoke run takes on a loaded machine, move by some 15% each way: those
# fail only below half, which still catches a route that lost its way
# (held whole, or converted twice).
# bench/serve/familiar.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=${1:?usage: familiar.sh BUILD_DIR [SECONDS]}
seconds=${2:-5}
. "$(dirname "$0")/common.sh"
port=$(free_port); start "$port"

ours=0 familiar=0 bad=0
for _ in 1 2 3; do
  read -r rps _ _ wrong < <(measure "http://127.0.0.1:$port/convert?format=text" "$small" 64)
  ours=$(( ours + ${rps:-0} )) bad=$(( bad + wrong ))
  read -r rps _ _ wrong < <(measure "http://127.0.0.1:$port/tika/text" "$small" 64)
  familiar=$(( familiar + ${rps:-0} )) bad=$(( bad + wrong ))
done
floor=$(( seconds >= 3 ? 90 : 50 ))
ratio=$(awk -v a="$familiar" -v b="$ours" 'BEGIN {printf "%.2f", b ? a / b : 0}')
echo "| /convert?format=text req/s | /tika/text req/s | ratio |"
echo "|---|---|---|"
echo "| $(( ours / 3 )) | $(( familiar / 3 )) | $ratio |"
if [ "$bad" != 0 ] || awk -v r="$ratio" -v f="$floor" 'BEGIN {exit !(r * 100 < f)}'; then
  echo "familiar.sh: /tika/text at $ratio of /convert's rate (0.$floor at least), $bad answers not 2xx" >&2
  exit 1
fi
