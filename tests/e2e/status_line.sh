#!/usr/bin/env bash
# The status line in the real editor under Xvfb: the text area below the mask
# grid shows text, and its pixels change with Q, with H, with a bar click,
# with G, D and F (and with nothing else: the area stays as it was while
# idle). Then a run
# with no font (VELMORA_FONT naming no file) warns, leaves the area black,
# still converts and writes the files the batch writes. With STATUS_SHOTS=DIR
# the screenshots of the text area are kept in DIR. Helpers are in lib.sh.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$here/lib.sh"
e2e_begin_batch "$0" "$@"
shots=${STATUS_SHOTS:-$tmp/shots}
mkdir -p "$shots"

# The text area: x 768..1279, y 386..505.
area() {  # area NAME: screenshot, cut to the text area, kept as $shots/NAME.png
  velmora_shot "$tmp/full.png"
  convert "$tmp/full.png" -crop 512x120+768+386 +repage "$shots/$1.png"
}
lit() {  # lit NAME: pixels of the area that are not black
  convert "$shots/$1.png" -fill white +opaque black -colorspace gray -format '%[fx:round(mean*w*h)]' info:
}
changed() {  # changed A B WHAT
  local n
  n=$(differing_pixels "$shots/$1.png" "$shots/$2.png")
  [ "${n:-0}" -gt 0 ] || e2e_fail "$3 did not change the status line"
}
settle() {  # the figures of the last pass are shown once the editor is idle
  local before=$1 _
  for _ in $(seq 1 100); do
    [ "$(grep -c 'figures: PSNR' "$VELMORA_OUT")" -gt "$before" ] && break
    sleep 0.1
  done
  sleep 0.3
}

dir=$tmp/font
mkdir -p "$dir"
cp "$root/examples/sample.png" "$dir/pic.png"
if velmora_start "$dir" pic.png; then
  grep -q 'no font for the status line' "$VELMORA_OUT" && e2e_fail "the font was not found: $(grep 'no font' "$VELMORA_OUT")"
  settle 0
  area idle
  [ "$(lit idle)" -gt 500 ] || e2e_fail "the status line shows no text ($(lit idle) lit pixels)"
  sleep 0.5
  area idle-again
  [ "$(differing_pixels "$shots/idle.png" "$shots/idle-again.png")" = "0" ] || e2e_fail "the status line changed while idle"
  velmora_key q
  settle 1
  area quality
  changed idle quality "Q"
  velmora_key h
  sleep 0.5
  area heat
  changed quality heat "H"
  velmora_key h
  sleep 0.3
  velmora_click 1100 12  # dither 0.6484375
  settle 2
  area bar
  changed quality bar "a click on the dithering bar"
  velmora_key g
  velmora_wait_log "- done" 20
  sleep 0.3
  area written
  changed bar written "G"
  velmora_key d  # painting the detail mask
  sleep 0.3
  area detail
  changed written detail "D"
  velmora_key d
  velmora_key f  # two frames
  settle 3
  area frames
  changed written frames "F"
  velmora_key Escape
  velmora_wait_exit 10
  [ "${VELMORA_STATUS:-}" = "0" ] || e2e_fail "exit status ${VELMORA_STATUS:-none}"
fi

# No font at all: a WARN, no text, and G still writes what the batch writes.
dir=$tmp/nofont
mkdir -p "$dir" "$tmp/batch"
cp "$root/examples/sample.png" "$dir/pic.png"
cp "$root/examples/sample.png" "$tmp/batch/pic.png"
export VELMORA_FONT=$tmp/no-such-font.ttf
if velmora_start "$dir" pic.png; then
  grep -q ') L1771 - Build - no font for the status line (VELMORA_FONT names no readable file' "$VELMORA_OUT" ||
    e2e_fail "no WARN about the missing font: $(grep -i font "$VELMORA_OUT")"
  velmora_wait_log "figures: PSNR" 10
  sleep 0.3
  area nofont
  [ "$(lit nofont)" = "0" ] || e2e_fail "text drawn without a font"
  velmora_key g
  velmora_wait_log "- done" 20
  velmora_key Escape
  velmora_wait_exit 10
  [ "${VELMORA_STATUS:-}" = "0" ] || e2e_fail "exit status without a font ${VELMORA_STATUS:-none}"
fi
unset VELMORA_FONT
(cd "$tmp/batch" && "$convert_bin" --quiet pic.png) || e2e_fail "velmora-convert failed"
for f in piccpr.asm pic.asm pic.sc1 pic.sc2 pic.spr pic.xml pic.cpr; do
  cmp -s "$dir/$f" "$tmp/batch/$f" || e2e_fail "without a font $f is not what the batch writes"
done

if [ "$E2E_FAILURES" -eq 0 ]; then
  echo "e2e status line: all checks passed"
  exit 0
fi
echo "e2e status line: $E2E_FAILURES check(s) failed"
exit 1
