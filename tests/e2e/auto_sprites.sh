#!/usr/bin/env bash
# End-to-end check of keys A and H in the real editor under Xvfb: A places
# sprites (their boxes appear), H turns the preview into the colour error heat
# map with the boxes still drawn and a second H gives the picture back, the
# figures are logged once the editor is idle, and G writes the placed sprites.
# velmora-convert --auto-sprites 16 on the same picture must write the same
# description. Helpers are in lib.sh.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$here/lib.sh"
# Re-run under a virtual X server of our own unless one is given.
e2e_on_display "xvfb-run xdotool xwininfo import convert compare" "$0" "$@"
e2e_begin

crop_preview() {
  convert "$1" -crop 768x540+0+0 +repage "$2"
}

dir=$tmp/auto
mkdir -p "$dir"
cp "$root/tests/data/photos/coldripple.png" "$dir/pic.png"
velmora_start "$dir" pic.png || exit 1
grep -q 'controls: .* A place sprites automatically' "$VELMORA_OUT" || e2e_fail "the controls do not name A"
grep -q 'controls: .* H colour error heat map' "$VELMORA_OUT" || e2e_fail "the controls do not name H"
velmora_wait_log "figures: PSNR" 10
velmora_shot "$dir/start.png"
[ "$(green_points "$dir/start.png")" = "0" ] || e2e_fail "sprite boxes before A"

velmora_key a
velmora_wait_log "auto sprites: " 30
placed=$(sed -n 's/.*auto sprites: \([0-9]*\) placed.*/\1/p' "$VELMORA_OUT" | head -1)
[ "${placed:-0}" -gt 0 ] || e2e_fail "A placed no sprite: $(grep 'auto sprites' "$VELMORA_OUT")"
# The figures of the new pass follow once the editor is idle again.
for _ in $(seq 1 50); do
  [ "$(grep -c 'figures: PSNR' "$VELMORA_OUT")" -ge 2 ] && break
  sleep 0.1
done
[ "$(grep -c 'figures: PSNR' "$VELMORA_OUT")" -ge 2 ] || e2e_fail "no figures logged after A"
velmora_shot "$dir/placed.png"
boxes=$(green_points "$dir/placed.png")
# Each box is 123 points unless boxes touch or leave the preview.
[ "$boxes" -ge $((100 * placed)) ] || e2e_fail "$boxes green points for $placed placed sprites"
crop_preview "$dir/placed.png" "$dir/placed-preview.png"

velmora_key h
sleep 0.5
velmora_shot "$dir/heat.png"
crop_preview "$dir/heat.png" "$dir/heat-preview.png"
n=$(differing_pixels "$dir/placed-preview.png" "$dir/heat-preview.png")
[ "$n" -gt 200000 ] || e2e_fail "H changed only $n preview pixels"
[ "$(green_points "$dir/heat.png")" = "$boxes" ] || e2e_fail "the heat map hides sprite boxes"

velmora_key h
sleep 0.5
velmora_shot "$dir/again.png"
crop_preview "$dir/again.png" "$dir/again-preview.png"
n=$(differing_pixels "$dir/placed-preview.png" "$dir/again-preview.png")
[ "$n" = "0" ] || e2e_fail "a second H left $n preview pixels changed"

velmora_key g
velmora_wait_log "- done" 20
written=$(grep -c '<sprite ' "$dir/pic.xml" 2>/dev/null)
[ "$written" = "$placed" ] || e2e_fail "pic.xml holds $written sprites, A placed $placed"
[ "$(stat -c %s "$dir/pic.spr" 2>/dev/null)" = "$((128 * placed))" ] || e2e_fail "pic.spr does not hold $placed sprites"
velmora_key Escape
velmora_wait_exit 10
[ "$VELMORA_STATUS" = "0" ] || e2e_fail "exit status $VELMORA_STATUS"
[ ! -s "$VELMORA_ERR" ] || e2e_fail "standard error not empty: $(head -5 "$VELMORA_ERR")"

# The batch converter places the same sprites for the same picture.
batch=${VELMORA_CONVERT_BIN:-$root/build/velmora-convert}
if [ -x "$batch" ]; then
  mkdir -p "$dir/batch" "$dir/clean"
  cp "$root/tests/data/photos/coldripple.png" "$dir/clean/pic.png"
  if "$batch" --quiet --auto-sprites 16 --output-dir "$dir/batch" "$dir/clean/pic.png" >"$dir/batch.log" 2>&1; then
    cmp -s "$dir/pic.xml" "$dir/batch/pic.xml" || e2e_fail "velmora-convert --auto-sprites 16 placed other sprites than A"
    for f in pic.sc1 pic.sc2 pic.spr; do
      cmp -s "$dir/$f" "$dir/batch/$f" || e2e_fail "$f differs from velmora-convert's"
    done
  else
    e2e_fail "velmora-convert failed: $(cat "$dir/batch.log")"
  fi
fi

if [ "$E2E_FAILURES" -eq 0 ]; then
  echo "e2e auto sprites: all checks passed"
  exit 0
fi
echo "e2e auto sprites: $E2E_FAILURES check(s) failed"
exit 1
