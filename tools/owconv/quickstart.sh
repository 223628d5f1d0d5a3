#!/usr/bin/env bash
# Builds the filter and owconv, installing on Debian what the build lacks,
# then converts a document to text on the terminal:
#   bash tools/owconv/quickstart.sh [FILE]      (default examples/letter.ow)
set -euo pipefail
# The document is named from where the script was started: resolved
# before the build moves to the repository's root. "-" stays standard input.
root=$(cd "$(dirname "$0")/../.." && pwd)
document=${1:-$root/examples/letter.ow}
if [ "$document" != - ]; then
  document=$(realpath -m -- "$document")
fi
cd "$root"

# package:command that shows it is there ("-": ask dpkg)
needs=(cmake:cmake ninja-build:ninja g++:g++ nlohmann-json3-dev:-)
missing=()
for need in "${needs[@]}"; do
  package=${need%%:*} probe=${need#*:}
  if [ "$probe" = - ]; then
    [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" = "install ok installed" ] && continue
  elif command -v "$probe" >/dev/null 2>&1; then
    continue
  fi
  missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

cmake --preset default -DVUDIR_TESTS=OFF >/dev/null
cmake --build build/default --target vudir_ev owconv >/dev/null
exec build/default/bin/owconv -- "$document"
