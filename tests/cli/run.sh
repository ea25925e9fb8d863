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

[ $fail -eq 0 ] && echo "cli: all checks passed"
exit $fail
