#!/usr/bin/env bash
# Every code block of the README and of docs/ is either run here or says
# why not, so a command the documents show cannot rot unseen:
#   ```sh                     run in a scratch directory holding a copy of
#                             examples/ and build/default (the build tested),
#                             the build's programs and Debian's python3 first
#                             on PATH
#   ```sh needs=serve|dask    run when owconv serve (and curl), or Python's
#                             distributed, is there; said when not
#   ```sh no-run: REASON      a command not run here, and why
#   ```c, ```python           an example: a copy of a file in examples/api,
#                             which tests of its own build and run
#   ```text, ```json, ```cmake  output, a synopsis or a fragment
# A block indented instead of fenced cannot say which it is, so is refused.
#   code_blocks.sh SOURCE_DIR BUILD_DIR SERVE(ON|OFF) PYTHON(ON|OFF) WORK
# PYTHON says whether Python may load the build's library (not a sanitized
# one, whose runtime must come first in the process).
set -uo pipefail
source=$(realpath "$1") build=$(realpath "$2") serve=$3 python=$4 work=$5
failed=0 ran=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

have() { # NEED: whether what a block needs is there
  case $1 in
    serve) [ "$serve" = ON ] && command -v curl >/dev/null ;;
    dask) [ "$python" = ON ] && /usr/bin/python3 -c 'import distributed' 2>/dev/null ;;
    *) return 2 ;;
  esac
}

# run FILE LINE: the block in $work/block.sh, in a fresh scratch directory.
run() {
  local dir=$work/run
  rm -rf "$dir" && mkdir -p "$dir/build"
  cp -r "$source/examples" "$dir/examples"
  ln -s "$build" "$dir/build/default"
  # A block that starts owconv serve on its default port gets a free one,
  # so that nothing else on the machine listening there fails it.
  if grep -q 'owconv serve' "$work/block.sh"; then
    local port
    port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    sed -i -E "s/owconv serve( |$)/owconv serve --listen 127.0.0.1:$port\1/; s/127\.0\.0\.1:9998/127.0.0.1:$port/g" "$work/block.sh"
  fi
  local out
  if ! out=$(cd "$dir" && PATH="$build/bin:/usr/bin:$PATH" timeout 60 bash -e -o pipefail "$work/block.sh" 2>&1 </dev/null); then
    fail "$1:$2: the block failed: $(tail -5 <<<"$out")"
  fi
  ran=$((ran + 1))
}

mkdir -p "$work"
for file in "$source/README.md" "$source"/docs/*.md; do
  name=${file#"$source"/}
  info= start=0 lineno=0 previous=x inside=0
  while IFS= read -r line || [ -n "$line" ]; do
    lineno=$((lineno + 1))
    if [ $inside -eq 0 ]; then
      if [[ $line == '```'* ]]; then
        inside=1 info=${line#'```'} start=$lineno
        : >"$work/block.sh"
      elif [[ -z $previous && $line == '    '[^\ ]* && $last_text != [-*0-9\ ]* ]]; then
        fail "$name:$lineno: an indented block; fence it and say what it is"
      fi
      [ -z "$line" ] || last_text=$line
      previous=$line
      continue
    fi
    if [[ $line != '```' ]]; then
      printf '%s\n' "$line" >>"$work/block.sh"
      continue
    fi
    inside=0 previous=x
    case $info in
      sh) run "$name" "$start" ;;
      "sh needs="*)
        need=${info#sh needs=}
        if have "$need"; then
          run "$name" "$start"
        elif [ $? -eq 2 ]; then
          fail "$name:$start: needs=$need is not a need this test knows"
        else
          echo "$name:$start: not run: no $need here"
        fi
        ;;
      "sh no-run: "?*) ;;
      c | python)
        found=0
        for example in "$source"/examples/api/*; do
          cmp -s "$example" "$work/block.sh" && found=1
        done
        [ $found -eq 1 ] || fail "$name:$start: this $info block is not a file of examples/api"
        ;;
      text | json | cmake) ;;
      *) fail "$name:$start: '$info' says neither that the block runs nor why not" ;;
    esac
  done <"$file"
  [ $inside -eq 0 ] || fail "$name:$start: a block that is not closed"
done
rm -rf "$work"
[ $failed -eq 0 ] || exit 1
echo "code blocks: $ran run, the rest examples, output or said why not"
