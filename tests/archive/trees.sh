#!/usr/bin/env bash
# owconv -r over directory trees: what is walked (hidden entries, links
# with and without --follow, a loop, --include and --exclude, FIFOs and
# devices), how outputs mirror the tree, clashing outputs, links and
# FIFOs planted in the output directory, runs started together, a
# directory swapped for a link mid-walk, an unreadable directory, and
# the same messages and outputs for any number of jobs, and --progress.
#   trees.sh OWCONV SOURCE_DIR WORK_DIR [EMULATOR...]
. "$(dirname "$0")/common.sh" trees "$@"

t=$dir/tree
mkdir -p "$t/a/b" "$t/.hidden" "$t/clash"
cp "$examples/letter.ow" "$t/a/b/letter.ow"
cp "$examples/styles.ow" "$t/a/styles.ow"
cp "$examples/damaged.ow" "$t/damaged.ow"
cp "$examples/letter.ow" "$t/.hidden/letter.ow"
cp "$examples/letter.ow" "$t/.dot.ow"
echo "a note, not a document" >"$t/notes.txt"
: >"$t/empty.ow"

l=$dir/links
mkdir -p "$l/real"
cp "$examples/letter.ow" "$l/real/letter.ow"
ln -s real "$l/lnk"
ln -s real/letter.ow "$l/doc.ow"
ln -s .. "$l/real/up"  # a loop once followed

c=$dir/clash
mkdir -p "$c"
cp "$examples/letter.ow" "$c/x.OW"
cp "$examples/styles.ow" "$c/x.ow"
cp "$examples/letter.ow" "$c/MEMO"
cp "$examples/region.ow" "$c/MEMO.TXT"
# The same names as an archive holds them, in an order where the input
# without an extension comes second and so has no extension to keep.
(cd "$c" && /usr/bin/python3 -c 'import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for name in sys.argv[2:]: z.write(name)' ../clash.zip MEMO.TXT MEMO x.OW x.ow)

