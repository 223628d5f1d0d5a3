#!/usr/bin/env bash
# --journal: a batch killed with kill -9 at several points and run again
# ends with every output complete and equal to an uninterrupted run's,
# the outputs done before the kill untouched, and the same summary, an
# archive's --max-output holding over the runs; a changed input is
# converted again; a journal of another batch is
# refused; a record spoilt in the middle costs its input alone; no file
# but a journal, an empty or a new one is ever used as a journal, nor one
# that the batch reads or writes; one run at a time holds a journal; an
# output disk that fills leaves records of what did not
# complete, and a rerun with room completes them.
#   journal.sh OWCONV MAKE_ARCHIVE|- SOURCE_DIR WORK_DIR [EMULATOR...]
make_archive=$2
set -- "$1" "${@:3}"
. "$(dirname "$0")/common.sh" journal "$@"
# Only this shell cleans up, not a child forked for a background command
# that a signal reaches before it execs.
trap '[ "$BASHPID" != "$$" ] || { umount "$dir/full" 2>/dev/null || true; rm -rf "$dir"; }' EXIT

src=$dir/src
mkdir -p "$src/letters" "$src/big"
for i in $(seq 1 12); do cp "$examples/letter.ow" "$src/letters/l$i.ow"; done
cp "$examples/damaged.ow" "$src/damaged.ow"
echo "not a document" >"$src/notes.txt"
# Documents that take a while, so that a kill lands inside the batch.
for i in $(seq 1 16); do make_document "$src/big/b$i.ow" $((1 << 20)) "$i"; done
if [ "$make_archive" != - ]; then
  "$make_archive" "$src/disks.zip" zip a.ow="$examples/letter.ow" b.ow="$src/big/b1.ow" \
    c.ow="$examples/styles.ow"
fi

run -r -j 2 -o "$dir/reference/" "$src"
reference_summary=$(tail -n 1 <<<"$out_err")
reference_rc=$out_rc

# The inode and modification time of each output a journal says is done.
done_outputs() {
  /usr/bin/python3 - "$1" <<'PY'
import json, os, sys
# A kill can cut the last line; the next run drops it, and so does this.
for line in list(open(sys.argv[1]))[1:]:
    if not line.endswith("\n"):
        break
    try:
        r = json.loads(line)
    except ValueError:  # a record spoilt on purpose below
        continue
    if r["output"] and r["outcome"] in ("converted", "failed"):
        st = os.stat(r["output"])
        print(r["output"], st.st_ino, st.st_mtime_ns)
PY
}

