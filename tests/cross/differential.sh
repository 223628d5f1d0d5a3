#!/usr/bin/env bash
# The target's owconv against this machine's, byte for byte: every format
# of the examples and of generated documents, --layout, --index and
# --from, and -r over a tree holding archives. Each run's output files,
# standard output, standard error and exit status must be the same.
#   differential.sh [--examples] NATIVE_BUILD TARGET_OWCONV SOURCE_DIR WORK
# --examples leaves out the generated documents (a quicker check of an
# owconv whose build was compared in full already: an installed package's).
# TARGET_OWCONV is a command of this machine that runs the target's owconv
# (under the emulator, or in an arm64 root); the documents, archives and
# the native owconv come from NATIVE_BUILD (the default preset's tree).
# Exit status: 0 the same, 1 a difference, 77 no native build to compare with.
set -euo pipefail
examples_only=0
if [ "${1:-}" = --examples ]; then
  examples_only=1
  shift
fi
native_build=$(realpath "$1") target=$(realpath "$2") source=$(realpath "$3") work=$(realpath -m "$4")
native=$native_build/bin/owconv
# A partial native tree (quickstart.sh builds owconv alone) is as good as
# none: the generators come from it too.
needed=(owconv)
[ $examples_only = 1 ] || needed+=(make_documents md_documents big_document)
for program in "${needed[@]}"; do
  if [ ! -x "$native_build/bin/$program" ]; then
    echo "SKIP: no native $program in $native_build: build the default preset first"
    exit 77
  fi
done
rm -rf "$work"
mkdir -p "$work/docs" "$work/native" "$work/target"

# The documents, made once by this machine's generators, so both sides
# read the same bytes.
docs=$work/docs
cp "$source"/examples/*.ow "$docs/"
if [ $examples_only = 0 ]; then
  "$native_build/bin/make_documents" "$docs" >/dev/null
  "$native_build/bin/md_documents" "$docs" 2 >/dev/null
  "$native_build/bin/big_document" prose 1 >"$docs/big-prose.ow"
  "$native_build/bin/big_document" styled-cells 1 >"$docs/big-cells.ow"
fi

compared=0 differences=0
# side NAME OWCONV ARGS...: one run's outputs in $work/NAME/$case/.
side() {
  local name=$1 program=$2 status=0
  shift 2
  local dir=$work/$name/$case
  mkdir -p "$dir/out"
  (cd "$dir" && "$program" "$@" >stdout 2>stderr) || status=$?
  echo "$status" >"$dir/status"
}
# unpack_packages DIR: each ODT and DOCX package under DIR becomes its
# members' names in order, with their times, and the members themselves. The
# two builds may deflate differently (ISA-L natively where a cross build has
# only zlib), so what the package holds is compared, not its compressed bytes.
unpack_packages() {
  local package
  while IFS= read -r -d '' package; do
    unzip -Z -T "$package" | awk '/^-/ { print $4, $6, $7, $8 }' >"$package.members"
    mkdir "$package.d"
    unzip -q "$package" -d "$package.d"
    rm "$package"
  done < <(find "$1" -type f \( -name '*.odt' -o -name '*.docx' \) -print0)
}
# same CASE ARGS...: the ARGS (with @OUT@ for the run's output directory)
# on both sides, compared.
same() {
  case=$1
  shift
  side native "$native" "$@"
  side target "$target" "$@"
  compared=$((compared + 1))
  unpack_packages "$work/native/$case"
  unpack_packages "$work/target/$case"
  if ! diff -r "$work/native/$case" "$work/target/$case" >"$work/diff" 2>&1; then
    differences=$((differences + 1))
    echo "FAIL: owconv $* differs on the target:" >&2
    head -20 "$work/diff" >&2
  fi
}

for doc in "$docs"/*.ow; do
  name=$(basename "$doc" .ow)
  for format in text html md json raw; do
    same "$name.$format" -f "$format" "$doc"
  done
  same "$name.layout" --layout "$doc"
  # The packages: their members, in order, with their times.
  for format in odt docx; do
    same "$name.$format" -f "$format" -o "out/$name.$format" "$doc"
  done
  same "$name.index" --index "$doc"
  # From the middle place --index lists, when there is one past the start
  # (a document that ends early lists its places and fails).
  record=$("$native" --index "$doc" 2>/dev/null |
    awk '{ places[NR] = $3 } END { if (NR > 1) print places[int((NR + 1) / 2)] }') || true
  if [ -n "$record" ]; then
    same "$name.from" --from "$record" "$doc"
  fi
done

# A tree with a ZIP, a tar.gz and a 7z among the documents, walked with
# four jobs (the outputs and the messages' order do not depend on them).
tree=$work/tree
mkdir -p "$tree/letters"
cp "$source"/examples/*.ow "$tree/letters/"
members=()
for doc in "$source"/examples/*.ow; do members+=("inner/$(basename "$doc")=$doc"); done
"$native_build/bin/make_archive" "$tree/disks.zip" zip "${members[@]}"
"$native_build/bin/make_archive" "$tree/letters/old.tar.gz" tar.gz "${members[@]}"
"$native_build/bin/make_archive" "$tree/packed.7z" 7z "${members[@]}"
for format in text json odt; do
  same "tree.$format" -r -j 4 -f "$format" -o out/ "$tree"
done

if [ "$differences" -ne 0 ]; then
  echo "differential: $differences of $compared runs differ (kept in $work)" >&2
  exit 1
fi
rm -rf "$work"
echo "differential: $compared runs the same on the target as natively"