# name | arguments before the root | root | files written | summary | status | diagnostic
cases=(
  "tree||$t|a/b/letter.txt a/styles.txt damaged.txt|2 converted, 1 failed, 2 skipped: not documents|1|damaged.ow: ends early"
  "hidden root named||$t/.hidden|letter.txt|1 converted, 0 failed, 0 skipped: not documents|0|"
  "include by name|--include *.ow|$t|a/b/letter.txt a/styles.txt damaged.txt|2 converted, 1 failed, 1 skipped: not documents|1|ends early"
  "include by path|--include a/*/*.ow|$t|a/b/letter.txt|1 converted, 0 failed, 0 skipped: not documents|0|"
  "exclude a directory|--exclude a --exclude damaged.ow|$t||0 converted, 0 failed, 2 skipped: not documents|0|"
  "links not followed||$l|real/letter.txt|1 converted, 0 failed, 0 skipped: not documents|0|"
  "links followed|--follow|$l|doc.txt lnk/letter.txt real/letter.txt|3 converted, 2 failed, 0 skipped: not documents|1|links/real/up: a link leads back"
  "clashing outputs||$c|MEMO.TXT.txt MEMO.txt x.ow.txt x.txt|4 converted, 0 failed, 0 skipped: not documents|0|clash/x.ow: written as .*/x.ow.txt, keeping its extension, since .*/x.txt is another input's output"
  "clashing outputs replaced|--names replace|$c|MEMO.txt x.txt|2 converted, 2 failed, 0 skipped: not documents|1|clash/x.ow: would overwrite .*/x.txt, written for another input; not converted \\(--names append"
  "clashing outputs appended|--names append|$c|MEMO.TXT.txt MEMO.txt x.OW.txt x.ow.txt|4 converted, 0 failed, 0 skipped: not documents|0|"
  "clashing members||$dir/clash.zip|clash.zip/MEMO.txt clash.zip/x.ow.txt clash.zip/x.txt|3 converted, 1 failed, 0 skipped: not documents|1|clash.zip/MEMO: .*/clash.zip/MEMO.txt is written for another member; this one is not converted \\(--names append"
  "clashing members appended|--names append|$dir/clash.zip|clash.zip/MEMO.TXT.txt clash.zip/MEMO.txt clash.zip/x.OW.txt clash.zip/x.ow.txt|4 converted, 0 failed, 0 skipped: not documents|0|"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name options root files summary rc pattern <<<"$row"
  out=$dir/out-${name// /-}
  read -ra opts <<<"$options"
  run -r "${opts[@]}" -o "$out/" "$root"
  expect "$name" "$out" "$files" "$summary" "$rc" "$pattern"
done

# A mirrored output is the document's own conversion.
"${emulator[@]}" "$owconv" -o "$dir/letter.expected.txt" "$examples/letter.ow"
cmp -s "$dir/out-tree/a/b/letter.txt" "$dir/letter.expected.txt" ||
  fail "the tree's letter differs from the letter converted alone"

# The output directory inside the tree is not walked into.
cp -r "$t" "$dir/self"
run -r -o "$dir/self/out/" "$dir/self"
run -r -o "$dir/self/out/" "$dir/self"
expect "output inside the tree" "$dir/self/out" "a/b/letter.txt a/styles.txt damaged.txt" \
  "2 converted, 1 failed, 2 skipped: not documents" 1 "ends early"

# FIFOs, sockets and devices in a tree are never opened: each is named
# once and counted as skipped (a device here through a link, followed).
sp=$dir/special
mkdir -p "$sp"
cp "$examples/letter.ow" "$sp/letter.ow"
mkfifo "$sp/pipe.ow"
/usr/bin/python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' \
  "$sp/socket.ow"
ln -s /dev/null "$sp/null.ow"
for follow in "" --follow; do
  run -r $follow -o "$dir/out-special$follow/" "$sp"
  skipped=$((${#follow} > 0 ? 3 : 2))
  expect "special files $follow" "$dir/out-special$follow" "letter.txt" \
    "1 converted, 0 failed, $skipped skipped: not documents" 0 "socket.ow: not a regular file, skipped"
  [ "$(grep -c ': not a regular file, skipped$' <<<"$out_err")" = $skipped ] ||
    fail "special files $follow: not each named once: [$out_err]"
done

# Nothing is written outside DST/, whatever is planted there: a link at
# an output's name or in a directory's place is refused, never written
# through, and so is a FIFO, which would hold the run for ever; the rest
# of the batch goes on. Several inputs into a directory keep the same
# rule. (The timeout only bounds a run that would hang.)
p=$dir/plant
planted_n=0
mkdir -p "$p/src/sub"
cp "$examples/letter.ow" "$p/src/letter.ow"
cp "$examples/styles.ow" "$p/src/sub/styles.ow"
# what is planted | inputs | files written | summary | diagnostic
cases=(
  "file link|-r $p/src|sub/styles.txt|1 converted, 1 failed, 0 skipped: not documents|letter.txt: it is a symbolic link, which a batch into a directory does not write through"
  "dangling link|-r $p/src|sub/styles.txt|1 converted, 1 failed, 0 skipped: not documents|letter.txt: it is a symbolic link"
  "directory link|-r $p/src|letter.txt|1 converted, 1 failed, 0 skipped: not documents|sub/styles.txt: .*/sub is a symbolic link"
  "FIFO|-r $p/src|sub/styles.txt|1 converted, 1 failed, 0 skipped: not documents|letter.txt: it is not a regular file"
  "file link|$p/src/letter.ow $p/src/sub/styles.ow|styles.txt|1 converted, 1 failed|letter.txt: it is a symbolic link"
  "FIFO|$p/src/letter.ow $p/src/sub/styles.ow|styles.txt|1 converted, 1 failed|letter.txt: it is not a regular file"
)
for row in "${cases[@]}"; do
  IFS='|' read -r planted inputs files summary pattern <<<"$row"
  out=$p/out-$((++planted_n))
  mkdir -p "$out" "$p/outside"
  echo "not to be written" >"$p/victim"
  case $planted in
    "file link") ln -s "$p/victim" "$out/letter.txt" ;;
    "dangling link") ln -s "$p/outside/made.txt" "$out/letter.txt" ;;
    "directory link") ln -s "$p/outside" "$out/sub" ;;
    FIFO) mkfifo "$out/letter.txt" ;;
  esac
  read -ra args <<<"$inputs"
  out_rc=0
  out_err=$(timeout 60 "${emulator[@]}" "$owconv" -o "$out/" "${args[@]}" 2>&1 >/dev/null) ||
    out_rc=$?
  expect "$planted in DST ($inputs)" "$out" "$files" "$summary" 1 "$pattern"
  [ "$(cat "$p/victim")" = "not to be written" ] || fail "$planted: the file outside was written"
  [ -z "$(ls -A "$p/outside")" ] || fail "$planted: written outside: $(ls -A "$p/outside")"
  rm -rf "$p/outside"
done

# An output an earlier run left in DST/ is replaced as a single output
# would be: a plain file takes the new document and keeps its mode; one
# the user protected (read-only, or with a second name) is refused and
# left as it was, whether or not its input is a document.
k=$dir/kept
mkdir -p "$k/src"
cp "$examples/letter.ow" "$k/src/letter.ow"
echo "a note, not a document" >"$k/src/note.ow"
# input | what is done to the output left there | its mode after | the new document in it | summary | diagnostic
cases=(
  "letter.ow|chmod 0640|640|yes|1 converted, 0 failed, 0 skipped: not documents|"
  "letter.ow|chmod 0444|444|no|0 converted, 1 failed, 0 skipped: not documents|letter.txt: it is read-only, and replacing it would override that protection"
  "letter.ow|ln|600|no|0 converted, 1 failed, 0 skipped: not documents|letter.txt: it has 2 hard links, and replacing it would break them"
  "note.ow|chmod 0444|444|no|0 converted, 1 failed, 0 skipped: not documents|note.txt: it is read-only"
)
kept_n=0
for row in "${cases[@]}"; do
  IFS='|' read -r input done mode replaced summary pattern <<<"$row"
  out=$k/out-$((++kept_n))
  mkdir -p "$out"
  left=$out/${input%.ow}.txt
  echo "old" >"$left"
  chmod 0600 "$left"
  case $done in
    ln) ln "$left" "$k/second-name-$kept_n" ;;
    *) $done "$left" ;;
  esac
  rm -rf "$k/in" && mkdir "$k/in" && cp "$k/src/$input" "$k/in/"
  run -r -o "$out/" "$k/in"
  rc=0
  [ "$replaced" = yes ] || rc=1
  expect "left in DST: $input, $done" "$out" "${input%.ow}.txt" "$summary" "$rc" "$pattern"
  [ "$(stat -c %a "$left")" = "$mode" ] || fail "left in DST: $input, $done: mode $(stat -c %a "$left")"
  if [ "$replaced" = yes ]; then
    cmp -s "$left" "$dir/letter.expected.txt" || fail "left in DST: $input, $done: not replaced"
  elif [ "$(cat "$left")" != old ]; then
    fail "left in DST: $input, $done: written"
  fi
