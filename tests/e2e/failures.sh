#!/usr/bin/env bash
# End-to-end checks of the editor's failure paths: a G that fails goes back
# to editing with the sprites kept, SIGINT and SIGTERM end the run as Escape
# does, and without a display the run ends at once with status 1.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$here/lib.sh"
# Re-run under a virtual X server of our own unless one is given.
e2e_on_display "xvfb-run xdotool xwininfo import convert" "$0" "$@"
e2e_begin
outputs="piccpr.asm pic.asm pic.sc1 pic.sc2 pic.spr pic.xml"

# A directory that cannot be removed stands where pic.sc1 goes: G logs the
# ERROR, writes nothing, and the editor goes on; once it is gone, G writes
# all six files with the sprite placed before the failure.
failed_g_then_g() {
  local dir=$tmp/failed-g f
  mkdir -p "$dir/pic.sc1"
  touch "$dir/pic.sc1/keep"
  cp "$root/examples/sample.png" "$dir/pic.png"
  velmora_start "$dir" pic.png || return
  velmora_click 200 120  # a sprite at picture point (92, 52)
  velmora_key g
  velmora_wait_err "G failed" || return
  grep -q "cannot replace \[pic.sc1\]: a directory stands there" "$VELMORA_ERR" ||
    e2e_fail "the failed G did not say why: $(cat "$VELMORA_ERR")"
  sleep 0.5
  kill -0 "$VELMORA_PID" 2>/dev/null || { e2e_fail "the editor ended after a failed G"; return; }
  for f in $outputs; do
    [ "$f" = pic.sc1 ] && continue
    [ ! -e "$dir/$f" ] || e2e_fail "the failed G left $f"
  done
  [ -z "$(find "$dir" -name '*.tmp')" ] || e2e_fail "staging files left: $(find "$dir" -name '*.tmp')"
  rm -r "$dir/pic.sc1"
  velmora_key g
  velmora_wait_log "- done" 20 || return
  for f in $outputs; do
    [ -f "$dir/$f" ] || e2e_fail "the second G did not write $f"
  done
  grep -q '<sprite x="92" y="52">' "$dir/pic.xml" ||
    e2e_fail "the sprite placed before the failed G is not in pic.xml: $(head -c 200 "$dir/pic.xml")"
  velmora_key Escape
  velmora_wait_exit 10 || return
  [ "$VELMORA_STATUS" = "0" ] || e2e_fail "exit status $VELMORA_STATUS after Escape"
}

# SIGINT and SIGTERM: the loop ends as with Escape (banner, nothing written),
# status 128 + the signal.
signal_ends_the_run() {
  local name=$1 number=$2 dir=$tmp/signal-$1 f
  mkdir -p "$dir"
  cp "$root/examples/sample.png" "$dir/pic.png"
  velmora_start "$dir" pic.png || return
  velmora_click 200 120
  kill -s "$name" "$VELMORA_PID"
  velmora_wait_exit 10 || return
  [ "$VELMORA_STATUS" = "$((128 + number))" ] ||
    e2e_fail "$name: exit status $VELMORA_STATUS, expected $((128 + number))"
  grep -q 'library_v046 utility library' "$VELMORA_OUT" || e2e_fail "$name: no banner"
  for f in $outputs; do
    [ ! -e "$dir/$f" ] || e2e_fail "$name: $f was written"
  done
}

# No display: an ERROR and status 1 at once instead of a run with no window.
no_display() {
  local dir=$tmp/no-display status
  mkdir -p "$dir"
  cp "$root/examples/sample.png" "$dir/pic.png"
  (cd "$dir" && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout -s KILL 30 \
    "$VELMORA_BIN" pic.png >out.txt 2>err.txt)
  status=$?
  [ "$status" = "1" ] || e2e_fail "without a display: status $status, expected 1"
  # SDL either falls back to a driver that shows nothing (the editor says so)
  # or fails to start at all.
  grep -q "L1758 - Build - no display\|^SDL_Init error" "$dir/err.txt" ||
    e2e_fail "without a display: no ERROR: $(cat "$dir/err.txt")"
}

failed_g_then_g
signal_ends_the_run TERM 15
signal_ends_the_run INT 2
no_display

if [ "$E2E_FAILURES" -eq 0 ]; then
  echo "e2e failures: all checks passed"
  exit 0
fi
echo "e2e failures: $E2E_FAILURES check(s) failed"
exit 1
