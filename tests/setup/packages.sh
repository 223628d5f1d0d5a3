#!/usr/bin/env bash
# What the quick start and tests/run.sh do about the Debian packages they
# need, on a machine of stand-ins: dpkg-query answers from a list, id says
# who runs, and apt-get and sudo only write down how they were called.
#   packages.sh SOURCE_DIR WORK
set -euo pipefail
source=$(realpath "$1") work=$(realpath -m "$2")
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# stand_ins DIR UID INSTALLED TOOLS...: a PATH of the named stand-ins and
# of this machine's commands the scripts use before they install.
stand_ins() {
  local dir=$1 uid=$2 installed=$3
  shift 3
  mkdir -p "$dir"
  for command in dirname realpath env grep sed cat; do ln -s "$(command -v $command)" "$dir/"; done
  printf '#!/bin/sh\necho %s\n' "$uid" >"$dir/id"
  # dpkg-query -W -f=FORMAT PACKAGE: one line per installed architecture.
  cat >"$dir/dpkg-query" <<STUB
#!/bin/bash
format=\${2#-f=}
for architecture in $installed; do
  line=\${format//'\${Architecture}'/\$architecture}
  printf '%b' "\${line//'\${Status}'/install ok installed}"
done
STUB
  printf '#!/bin/sh\necho amd64\n' >"$dir/dpkg"
  for tool in "$@"; do printf '#!/bin/sh\necho "%s $*" >>%s\n' "$tool" "$dir/calls" >"$dir/$tool"; done
  chmod +x "$dir"/*
}

# The scripts' names for the packages they need, their messages and their
# calls, for each machine: who, what dpkg has, which tools there are.
# case | script | uid | installed architectures | tools | status | said (stderr) | calls
cases=(
  "quickstart, user without sudo|tools/owconv/quickstart.sh|1000||apt-get|1|quickstart.sh: not root and no sudo; install these as root, then run this again:
  apt-get install cmake ninja-build g++ pkgconf nlohmann-json3-dev zlib1g-dev libisal-dev libarchive-dev nettle-dev libmicrohttpd-dev|"
  "run.sh, user without sudo|tests/run.sh|1000||apt-get|1|run.sh: not root and no sudo; install these as root, then run this again:|"
  "quickstart, no apt-get|tools/owconv/quickstart.sh|0|||1|quickstart.sh: no apt-get here; install these yourself: cmake ninja-build|"
  "quickstart, user with sudo, no terminal|tools/owconv/quickstart.sh|1000||apt-get sudo|*|quickstart.sh: installing cmake|sudo -n env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends cmake ninja-build g++ pkgconf"
  "quickstart, installed for two architectures|tools/owconv/quickstart.sh|0|amd64 arm64|apt-get|*||"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r -d '' name script uid installed tools status said calls <<<"$entry" || true
  calls=${calls%$'\n'}
  dir="$work/${name//[^a-z]/_}"
  # shellcheck disable=SC2086 # the tools are words
  stand_ins "$dir/bin" "$uid" "$installed" $tools
  rc=0
  # No terminal on standard input. Past the packages the scripts find no
  # more commands (no mkdir, no cmake), and stop there.
  PATH="$dir/bin" /bin/bash "$source/$script" </dev/null >"$dir/out" 2>"$dir/err" || rc=$?
  if [ "$status" != '*' ] && [ "$rc" != "$status" ]; then
    cat "$dir/err" >&2
    fail "$name: exit $rc, not $status"
  fi
  if [ -n "$said" ]; then
    [[ $(cat "$dir/err") == *"$said"* ]] || { cat "$dir/err" >&2; fail "$name: did not say: $said"; }
  fi
  if [ -z "$calls" ]; then
    if [ -s "$dir/bin/calls" ]; then fail "$name: installed: $(cat "$dir/bin/calls")"; fi
  else
    grep -qF -- "$calls" "$dir/bin/calls" 2>/dev/null ||
      fail "$name: not called: $calls (but: $(cat "$dir/bin/calls" 2>/dev/null))"
  fi
  echo "ok: $name"
done
