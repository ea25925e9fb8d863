#!/usr/bin/env bash
# End-to-end check of the editor's keys taken from the event queue: keys
# tapped while a turn is busy (key A's placement, held here by the test
# pause) are each acted on afterwards, in order, as the rules of the keys
# say: O steps the dithering once, G writes the outputs, Escape ends the run.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$here/lib.sh"
# Re-run under a virtual X server of our own unless one is given.
e2e_on_display "xvfb-run xdotool xwininfo import convert" "$0" "$@"
e2e_begin

tapped_during_a_long_turn() {
  local dir=$tmp/tapped f
  mkdir -p "$dir"
  cp "$root/tests/data/photos/storm.png" "$dir/pic.png"
  export VELMORA_TEST_PAUSE="auto-sprites:$dir/go"
  velmora_start "$dir" pic.png || return
  unset VELMORA_TEST_PAUSE
  velmora_key a
  velmora_wait_err "paused at auto-sprites" || return
  # Quick taps, all while the turn of A goes on.
  E2E_HOLD=0.03
  velmora_key o
  velmora_key g
  velmora_key Escape
  E2E_HOLD=0.1
  touch "$dir/go"
  velmora_wait_exit 30 || return
  [ "$VELMORA_STATUS" = 0 ] || e2e_fail "status $VELMORA_STATUS after the taps: $(tail -3 "$VELMORA_ERR")"
  grep -q -- "- done" "$VELMORA_OUT" || { e2e_fail "G tapped during A was lost"; return; }
  for f in piccpr.asm pic.asm pic.sc1 pic.sc2 pic.spr pic.xml pic.cpr; do
    [ -s "$dir/$f" ] || e2e_fail "G wrote no $f"
  done
  # O came before G: one step down from 0.3; the sprites A placed are in.
  grep -qE 'dither="0\.(2|20000+[0-9]?|19999+[0-9]?)"' "$dir/pic.xml" || e2e_fail "O tapped during A did not step once: $(grep settings "$dir/pic.xml")"
  grep -q '<sprite ' "$dir/pic.xml" || e2e_fail "G did not write the sprites A placed"
}

tapped_during_a_long_turn

if [ "$E2E_FAILURES" -eq 0 ]; then
  echo "e2e queued keys: all checks passed"
  exit 0
fi
echo "e2e queued keys: $E2E_FAILURES check(s) failed"
exit 1
