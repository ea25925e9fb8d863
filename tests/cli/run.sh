#!/usr/bin/env bash
# Command-line behaviour of the real program: usage text, exit statuses and
# the refusal of pictures it cannot use, all before any window opens.
set -u
cd "$(dirname "$0")/../.."
bin=build/velmora
fail=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

expect_usage() {
  local out status
  out=$("$bin" "$@" 2>/dev/null); status=$?
  if [ $status -ne 1 ] || ! grep -q '^fullscreen colors expansion + hardware sprite usage for additionnal details$' <<<"$out"; then
    echo "FAIL: velmora $* gave status $status and: $out"; fail=1
  fi
  if ! grep -q 'Velmora+ v4' <<<"$(head -1 <<<"$out")"; then
    echo "FAIL: velmora $*: first usage line does not credit Velmora+ v4"; fail=1
  fi
}

expect_usage
expect_usage -H
expect_usage -x pic.png
expect_usage - pic.png
expect_usage -i a.png b.png
expect_usage pic.png -d

# -i takes the next argument whatever it looks like: "-u" is the picture path,
# which does not exist, so the file table ends the run with status 1.
err=$("$bin" -i -u 2>&1 >/dev/null); status=$?
if [ $status -ne 1 ] || ! grep -q 'failed to open file \[-u\] with mode \[rb\]' <<<"$err"; then
  echo "FAIL: velmora -i -u gave status $status: $err"; fail=1
fi

# Not a PNG: the PNG reader's message and status 7.
echo "hello" > "$tmp/text.png"
err=$("$bin" "$tmp/text.png" 2>&1 >/dev/null); status=$?
if [ $status -ne 7 ] || ! grep -q 'This file is not a PNG picture' <<<"$err"; then
  echo "FAIL: text file gave status $status: $err"; fail=1
fi

# A damaged PNG (its data cut short): libpng's message and status 7, in the
# editor and in the batch converter alike.
size=$(stat -c %s examples/sample.png)
head -c $((size / 2)) examples/sample.png > "$tmp/cut.png"
for prog in "$bin" build/velmora-convert; do
  err=$("$prog" "$tmp/cut.png" 2>&1 >/dev/null); status=$?
  if [ $status -ne 7 ] || ! grep -q 'L2040 - PNGRead - PngLib error: ' <<<"$err"; then
    echo "FAIL: $prog on a cut PNG gave status $status: $err"; fail=1
  fi
done

# An output path too long for the file table is refused before the window opens.
long="$tmp/$(printf 'a%.0s' $(seq 1 240)).png"
cp examples/sample.png "$long"
err=$("$bin" "$long" 2>&1 >/dev/null); status=$?
if [ $status -ne 1 ] || ! grep -q 'is too long' <<<"$err"; then
  echo "FAIL: long path gave status $status: $err"; fail=1
fi

# A cartridge that cannot be written (a file size limit between the six files
# and the cartridge): status 1 and an ERROR naming it; the six files are
# written and the previous cartridge is left as it was.
convert_bin=build/velmora-convert
mkdir -p "$tmp/cart"
cp examples/sample.png "$tmp/cart/pic.png"
echo "previous cartridge" > "$tmp/cart/pic.cpr"
err=$(cd "$tmp/cart" && trap '' XFSZ && ulimit -f 58 && "$OLDPWD/$convert_bin" pic.png 2>&1 >/dev/null); status=$?
if [ $status -ne 1 ] || ! grep -q 'cannot write .*pic.cpr.*(File too large)' <<<"$err" \
    || ! grep -q '\[pic.cpr\] was not replaced' <<<"$err"; then
  echo "FAIL: unwritable cartridge gave status $status: $err"; fail=1
fi
[ "$(cat "$tmp/cart/pic.cpr")" = "previous cartridge" ] || { echo "FAIL: the previous cartridge was replaced"; fail=1; }
for f in piccpr.asm pic.asm pic.sc1 pic.sc2 pic.spr pic.xml; do
  [ -e "$tmp/cart/$f" ] || { echo "FAIL: $f not written before the cartridge failed"; fail=1; }
