# Shared by the tree, archive and journal tests: running owconv, making
# documents, and checking what a batch left.
#   . common.sh NAME OWCONV SOURCE_DIR WORK_DIR [EMULATOR...]
set -euo pipefail
test_name=$1
owconv=$2
examples=$3/examples
dir=$4/$test_name
shift 4
emulator=("$@")
rm -rf "$dir"
mkdir -p "$dir"
trap 'chmod -R u+rwx "$dir" 2>/dev/null || true; rm -rf "$dir"' EXIT

# A command that fails where the script does not expect it ends the test
# (set -e): say which, so that a failure on a loaded machine tells why.
trap 'echo "FAIL: $test_name: line $LINENO: $BASH_COMMAND: status $?" >&2' ERR

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Runs owconv; sets out_rc and out_err (standard error).
run() {
  out_rc=0
  out_err=$("${emulator[@]}" "$owconv" "$@" 2>&1 >/dev/null) || out_rc=$?
}

# The regular files under `tree`, relative and sorted, on one line.
files_under() {
  (cd "$1" && find . -type f ! -name '.owconv-*' | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ' |
    sed 's/ $//')
}

# What a case must come to: the files written, the summary line, the
# status, and a pattern one diagnostic must match ('' for none).
expect() {
  local name=$1 out=$2 files=$3 summary=$4 rc=$5 pattern=${6:-}
  local got
  got=$(files_under "$out")
  [ "$got" = "$files" ] || fail "$name: files [$got], expected [$files]"
  [ "$(tail -n 1 <<<"$out_err")" = "$summary" ] ||
    fail "$name: summary [$(tail -n 1 <<<"$out_err")], expected [$summary]"
  [ "$out_rc" = "$rc" ] || fail "$name: status $out_rc, expected $rc"
  if [ -n "$pattern" ] && ! grep -qE -- "$pattern" <<<"$out_err"; then
    fail "$name: no diagnostic matching /$pattern/ in [$out_err]"
  fi
  if [ -z "$pattern" ] && [ "$(wc -l <<<"$out_err")" -ne 1 ]; then
    fail "$name: diagnostics besides the summary: [$out_err]"
  fi
}

# A document of `bytes` bytes of prose: an opening format line alone in
# block 0, paragraphs from offset 512, the end byte.
make_document() {
  local -
  set +o pipefail  # yes and head end on a closed pipe
  {
    printf '\021'
    head -c 511 /dev/zero
    yes "Paragraph $3 of plain prose, about as long as one in a letter." | tr '\n' '\021' |
      head -c "$2"
    printf '\336'
  } >"$1"
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$test_name: $failures failure(s)" >&2
    exit 1
  fi
  echo "$test_name: all passed"
}