done

# The walk keeps only a few of the files it opened for the jobs, however
# many a tree holds: under a small limit of open files, every one is
# converted.
m=$dir/many
mkdir -p "$m/src"
cp "$examples/letter.ow" "$m/src/d0.ow"
for i in $(seq 1 299); do ln "$m/src/d0.ow" "$m/src/d$i.ow"; done
out_rc=0
out_err=$( (ulimit -n 64 && "${emulator[@]}" "$owconv" -r -j 4 -o "$m/out/" "$m/src") 2>&1 >/dev/null) ||
  out_rc=$?
[ "$out_rc:$out_err" = "0:300 converted, 0 failed, 0 skipped: not documents" ] ||
  fail "300 files under 64 open files: status $out_rc, [$out_err]"

# Runs started together into one new DST/ each take the directory that
# another made a moment before as their own.
for round in 1 2 3 4 5 6 7 8; do
  pids=()
  for k in 1 2 3 4; do
    "${emulator[@]}" "$owconv" -r -o "$dir/together$round/" "$t" 2>"$dir/together$round.$k" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || true; done
  for k in 1 2 3 4; do
    said=$(cat "$dir/together$round.$k")
    [ "$(tail -n 1 <<<"$said")" = "2 converted, 1 failed, 2 skipped: not documents" ] ||
      fail "runs together, round $round: [$said]"
  done
done

# A directory swapped for a link to outside the tree while the batch
# walks and converts it is never followed: without --follow, no file
# outside is converted, though the swapped directories' own files may
# fail. The swaps go on until the runs are done (at most a minute).
w=$dir/swapped
mkdir -p "$w/src" "$w/outside"
cp "$examples/styles.ow" "$w/outside/a.ow"
for i in $(seq 0 19); do
  mkdir "$w/src/d$i"
  cp "$examples/letter.ow" "$w/src/d$i/a.ow"
  ln -s "$w/outside" "$w/src/.link$i"
done
/usr/bin/python3 - "$w/src" "$w/stop" <<'PY' &
import os, sys, time
src, stop = sys.argv[1:]
deadline = time.monotonic() + 60
i = 0
while not os.path.exists(stop) and time.monotonic() < deadline:
    d, link, away = (os.path.join(src, name % (i % 20)) for name in ("d%d", ".link%d", ".away%d"))
    os.rename(d, away)
    os.rename(link, d)  # the link in the directory's place
    os.rename(d, link)
    os.rename(away, d)  # and back
    i += 1
PY
swapper=$!
for run in $(seq 1 30); do
  run -r -j 4 -o "$w/out$run/" "$w/src"
  if grep -rqs "Attributes: two" "$w/out$run"; then
    fail "swapped directories: a file outside the tree converted in run $run"
    break
  fi
done
touch "$w/stop"
wait "$swapper"

# Any number of jobs: the same messages, in the same order, and outputs.
for jobs in 1 8; do
  run -r -j $jobs -f json -o "$dir/jobs$jobs/" "$t" "$l" "$c"
  eval "err$jobs=\${out_err//jobs$jobs/jobsN}"
