#!/usr/bin/env bash
# The Python package as installed: Debian's interpreter imports it from the
# tree (not from the source), converts an example as owconv does, and the
# package's own tests pass against it.
#   python.sh PREFIX SOURCE_DIR WORK
set -euo pipefail
. "$(dirname "$0")/lib.sh"
prefix=$1 source=$2 work=$3
packages=$prefix/lib/python3/dist-packages
example=$source/examples/letter.ow

[ -d "$source/python/owconv" ] || skip "the source has no Python package (python/owconv)"
[ -d "$packages/owconv" ] || fail "the Python package is not installed in $packages"
rm -rf "$work"
mkdir -p "$work"
# Away from the source tree, so nothing can be imported from there.
cd "$work"
export PYTHONPATH=$packages

where=$(/usr/bin/python3 -c 'import owconv; print(owconv.__file__)') || fail "import owconv"
[ "$where" = "$packages/owconv/__init__.py" ] || fail "owconv was imported from $where"
"$prefix/bin/owconv" "$example" >expected
run_in_tree "$prefix" ld /usr/bin/python3 -c \
  'import sys, owconv; sys.stdout.write(owconv.convert(sys.argv[1]))' "$example" >actual ||
  fail "owconv.convert"
same_output expected actual "owconv.convert's text"

# In place, for the files they read; appended to the path, so that the
# installed package comes before the source's.
if [ -d "$source/tests/python" ]; then
  PYTHONDONTWRITEBYTECODE=1 OWCONV_SOURCE_DIR=$source \
    /usr/bin/python3 -m pytest -q -p no:cacheprovider --import-mode=append "$source/tests/python" ||
    fail "the Python tests against the installed package"
fi
echo "python: the installed package converts as owconv does"