# Kills a batch once its journal holds `records` records; the rerun must
# finish what it left and touch nothing it did.
for records in 1 8 20; do
  out=$dir/out-$records
  journal=$dir/journal-$records
  "${emulator[@]}" "$owconv" -r -j 2 --journal "$journal" -o "$out/" "$src" 2>/dev/null &
  pid=$!
  for _ in $(seq 3000); do
    [ -f "$journal" ] && [ "$(wc -l <"$journal")" -gt "$records" ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.01
  done
  kill -9 $pid 2>/dev/null && echo "killed at $(($(wc -l <"$journal") - 1)) records" || echo "finished before the kill at $records records"
  wait $pid 2>/dev/null || true
  before=$(done_outputs "$journal")
  run -r -j 2 --journal "$journal" -o "$out/" "$src"
  name="killed after $records records"
  [ "$(tail -n 1 <<<"$out_err")" = "$reference_summary" ] ||
    fail "$name: summary [$(tail -n 1 <<<"$out_err")], uninterrupted [$reference_summary]"
  [ "$out_rc" = "$reference_rc" ] || fail "$name: status $out_rc, uninterrupted $reference_rc"
  diff -r "$dir/reference" "$out" >/dev/null || fail "$name: outputs differ from an uninterrupted run"
  after=$(done_outputs "$journal")
  while read -r line; do
    [ -z "$line" ] || grep -qxF "$line" <<<"$after" || fail "$name: rewritten: $line"
  done <<<"$before"
  [ -z "$(find "$out" -name '.owconv-*')" ] || fail "$name: temporary files left"
done

# A rerun of a finished batch converts nothing and says the same; a
# changed input is converted again, and only it.
journal=$dir/journal-20
out=$dir/out-20
before=$(done_outputs "$journal")
cp "$examples/styles.ow" "$src/letters/l3.ow"
run -r -j 2 --journal "$journal" -o "$out/" "$src"
[ "$(tail -n 1 <<<"$out_err")" = "$reference_summary" ] || fail "changed input: summary [$out_err]"
"${emulator[@]}" "$owconv" -o "$dir/styles.txt" "$examples/styles.ow"
cmp -s "$out/letters/l3.txt" "$dir/styles.txt" || fail "changed input: not converted again"
after=$(done_outputs "$journal")
changed=$(diff <(echo "$before") <(echo "$after") | grep -c '^<' || true)
[ "$changed" = 1 ] || fail "changed input: $changed outputs rewritten, expected 1: $(diff <(echo "$before") <(echo "$after"))"
cp "$examples/letter.ow" "$src/letters/l3.ow"

# --max-output holds over reruns: a batch stopped inside an archive that
# passes it (the journal cut after some members and their later outputs
# gone, as a kill leaves them) and run again converts no member more than
# an uninterrupted run; nor does one whose finished archive lost an output.
if [ "$make_archive" != - ]; then
  capped=$dir/capped
  mkdir -p "$capped/src"
  members=()
  for i in $(seq 1 6); do
    make_document "$capped/m$i.ow" 65536 "$i"
    members+=("m$i.ow=$capped/m$i.ow")
  done
  "$make_archive" "$capped/src/capped.zip" zip "${members[@]}"
  cap=(-r --max-output 200000)
  run "${cap[@]}" -o "$capped/reference/" "$capped/src"
  capped_err=$out_err
  capped_rc=$out_rc
  capped_files=$(files_under "$capped/reference")
  [ "$capped_files" = "capped.zip/m1.txt capped.zip/m2.txt capped.zip/m3.txt" ] ||
    fail "capped archive: the limit should stop it after three members: [$capped_files]"
  # The fourth is cut off as its start is read: it fails, as one cut later does.
  [ "$(tail -n 1 <<<"$capped_err")" = "3 converted, 2 failed, 0 skipped: not documents" ] ||
    fail "capped archive: [$capped_err]"
  grep -q "capped.zip/m4.ow: the archive unpacks to more than its limit" <<<"$capped_err" ||
    fail "capped archive: the member cut off is not said: [$capped_err]"
  # The rerun's summary must be the uninterrupted run's (the messages of
  # members done before are not said again).
  same_as_capped() {
    [ "$(tail -n 1 <<<"$out_err")" = "$(tail -n 1 <<<"$capped_err")" ] ||
      fail "$1: said [$out_err], uninterrupted [$capped_err]"
    [ "$out_rc" = "$capped_rc" ] || fail "$1: status $out_rc, uninterrupted $capped_rc"
    diff -r "$capped/reference" "$2" >/dev/null || fail "$1: outputs differ from an uninterrupted run"
  }
  # Members 1, 3 and 4: before, at and past the one the limit cuts off.
  for kept in 1 3 4; do
    out=$capped/out-$kept
    journal=$capped/journal-$kept
    run "${cap[@]}" --journal "$journal" -o "$out/" "$capped/src"
    /usr/bin/python3 - "$journal" "$kept" <<'PY'
import json, os, sys
lines = open(sys.argv[1]).readlines()
kept = 1 + int(sys.argv[2])
for line in lines[kept:]:
    output = json.loads(line)["output"]
    if output:
        os.remove(output)
open(sys.argv[1], "w").writelines(lines[:kept])
PY
    run "${cap[@]}" --journal "$journal" -o "$out/" "$capped/src"
    same_as_capped "capped archive stopped after $kept members" "$out"
  done
  rm "$out/capped.zip/m2.txt"
  run "${cap[@]}" --journal "$journal" -o "$out/" "$capped/src"
  same_as_capped "capped archive with an output lost" "$out"
fi

# A journal of another batch: another source, or other settings.
mkdir -p "$dir/other"
cp "$examples/letter.ow" "$dir/other/"
for other in "-r --journal $journal -o $out/ $dir/other" "-r -f json --journal $journal -o $out/ $src"; do
  read -ra args <<<"$other"
  run "${args[@]}"
  [ "$out_rc" = 2 ] || fail "another batch ($other): status $out_rc, expected 2"
  grep -q "the journal is of another batch" <<<"$out_err" || fail "another batch: [$out_err]"
done

# A record spoilt in the middle of a finished batch's journal: said, and
# its input alone converted again.
journal=$dir/journal-20
out=$dir/out-20
run -r -j 2 --journal "$journal" -o "$out/" "$src"  # l3.ow is back as it was
before=$(done_outputs "$journal")
read -r number spoilt < <(/usr/bin/python3 - "$journal" <<'PY'
import json, sys
lines = open(sys.argv[1]).readlines()
# A file's record: an archive's member counts as done with its archive.
i = next(i for i, line in enumerate(lines) if "/letters/" in line and '"converted"' in line)
print(i + 1, json.loads(lines[i])["output"])
lines[i] = lines[i][:20] + "\x01\n"
open(sys.argv[1], "w").writelines(lines)
PY
)
run -r -j 2 --journal "$journal" -o "$out/" "$src"
[ "$(tail -n 1 <<<"$out_err")" = "$reference_summary" ] && [ "$out_rc" = "$reference_rc" ] ||
  fail "spoilt record: status $out_rc, [$out_err]"
said="line $number is not a journal record; dropped, as if its input were not done"
grep -qxF "owconv: $journal: $said" <<<"$out_err" || fail "spoilt record: not said: [$out_err]"
rewritten=$(comm -23 <(sort -u <<<"$before") <(done_outputs "$journal" | sort -u))
[ "$(cut -d ' ' -f 1 <<<"$rewritten")" = "$spoilt" ] ||
  fail "spoilt record: rewritten [$rewritten], expected only $spoilt"

# A journal never destroys a file: anything but a missing or empty file or
# a journal is refused, and so is a journal that the batch reads or that
# an output would be renamed over, with status 2, before anything is made
# or written. A FIFO or a device is refused as it is looked at.
small=$dir/small
mkdir -p "$small/src" "$small/out/letters"
cp "$examples/letter.ow" "$small/src/a.ow"
cp "$examples/letter.ow" "$small/a.ow"
mkfifo "$small/fifo"
refusals=(
  "$small/src/a.ow|-r $small/src|not a journal (it does not begin with a journal's header)"
  "$src/notes.txt|-r $small/src|not a journal"
  "$small/out/a.txt|-r $small/src|the journal is where the output of $small/src/a.ow goes"
  "$small/a.ow|$small/a.ow|the journal is the input $small/a.ow"
  "/dev/zero|-r $small/src|the journal must be a regular file, and this is a character device"
  "$small/fifo|-r $small/src|the journal must be a regular file, and this is a FIFO"
)
for refusal in "${refusals[@]}"; do
  IFS='|' read -r journal inputs said <<<"$refusal"
  read -ra inputs <<<"$inputs"
  made=$(find "$small" -printf '%p %s %T@\n' | LC_ALL=C sort)
  [ ! -f "$journal" ] || cp "$journal" "$dir/was"
  out_rc=0
  out_err=$(timeout 20 "${emulator[@]}" "$owconv" --journal "$journal" -o "$small/out/" \
    "${inputs[@]}" 2>&1 >/dev/null) || out_rc=$?
  [ "$out_rc" = 2 ] || fail "journal $journal: status $out_rc, expected 2: [$out_err]"
  grep -qF "owconv: $journal: $said" <<<"$out_err" || fail "journal $journal: said [$out_err]"
  [ ! -f "$journal" ] || cmp -s "$journal" "$dir/was" || fail "journal $journal: changed"
  [ "$(find "$small" -printf '%p %s %T@\n' | LC_ALL=C sort)" = "$made" ] ||
    fail "journal $journal: something was made or written"
done

# A journal inside a source tree is passed over as the output directory
# is: no input, and a rerun's summary is the first's.
run -r --journal "$small/src/journal" -o "$small/out/" "$small/src"
first=$out_err
run -r --journal "$small/src/journal" -o "$small/out/" "$small/src"
[ "$first" = "1 converted, 0 failed, 0 skipped: not documents" ] && [ "$out_err" = "$first" ] ||
  fail "journal inside the source: [$first], then [$out_err]"
[ "$(files_under "$small/out")" = "a.txt" ] ||
  fail "journal inside the source: outputs $(files_under "$small/out")"

# A member's output is named only as its archive is read: one that would
# take the journal's place is not converted.
if [ "$make_archive" != - ]; then
  mkdir -p "$small/members/disks.zip"
  run -r --journal "$small/members/disks.zip/a.txt" -o "$small/members/" "$src/disks.zip"
  said="$small/members/disks.zip/a.txt is the journal; this member is not converted"
  grep -qxF "owconv: $src/disks.zip/a.ow: $said" <<<"$out_err" ||
    fail "a member on the journal: [$out_err]"
  head -n 1 "$small/members/disks.zip/a.txt" | grep -q '"owconv_journal":1' ||
    fail "a member on the journal: written over it"
fi

# One run at a time: a run that holds its journal while it cannot finish
# makes another on the journal refused at once, naming it. The first
# cannot finish while its standard error, a FIFO the test holds open and
# does not read, is full: each of its 400 inputs, forced, is said to end
# early, under a long name, which comes to more than a pipe holds. The
# header is written once the journal is held.
held=$dir/held
mkdir -p "$held/src"
long=$(printf 'n%.0s' $(seq 150))
for i in $(seq 400); do echo "not a document" >"$held/src/$long$i"; done
mkfifo "$held/said"
exec 3<>"$held/said"
"${emulator[@]}" "$owconv" -r --force --journal "$held/journal" -o "$held/out/" "$held/src" \
  2>"$held/said" 3>&- &
pid=$!
for _ in $(seq 3000); do
  [ -s "$held/journal" ] && [ -z "$(tail -c 1 "$held/journal")" ] && break
  sleep 0.01
done
out_rc=0
out_err=$(timeout 60 "${emulator[@]}" "$owconv" -r --force --journal "$held/journal" \
  -o "$held/out/" "$held/src" 2>&1 >/dev/null 3>&-) || out_rc=$?
cat <&3 >/dev/null &  # the first run's messages drain, and it goes on
drain=$!
[ "$out_rc" = 2 ] || fail "held journal: status $out_rc, expected 2"
said="the journal is in use by another run (process $pid): one run at a time per journal"
grep -qxF "owconv: $held/journal: $said" <<<"$out_err" || fail "held journal: said [$out_err]"
first_rc=0
wait $pid || first_rc=$?
[ "$first_rc" = 1 ] || fail "held journal: the run that held it ended with $first_rc, not 1"
kill $drain
exec 3>&-
[ "$(grep -c '"owconv_journal"' "$held/journal")" = 1 ] ||
  fail "held journal: not one header: $(cat "$held/journal")"

# A full output disk: a small tmpfs, where root may mount one.
full=$dir/full
mkdir -p "$full"
if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=1m tmpfs "$full" 2>/dev/null; then
  journal=$dir/journal-full
  run -r --journal "$journal" -o "$full/out/" "$src"
  [ "$out_rc" = 1 ] || fail "full disk: status $out_rc"
  grep -q "No space left on device" <<<"$out_err" || fail "full disk: not said: [$out_err]"
  grep -q '"outcome":"not-written"' "$journal" || fail "full disk: the journal does not say"
  umount "$full"
  mount -t tmpfs -o size=64m tmpfs "$full"
  mkdir -p "$full/out"
  run -r --journal "$journal" -o "$full/out/" "$src"
  [ "$(tail -n 1 <<<"$out_err")" = "$reference_summary" ] || fail "full disk, rerun: [$out_err]"
  diff -r "$dir/reference" "$full/out" >/dev/null || fail "full disk, rerun: outputs differ"
  umount "$full"
else
  echo "skipped: the full output disk (no tmpfs can be mounted here)"
fi
finish
