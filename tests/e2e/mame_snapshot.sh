#!/usr/bin/env bash
# On the machine: starts the snapshot velmora-convert --sna writes in MAME's
# cpc6128p driver (and once in cpc464p), with no ROM and no cartridge, takes
# a screenshot after about 60 frames and checks every pixel against the
# preview of the same conversion with build/velmora_mame_check (MAME's own
# differences predicted from the six outputs, any other difference fails),
# as mame_cartridge.sh does for the cartridge.
#
# Usage: tests/e2e/mame_snapshot.sh
set -u
cd "$(dirname "$0")/../.."
# shellcheck source=tests/e2e/mame_lib.sh
source tests/e2e/mame_lib.sh

mame_begin mame_snapshot

# name driver picture sprites [options...]
run_case() {
  local name=$1 driver=$2 picture=$3 sprites=$4
  shift 4
  local dir=$tmp/$name
  mame_convert "$dir" "$picture" "$sprites" --sna "$@" || return
  mame_run "$dir" "$dir/mame.log" 30 "$root/tests/e2e/grab.lua" "$driver" -snapshot pic.sna
  local shot=$dir/snap/$driver/0000.png
  mame_shots "$dir" "screenshot" "$shot" || return
  echo "== $name in $driver ($sprites sprites${*:+, options $*})"
  local checked=0 mid=0
  "$check_bin" "$dir/pic" "$dir/preview.png" "$shot" >"$dir/check.log" && checked=1
  cat "$dir/check.log"
  # As on the cartridge, the quality pass shows no pen written mid-line.
  case " $* " in *" --quality "*) mid=$(sed -n 's/^pen written mid-line *\([0-9]*\) pixels$/\1/p' "$dir/check.log") ;; esac
  if [ $checked -eq 1 ] && [ "$mid" = 0 ]; then
    passed=$((passed + 1))
    return
  fi
  if [ $checked -eq 1 ]; then
    echo "mame_snapshot: FAIL: $name: ${mid:-an unknown number of} pixels show a pen written mid-line in quality mode"
  else
    echo "mame_snapshot: FAIL: $name: the screen differs from the preview beyond MAME's own differences"
  fi
  cp "$shot" "$root/build/mame-snapshot-$name.png" 2>/dev/null
  cp "$dir/preview.png" "$root/build/mame-snapshot-$name-preview.png" 2>/dev/null
  fail=1
}

run_case sample cpc6128p examples/sample.png 0
run_case sample-quality cpc6128p examples/sample.png 0 --quality
run_case sample-sprites cpc6128p examples/sample.png 3
run_case ladybird-sprites-quality cpc6128p tests/data/photos/ladybird.png 16 --quality
run_case storm-464 cpc464p tests/data/photos/storm.png 5

echo "mame_snapshot: $passed passed, $([ $fail -eq 0 ] && echo 0 || echo "some") failed"
exit $fail
