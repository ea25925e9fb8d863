#!/usr/bin/env bash
# On the machine, two frames: boots the cartridge of `velmora-convert
# --frames 2` in MAME's gx4000 driver, takes two consecutive snapshots after
# about 60 frames and checks that, row by row, one shows frame A and the
# other frame B, each pixel equal to that frame as its files show it or
# different for one of MAME's own reasons (build/velmora_mame_check
# --two-frames), and that the preview is the mean of the two frames. No
# pixel may be unexplained, and none may show a pen written mid-line.
#
# Usage: tests/e2e/mame_two_frames.sh [more velmora-convert options...]
set -u
cd "$(dirname "$0")/../.."
# shellcheck source=tests/e2e/mame_lib.sh
source tests/e2e/mame_lib.sh

mame_begin mame_two_frames

# name picture sprites [options...]
run_case() {
  local name=$1 picture=$2 sprites=$3
  shift 3
  local dir=$tmp/$name
  mame_convert "$dir" "$picture" "$sprites" --frames 2 "$@" || return
  mame_run "$dir" "$dir/mame.log" 30 "$root/tests/e2e/grab_two.lua" gx4000 -cart pic.cpr
  local first=$dir/snap/gx4000/0000.png second=$dir/snap/gx4000/0001.png
  mame_shots "$dir" "two snapshots" "$first" "$second" || return
  echo "== $name ($sprites sprites in its description, --frames 2${*:+ $*})"
  local checked=0
  "$check_bin" --two-frames "$dir/pic" "$dir/preview.png" "$first" "$second" >"$dir/check.log" && checked=1
  cat "$dir/check.log"
  local mid
  mid=$(sed -n 's/^pen written mid-line *\([0-9]*\) pixels$/\1/p' "$dir/check.log" | sort -u)
  if [ $checked -eq 1 ] && [ "$mid" = 0 ]; then
    passed=$((passed + 1))
    return
  fi
  if [ $checked -eq 1 ]; then
    echo "mame_two_frames: FAIL: $name: pixels show a pen written mid-line"
  else
    echo "mame_two_frames: FAIL: $name: the snapshots differ from the two frames beyond MAME's own differences"
  fi
  cp "$first" "$root/build/mame2-$name-snapshot1.png" 2>/dev/null
  cp "$second" "$root/build/mame2-$name-snapshot2.png" 2>/dev/null
  cp "$dir/preview.png" "$root/build/mame2-$name-preview.png" 2>/dev/null
  fail=1
}

run_case sample-sprites examples/sample.png 3 "$@"
run_case ladybird-sprites tests/data/photos/ladybird.png 16 "$@"
run_case storm-unbounded tests/data/photos/storm.png 0 --flicker off "$@"

# The check sees a wrong pair: frame A's files against the snapshots of
# another conversion must fail.
if [ -s "$tmp/storm-unbounded/snap/gx4000/0001.png" ] && [ -s "$tmp/sample-sprites/preview.png" ]; then
  if "$check_bin" --two-frames "$tmp/sample-sprites/pic" "$tmp/sample-sprites/preview.png" \
      "$tmp/storm-unbounded/snap/gx4000/0000.png" "$tmp/storm-unbounded/snap/gx4000/0001.png" >"$tmp/negative.log"; then
    echo "mame_two_frames: FAIL: the snapshots of another picture passed"
    fail=1
  else
    echo "== the snapshots of another conversion are refused"
  fi
fi

echo "mame_two_frames: $passed passed, $([ $fail -eq 0 ] && echo 0 || echo "some") failed"
exit $fail