done
[ "$(stat -c %s "$tmp/cart/pic.sc1")" = "16384" ] || { echo "FAIL: pic.sc1 is not whole"; fail=1; }
[ "$(ls -A "$tmp/cart" | grep -c tmp)" = "0" ] || { echo "FAIL: a staging file was left: $(ls -A "$tmp/cart")"; fail=1; }

# Photographs whose every line holds 16 colours: the six files and the
# cartridge of the default pass, byte for byte (SHA-256 of known-good files).
mkdir -p "$tmp/golden"
cp tests/data/photos/ladybird.png tests/data/photos/freshflower.png "$tmp/golden/"
(cd "$tmp/golden" && "$OLDPWD/$convert_bin" --quiet ladybird.png freshflower.png >/dev/null 2>&1) \
  || { echo "FAIL: the golden photographs did not convert"; fail=1; }
golden=$(cd "$tmp/golden" && sha256sum -c 2>&1 <<'SUMS'
85d8961f0446572eb337644c5f3339b59f393f7a5624cdae84443704dd4839af  ladybird.asm
0127866619460ab2ce2e31bed0c135929f0a312b87b9f171c34d2c100b60c472  ladybirdcpr.asm
19466aaeca8be6e64dd43fd64498d729f4ceabb4b37bc5c69cf357bce41cce3c  ladybird.sc1
66270f2f0ad399840ee0540a07d91a25ba27cd4e3b5383e351f95fb8f204fa4e  ladybird.sc2
e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855  ladybird.spr
90f02c521c1b09667b51975675ee7c07acbe6de363ff01c9845ebc5498c88bed  ladybird.xml
23ea478377006bfaa530d716bd162542d016b2fa8750382125e453a50a0f7296  ladybird.cpr
d7bde84ebe4f8dd84da709a23926bceb084ef3ba8fe86d616cd4e4c7188c9eee  freshflower.asm
10faf54f3363bc5a2e45707eb434d712c09ff30ada3186069ef1027baa1cf2ef  freshflowercpr.asm
ca5a388f2247c75c1c804bfa9a9c51ac479a09da684f851669e62572b9cde91b  freshflower.sc1
a1add1eb8207a8157dd139f41ee1f75ddc82e5bcfd00480064c574751deae2c0  freshflower.sc2
e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855  freshflower.spr
90f02c521c1b09667b51975675ee7c07acbe6de363ff01c9845ebc5498c88bed  freshflower.xml
cbea13eed5a7376a375ab12821da7609035360c2d151c5c9805bd85b6b7197a7  freshflower.cpr
SUMS
) || { echo "FAIL: sixteen-colour photographs changed bytes: $(grep -v ': OK' <<<"$golden")"; fail=1; }

# The same --auto-sprites command twice in one folder: the second run reads
# the first's description, places its marked sprites afresh and writes the
# same seven files.
mkdir -p "$tmp/rerun"
cp tests/data/photos/ladybird.png "$tmp/rerun/pic.png"
for run in 1 2; do
  (cd "$tmp/rerun" && "$OLDPWD/$convert_bin" --quiet --auto-sprites 4 pic.png >/dev/null 2>&1) \
    || { echo "FAIL: --auto-sprites run $run failed"; fail=1; }
  mkdir -p "$tmp/rerun/$run"
  cp "$tmp/rerun"/pic*.* "$tmp/rerun/$run/"
done
[ "$(grep -c ' auto="1"' "$tmp/rerun/1/pic.xml")" -gt 0 ] || { echo "FAIL: no marked sprite in pic.xml"; fail=1; }
diff -r "$tmp/rerun/1" "$tmp/rerun/2" >/dev/null || { echo "FAIL: a second --auto-sprites run wrote other files"; fail=1; }

[ $fail -eq 0 ] && echo "cli: all checks passed"
exit $fail