done
[ "$err1" = "$err8" ] || fail "-j 1 and -j 8 say different things: [$err1] [$err8]"
diff -r "$dir/jobs1" "$dir/jobs8" >/dev/null || fail "-j 1 and -j 8 write different outputs"

# --progress on a terminal: a line drawn in place, taken away before each
# message and before the summary, which read as they do without it; in a
# log, a batch shorter than the interval shows no line. A list of several
# files draws the same line on a terminal unasked.
run -r -j 2 -o "$dir/progress-none/" "$t" "$l" "$c"
plain=${out_err//progress-none/progress-X}
run -r -j 2 --progress -o "$dir/progress-log/" "$t" "$l" "$c"
[ "${out_err//progress-log/progress-X}" = "$plain" ] ||
  fail "--progress into a log: said [$out_err], without it [$plain]"
list=("$t/a/b/letter.ow" "$t/damaged.ow" "$t/a/styles.ow" "$t/notes.txt")
run -j 2 -o "$dir/list-none/" "${list[@]}"
listed=${out_err//list-none/progress-X}
# on_a_terminal WHAT SAID-WITHOUT-IT OWCONV-ARGUMENTS...
on_a_terminal() {
  local what=$1 without=$2 command shown drawn
  shift 2
  command=$(printf '%q ' "${emulator[@]}" "$owconv" "$@")
  # script(1) ends with owconv's status, 1 here for the failures.
  shown=$({ script -qec "$command" /dev/null </dev/null || true; } | /usr/bin/python3 -c '
import re, sys
text = sys.stdin.buffer.read().decode().replace("\r\n", "\n")
line = r"\r\d+ converted, \d+ failed, \d+ skipped; [\d.]+ MiB in \d+ s, [\d.]+ files/s, [\d.]+ MiB/s\x1b\[K"
drawn = len(re.findall(line, text))
# Whatever follows a drawn line must first take it away, or draw anew.
if re.search(line + r"(?!\r)", text):
    drawn = "written over"
text = re.sub(line, "", text).replace("\r\x1b[K", "")
print(drawn)
sys.stdout.write(text)')
  drawn=$(head -n 1 <<<"$shown")
  [ "$drawn" != "written over" ] || fail "$what on a terminal: a line not taken away: [$shown]"
  [ "$drawn" = "written over" ] || [ "$drawn" -ge 1 ] ||
    fail "$what on a terminal: no line drawn in [$shown]"
  [ "$(tail -n +2 <<<"$shown" | sed 's/progress-tty/progress-X/g')" = "$without" ] ||
    fail "$what on a terminal: besides the line said [$shown], without it [$without]"
}
if command -v script >/dev/null; then
  on_a_terminal --progress "$plain" -r -j 2 --progress -o "$dir/progress-tty/" "$t" "$l" "$c"
  on_a_terminal "a list" "$listed" -j 2 -o "$dir/progress-tty/" "${list[@]}"
else
  echo "skipped: --progress on a terminal (no script(1) to make one)"
fi

# A directory that cannot be read is said, counted, and the rest goes on.
# Root reads anything, so this runs as nobody where it can.
u=$dir/unreadable
mkdir -p "$u/locked"
cp "$examples/letter.ow" "$u/ok.ow"
cp "$examples/letter.ow" "$u/locked/hidden.ow"
chmod 0 "$u/locked"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  if command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    chmod -R a+rwX "$dir"
    chmod 0 "$u/locked"
    # A build under a directory only root may enter (/root) is out of
    # nobody's reach whatever the tree's own modes.
    if ! "${as_user[@]}" test -w "$dir"; then
      echo "skipped: the unreadable directory (nobody cannot reach $dir)"
      u=
    fi
  else
    echo "skipped: the unreadable directory (root reads it, and there is no setpriv)"
    u=
  fi
fi
if [ -n "$u" ]; then
  out_rc=0
  out_err=$("${as_user[@]}" "${emulator[@]}" "$owconv" -r -o "$dir/out-unreadable/" "$u" 2>&1 \
    >/dev/null) || out_rc=$?
  expect "unreadable directory" "$dir/out-unreadable" "ok.txt" \
    "1 converted, 1 failed, 0 skipped: not documents" 1 "locked: cannot read directory"
fi

# Options a tree batch needs, or that need one.
for bad in "-r $t" "--include *.ow $t" "-r -o $dir/x/ -" "--progress -o $dir/x/ $t"; do
  read -ra args <<<"$bad"
  run "${args[@]}"
  [ "$out_rc" = 2 ] || fail "owconv $bad: status $out_rc, expected 2"
done
finish
