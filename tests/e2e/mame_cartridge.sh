#!/usr/bin/env bash
# On the machine: boots the cartridge velmora-convert writes in MAME's gx4000
# driver (no ROM needed), takes a snapshot after about 60 frames and checks
# every pixel against the preview of the same conversion. The differences
# that are MAME's own (line 136's first character, sprites one line higher,
# pens written while a line is shown) are predicted exactly from the outputs
# by build/velmora_mame_check; any other difference fails.
#
# Usage: tests/e2e/mame_cartridge.sh [velmora-convert options...]
# The options are passed to every conversion (e.g. --quality or
# --auto-sprites 16), so the check can be run in any mode of the converter.
# With --quality no pixel may show a pen written mid-line.
set -u
cd "$(dirname "$0")/../.."
quality=0
for option in "$@"; do [ "$option" = --quality ] && quality=1; done
# shellcheck source=tests/e2e/mame_lib.sh
source tests/e2e/mame_lib.sh

mame_begin mame_cartridge

# name picture sprites
run_case() {
  local name=$1 picture=$2 sprites=$3
  shift 3
  local dir=$tmp/$name
  mame_convert "$dir" "$picture" "$sprites" "$@" || return
  mame_run "$dir" "$dir/mame.log" 30 "$root/tests/e2e/grab.lua" gx4000 -cart pic.cpr
  local snapshot=$dir/snap/gx4000/0000.png
  mame_shots "$dir" "snapshot" "$snapshot" || return
  echo "== $name ($sprites sprites in its description${*:+, options $*})"
  local checked=0 mid=0
  "$check_bin" "$dir/pic" "$dir/preview.png" "$snapshot" >"$dir/check.log" && checked=1
  cat "$dir/check.log"
  # The quality pass changes no pen while a line shows it: not one pixel of
  # that class, whatever the phase of the writes.
  [ $quality -eq 1 ] && mid=$(sed -n 's/^pen written mid-line *\([0-9]*\) pixels$/\1/p' "$dir/check.log")
  if [ $checked -eq 1 ] && [ "$mid" = 0 ]; then
    passed=$((passed + 1))
    return
  fi
  if [ $checked -eq 1 ]; then
    echo "mame_cartridge: FAIL: $name: ${mid:-an unknown number of} pixels show a pen written mid-line in quality mode"
  else
    echo "mame_cartridge: FAIL: $name: the snapshot differs from the preview beyond MAME's own differences"
  fi
  cp "$snapshot" "$root/build/mame-$name-snapshot.png" 2>/dev/null
  cp "$dir/preview.png" "$root/build/mame-$name-preview.png" 2>/dev/null
  fail=1
}

run_case sample examples/sample.png 0 "$@"
run_case sample-sprites examples/sample.png 3 "$@"
run_case ladybird-sprites tests/data/photos/ladybird.png 16 "$@"
run_case storm tests/data/photos/storm.png 0 "$@"

# The check sees a wrong picture: the snapshot of the sprite case against
# the conversion without sprites must fail.
if [ -s "$tmp/sample-sprites/snap/gx4000/0000.png" ] && [ -s "$tmp/sample/preview.png" ]; then
  if "$check_bin" "$tmp/sample/pic" "$tmp/sample/preview.png" "$tmp/sample-sprites/snap/gx4000/0000.png" \
      >"$tmp/negative.log"; then
    echo "mame_cartridge: FAIL: a snapshot with sprites passed as the picture without them"
    fail=1
  else
    echo "== a snapshot of another conversion is refused: $(grep -E '^unexplained +[0-9]+ pixels' "$tmp/negative.log" | tr -s ' ')"
  fi
fi

echo "mame_cartridge: $passed passed, $([ $fail -eq 0 ] && echo 0 || echo "some") failed"
exit $fail
