#!/usr/bin/env bash
# End-to-end check of the detail mask in the real editor under Xvfb: D turns
# painting on (the preview shows the tint), a left drag paints, Q and G write
# pic-detail.png beside the picture; a restart reads it back (G writes the
# same bytes again) and velmora-convert on that folder writes the editor's
# files; Shift+D clears the mask, which G then saves black. Helpers are in
# lib.sh.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$here/lib.sh"
e2e_on_display "xvfb-run xdotool xwininfo import convert compare identify" "$0" "$@"
e2e_begin

dir=$tmp/detail
mkdir -p "$dir"
cp "$root/tests/data/faces/astronaut.png" "$dir/pic.png"
velmora_start "$dir" pic.png || exit 1
grep -q 'controls: D paint the detail mask' "$VELMORA_OUT" || e2e_fail "the controls do not name D"
velmora_shot "$dir/before.png"
velmora_key d
velmora_wait_log "detail painting on" 5 || e2e_fail "D did not turn painting on"
velmora_drag 300 140 380 160
velmora_shot "$dir/painted.png"
n=$(differing_pixels "$dir/before.png" "$dir/painted.png")
[ "$n" -gt 2000 ] || e2e_fail "painting changed only $n pixels of the window"
velmora_key q
velmora_wait_log "quality mode on" 5 || e2e_fail "Q did not turn quality mode on"
sleep 0.5
velmora_key g
velmora_wait_log "done" 20 || e2e_fail "G did not finish"
if [ -f "$dir/pic-detail.png" ]; then
  [ "$(identify -format '%wx%h %[channels]' "$dir/pic-detail.png")" = "384x270 gray" ] ||
    e2e_fail "pic-detail.png is $(identify -format '%wx%h %[channels]' "$dir/pic-detail.png")"
  [ "$(convert "$dir/pic-detail.png" -format '%[fx:maxima>0]' info:)" = "1" ] || e2e_fail "pic-detail.png is black"
  cp "$dir/pic-detail.png" "$dir/saved-detail.png"
else
  e2e_fail "G wrote no pic-detail.png"
fi
velmora_key Escape
velmora_wait_exit 10

velmora_start "$dir" pic.png || exit 1
velmora_wait_log "detail mask [pic-detail.png] read" 5 || e2e_fail "the restart did not read pic-detail.png"
velmora_key g
velmora_wait_log "done" 20 || e2e_fail "G after the restart did not finish"
cmp -s "$dir/pic-detail.png" "$dir/saved-detail.png" || e2e_fail "the mask read back was saved otherwise"
mkdir -p "$dir/editor"
for f in pic.asm piccpr.asm pic.sc1 pic.sc2 pic.spr pic.xml pic.cpr pic-detail.png; do cp "$dir/$f" "$dir/editor/"; done

# Shift+D clears the mask; G saves it black, so it stays cleared.
velmora_key d
velmora_wait_log "detail painting on" 5 || e2e_fail "D did not turn painting on after the restart"
xdotool keydown shift keydown d
sleep "$E2E_HOLD"
xdotool keyup d keyup shift
sleep "$E2E_HOLD"
velmora_wait_log "detail mask cleared" 5 || e2e_fail "Shift+D did not clear the mask"
sleep 0.5
velmora_key g
velmora_wait_log "done" 20
[ "$(convert "$dir/pic-detail.png" -format '%[fx:maxima]' info:)" = "0" ] || e2e_fail "the cleared mask was not saved black"
velmora_key Escape
velmora_wait_exit 10
[ "$VELMORA_STATUS" = "0" ] || e2e_fail "exit status $VELMORA_STATUS"

# The batch on the folder as the first restart found it writes its files.
mkdir -p "$dir/batch"
cp "$dir/pic.png" "$dir/batch/"
cp "$dir/editor/pic.xml" "$dir/editor/pic-detail.png" "$dir/batch/"
if (cd "$dir/batch" && "$root/build/velmora-convert" -q pic.png 2>"$dir/batch.err"); then
  for f in pic.asm piccpr.asm pic.sc1 pic.sc2 pic.spr pic.xml pic.cpr pic-detail.png; do
    cmp -s "$dir/editor/$f" "$dir/batch/$f" || e2e_fail "velmora-convert wrote another $f than the editor"
  done
else
  e2e_fail "velmora-convert failed: $(cat "$dir/batch.err")"
fi

if [ "$E2E_FAILURES" -eq 0 ]; then
  echo "e2e detail mask: all checks passed"
else
  echo "e2e detail mask: $E2E_FAILURES failure(s)"
  exit 1
fi
