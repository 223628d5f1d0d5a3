#!/usr/bin/env bash
# Archives as inputs of a tree batch: every kind read, members named as
# if the archive were a directory, hostile members (absolute names, "..",
# duplicates, links, encrypted members, a huge declared size, a bomb
# stopped by --max-output, nesting past --max-depth) refused with a
# message while the rest is converted, and links planted where members'
# outputs go refused.
#   containers.sh OWCONV MAKE_ARCHIVE SOURCE_DIR WORK_DIR [EMULATOR...]
make_archive=$2
set -- "$1" "${@:3}"
. "$(dirname "$0")/common.sh" containers "$@"

cd "$dir"
hostile=(letters/a.ow="$examples/letter.ow" /abs.ow="$examples/styles.ow"
  ../up.ow="$examples/letter.ow" letters/a.ow="$examples/long.ow" "ln->letters/a.ow"
  readme.txt="$examples/../README.md")
for kind in zip 7z tar tar.gz tar.xz; do
  "$make_archive" "disks.$kind" "$kind" "${hostile[@]}"
  run -r -o "out-$kind/" "disks.$kind"
  expect "$kind" "out-$kind" "disks.$kind/abs.txt disks.$kind/letters/a.txt" \
    "2 converted, 2 failed, 2 skipped: not documents" 1 \
    "disks.$kind/\.\./up.ow: its name climbs out"
  for said in "disks.$kind/letters/a.ow: a second member" "disks.$kind/ln: a symbolic link"; do
    grep -qF "$said" <<<"$out_err" || fail "$kind: nothing says '$said'"
  done
done
"${emulator[@]}" "$owconv" -o letter.expected.txt "$examples/letter.ow"
cmp -s out-7z/disks.7z/letters/a.txt letter.expected.txt ||
  fail "a member's output differs from the document converted alone"

# Links planted where members' outputs go, at a member's name or in the
# archive's own directory's place, are refused: nothing outside is
# written, and the other members are converted.
"$make_archive" planted.zip zip m.ow="$examples/letter.ow" n.ow="$examples/styles.ow"
mkdir -p out-link-file/planted.zip outside
ln -s "$dir/victim" out-link-file/planted.zip/m.txt
mkdir -p out-link-dir
ln -s "$dir/outside" out-link-dir/planted.zip
echo "not to be written" >victim
run -r -o out-link-file/ planted.zip
expect "a link at a member's name" out-link-file "planted.zip/n.txt" \
  "1 converted, 1 failed, 0 skipped: not documents" 1 "planted.zip/m.ow: .*m.txt: it is a symbolic link"
run -r -o out-link-dir/ planted.zip
expect "a link for the archive's directory" out-link-dir "" \
  "0 converted, 2 failed, 0 skipped: not documents" 1 "out-link-dir/planted.zip is a symbolic link"
[ "$(cat victim)" = "not to be written" ] || fail "planted links: the file outside was written"
[ -z "$(ls -A outside)" ] || fail "planted links: written outside: $(ls -A outside)"

# JSON's file names the member inside the archive as the run named it.
run -r -f json -o out-json/ disks.zip
grep -q '^{"file":"disks.zip/letters/a.ow",' out-json/disks.zip/letters/a.json ||
  fail "JSON's file for a member: $(head -c 60 out-json/disks.zip/letters/a.json)"

# An archive met in a tree; a gzip file that holds no archive is skipped.
mkdir -p tree/sub
cp disks.tar.gz tree/sub/
gzip -c "$examples/../README.md" >tree/readme.gz
run -r -o out-tree/ tree
expect "archive in a tree" out-tree "sub/disks.tar.gz/abs.txt sub/disks.tar.gz/letters/a.txt" \
  "2 converted, 2 failed, 3 skipped: not documents" 1 "climbs out"

# Encrypted members are skipped, with a message.
"$make_archive" locked.zip zip --encrypt secret.ow="$examples/letter.ow"
run -r -o out-locked/ locked.zip
expect "encrypted" out-locked "" "0 converted, 0 failed, 1 skipped: not documents" 0 \
  "locked.zip/secret.ow: encrypted"

# Nesting: an archive in an archive in an archive is two too many by
# default, and expanded with --max-depth 3.
"$make_archive" inner.zip zip deep.ow="$examples/letter.ow"
"$make_archive" middle.tar tar inner.zip=inner.zip mid.ow="$examples/styles.ow"
"$make_archive" outer.zip zip middle.tar=middle.tar
run -r -o out-nest2/ outer.zip
expect "depth 2" out-nest2 "outer.zip/middle.tar/mid.txt" \
  "1 converted, 0 failed, 1 skipped: not documents" 0 \
  "outer.zip/middle.tar/inner.zip: an archive nested more than 2 deep"
run -r --max-depth 3 -o out-nest3/ outer.zip
expect "depth 3" out-nest3 "outer.zip/middle.tar/inner.zip/deep.txt outer.zip/middle.tar/mid.txt" \
  "2 converted, 0 failed, 0 skipped: not documents" 0

# A bomb: 64 MiB of prose that packs to little. --max-output stops it
# within its allowance; nothing past it is read, nothing partial kept.
make_document big.ow $((64 << 20)) 1
"$make_archive" bomb.zip zip first.ow="$examples/letter.ow" big.ow=big.ow after.ow="$examples/styles.ow"
rm big.ow
run -r --max-output 1M -o out-bomb/ bomb.zip
expect "bomb" out-bomb "bomb.zip/first.txt" "1 converted, 2 failed, 0 skipped: not documents" 1 \
  "bomb.zip/big.ow: .*--max-output"
grep -qF "bomb.zip: unpacks to more than 1048576 bytes (--max-output); the rest of it is not read" \
  <<<"$out_err" || fail "bomb: the rest of the archive is not said to be left: [$out_err]"
[ "$(du -sk out-bomb | cut -f1)" -lt 2048 ] || fail "bomb: $(du -sk out-bomb) written"

# A member that declares a terabyte and holds a few bytes: the stream
# ends where the data does, and nothing is allocated for the declaration.
/usr/bin/python3 - huge.tar "$examples/letter.ow" <<'PY'
import sys, tarfile
info = tarfile.TarInfo("huge.ow")
info.size = 1 << 40
with open(sys.argv[1], "wb") as out:
    out.write(info.tobuf(tarfile.GNU_FORMAT))
    out.write(open(sys.argv[2], "rb").read())
PY
run -r -o out-huge/ huge.tar
[ "$out_rc" = 1 ] || fail "huge declared size: status $out_rc"
grep -q "huge.tar" <<<"$out_err" || fail "huge declared size: nothing said: [$out_err]"
[ -z "$(files_under out-huge)" ] || fail "huge declared size: kept $(files_under out-huge)"
finish
