#!/usr/bin/env bash
# On the machine: a program of the user's own, written from the export's
# documentation (tests/e2e/export_show.asm, assembled by pasmo), shows a
# picture with sprites from the bin exports alone, calling the display
# routine once a frame with 1.8 ms of its own work between the calls. It
# runs in the RAM of velmora-convert's --sna snapshot (the screens already
# at #8000 and #C000) in MAME's cpc6128p driver, and the screenshot must
# equal the preview apart from MAME's own differences (build/
# velmora_mame_check). With 3.2 ms of work, beyond the 2 ms the contract
# allows, the check must fail: the test sees a late call; so must it with
# the routine's saving of IX taken out (the program stops when IX changed).
#
# Usage: tests/e2e/mame_exports.sh
set -u
cd "$(dirname "$0")/../.."
# shellcheck source=tests/e2e/mame_lib.sh
source tests/e2e/mame_lib.sh

mame_begin mame_exports pasmo pasmo

cp examples/sample.png "$tmp/pic.png"
sprites_xml 3 >"$tmp/pic.xml"
if ! (cd "$tmp" && "$convert_bin" --quiet --sna --export bin --preview preview.png pic.png) >"$tmp/convert.log" 2>&1; then
  echo "mame_exports: FAIL: velmora-convert failed: $(tail -3 "$tmp/convert.log")"
  exit 1
fi

# name rounds expected-status [unsaved]: with "unsaved" the routine's PUSH IX
# and POP IX are made NOPs, and the program must see IX changed.
run_program() {
  local name=$1 rounds=$2 expected=$3 dir=$tmp/$1
  mkdir -p "$dir"
  cp "$tmp"/pic_*.bin "$dir/"
  if [ "${4:-}" = unsaved ]; then
    local size
    size=$(stat -c %s "$dir/pic_display.bin")
    printf '\0\0' | dd of="$dir/pic_display.bin" bs=1 seek=0 conv=notrunc 2>/dev/null
    printf '\0\0' | dd of="$dir/pic_display.bin" bs=1 seek=$((size - 3)) conv=notrunc 2>/dev/null
  fi
  sed "s/WORK/$rounds/" tests/e2e/export_show.asm >"$dir/show.asm"
  if ! (cd "$dir" && pasmo --bin show.asm show.bin) >"$dir/pasmo.log" 2>&1 || [ "$(stat -c %s "$dir/show.bin")" -ne 16384 ]; then
    echo "mame_exports: FAIL: $name: pasmo: $(tail -3 "$dir/pasmo.log")"
    fail=1
    return
  fi
  cp "$tmp/pic.sna" "$dir/show.sna"
  dd if="$dir/show.bin" of="$dir/show.sna" bs=1 seek=256 conv=notrunc 2>/dev/null
  mame_run "$dir" "$dir/mame.log" 30 "$root/tests/e2e/grab.lua" cpc6128p -snapshot show.sna
  local shot=$dir/snap/cpc6128p/0000.png status=0
  mame_shots "$dir" screenshot "$shot" || return
  "$check_bin" "$tmp/pic" "$tmp/preview.png" "$shot" >"$dir/check.log" || status=$?
  echo "== $name ($rounds rounds of work between the calls): check status $status, $(grep -E '^unexplained +[0-9]+' "$dir/check.log" | tr -s ' ')"
  if [ "$status" -ne "$expected" ]; then
    cat "$dir/check.log"
    echo "mame_exports: FAIL: $name: the check ended with $status, not $expected"
    cp "$shot" "$root/build/mame-exports-$name.png" 2>/dev/null
    fail=1
  fi
}

run_program within 257 0
run_program late 457 1
run_program ix-not-saved 257 1 unsaved

echo "mame_exports: $([ $fail -eq 0 ] && echo passed || echo FAILED)"
exit $fail
