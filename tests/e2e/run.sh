#!/usr/bin/env bash
# End-to-end checks of the real editor: build/velmora runs on an Xvfb display
# and is driven with xdotool as a user would (mouse on the picture, the bars
# and the mask grid, then the keys); the window is read back with ImageMagick
# and the files that G writes are checked. When ../shared/reference is there,
# its three cases are replayed and the outputs compared byte for byte.
# Helpers are in lib.sh. VELMORA_BIN and VELMORA_CONVERT_BIN override the
# programs (build/velmora, build/velmora-convert).
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$here/lib.sh"
# Re-run under a virtual X server of our own unless one is given.
e2e_on_display "xvfb-run xdotool xwininfo import convert compare" "$0" "$@"
e2e_begin

# Pixel checks of a screenshot: "X Y RRGGBB" lines from standard input.
expect_pixels() {
  local shot=$1 what=$2 x y want got
  while read -r x y want; do
    got=$(pixel "$shot" "$x" "$y")
    [ "$got" = "$want" ] || e2e_fail "$what: pixel ($x, $y) is $got, expected $want"
  done
}

# The preview of a screenshot brought back to picture size; fails unless
# every picture pixel is a 2 x 2 block of one colour.
preview_at_picture_size() {
  local shot=$1 out=$2
  convert "$shot" -crop 768x540+0+0 +repage "$out.full.png"
  convert "$out.full.png" -sample 384x270 "$out"
  convert "$out" -sample 768x540 "$out.again.png"
  local n
  n=$(differing_pixels "$out.full.png" "$out.again.png")
  [ "$n" = "0" ] || e2e_fail "$n preview pixels are not part of a uniform 2 x 2 block"
  rm -f "$out.full.png" "$out.again.png"
}

# --- a session on the sample picture ----------------------------------------
session_on_sample() {
  local dir=$tmp/sample
  mkdir -p "$dir"
  cp "$root/examples/sample.png" "$dir/pic.png"
  velmora_start "$dir" pic.png || return

  local geometry
  geometry=$(xwininfo -id "$VELMORA_WINDOW")
  grep -q 'xwininfo: Window id: .* "Velmora+ v4"' <<<"$geometry" || e2e_fail "window title: $geometry"
  grep -q 'Width: 1280$' <<<"$geometry" || e2e_fail "window width: $(grep Width <<<"$geometry")"
  grep -q 'Height: 541$' <<<"$geometry" || e2e_fail "window height: $(grep Height <<<"$geometry")"
  # No window manager runs here, so the window sits where it asked to be.
  if ! grep -q 'Absolute upper-left X: *30$' <<<"$geometry" || ! grep -q 'Absolute upper-left Y: *30$' <<<"$geometry"; then
    e2e_fail "window position: $(grep Absolute <<<"$geometry" | tr '\n' ' ')"
  fi
  grep -q 'Build - controls: .*Escape quit' "$VELMORA_OUT" || e2e_fail "the controls were not logged"

  # At start: dither bar 0.3 (153 grey points), the other two black, white
  # rules, column 1279 and the empty panel black.
  velmora_shot "$dir/start.png"
  expect_pixels "$dir/start.png" "start" <<'EOF'
768 0 777777
920 15 777777
921 15 000000
1278 30 000000
1279 10 000000
768 31 FFFFFF
1278 63 FFFFFF
768 40 000000
1000 80 000000
1278 95 FFFFFF
1000 200 000000
800 520 000000
EOF

  # A sprite centred on picture point (100, 60), dragged to (150, 100): its
  # box is drawn at twice its position, (284, 184) to (315, 215).
  velmora_click 200 120
  velmora_drag 202 122 300 200
  # Dither bar to 0.5, a mask cell (column 2, row 3) made transparent, and
  # the sprite boxes hidden and shown again.
  velmora_click 1024 10
  velmora_click 930 180
  velmora_key t
  sleep 0.3
  velmora_shot "$dir/boxes-off.png"
  velmora_key t
  sleep 0.3
  velmora_shot "$dir/edited.png"
  expect_pixels "$dir/edited.png" "after editing" <<'EOF'
1023 5 777777
1024 5 000000
284 184 00FF00
314 184 00FF00
284 214 00FF00
315 200 00FF00
284 215 00FF00
768 508 00FF00
799 520 00FF00
768 539 00FF00
930 180 8010FF
942 190 8010FF
941 191 000000
EOF
  # The mask editor shows the sprite's other cells in their colours, not violet.
  [ "$(pixel "$dir/edited.png" 903 135)" != "8010FF" ] || e2e_fail "opaque mask cell drawn violet"
  # Converted colours are multiples of 16, so pure green in the preview is a
  # box: 123 points with the boxes shown, none without.
  local n
  n=$(green_points "$dir/edited.png")
  [ "$n" = "123" ] || e2e_fail "$n green points in the preview with one sprite box, expected 123"
  n=$(green_points "$dir/boxes-off.png")
  [ "$n" = "0" ] || e2e_fail "$n green points in the preview with the boxes hidden"
  preview_at_picture_size "$dir/boxes-off.png" "$dir/preview.png"

  velmora_key g
  velmora_wait_log "- done" 20
  local f
  for f in piccpr.asm pic.asm pic.sc1 pic.sc2 pic.spr pic.xml pic.cpr; do
    [ -s "$dir/$f" ] || e2e_fail "G did not write $f"
  done
  for f in pic.sc1 pic.sc2; do
    [ "$(stat -c %s "$dir/$f" 2>/dev/null)" = "16384" ] || e2e_fail "$f is not 16384 bytes"
  done
  [ "$(stat -c %s "$dir/pic.spr" 2>/dev/null)" = "128" ] || e2e_fail "pic.spr is not one sprite of 128 bytes"
  grep -q '<sprite x="142" y="92">' "$dir/pic.xml" || e2e_fail "pic.xml does not name the sprite at (142, 92): $(head -c 300 "$dir/pic.xml")"
  [ "$(grep -c '<sprite ' "$dir/pic.xml")" = "1" ] || e2e_fail "pic.xml does not hold exactly one sprite"
  grep -q 'writing screens pic.sc1 & pic.sc2' "$VELMORA_OUT" || e2e_fail "no 'writing screens' line"
  grep -q 'incbin "pic.sc1"\|pic.sc1' "$dir/piccpr.asm" || e2e_fail "the build script does not name pic.sc1"

  # With velmora-convert at hand, the preview must be its picture for the
  # same sprites and sliders, pixel for pixel.
  local batch=${VELMORA_CONVERT_BIN:-$root/build/velmora-convert}
  if [ -x "$batch" ]; then
    mkdir -p "$dir/batch"
    if "$batch" --quiet --dither 0.5 --sprites "$dir/pic.xml" --output-dir "$dir/batch" \
        --preview "$dir/batch/result.png" "$dir/pic.png" >"$dir/batch.log" 2>&1; then
      n=$(differing_pixels "$dir/preview.png" "$dir/batch/result.png")
      [ "$n" = "0" ] || e2e_fail "preview differs from velmora-convert's picture in $n pixels"
      for f in pic.sc1 pic.sc2 pic.spr pic.xml; do
        cmp -s "$dir/$f" "$dir/batch/$f" || e2e_fail "$f differs from velmora-convert's"
      done
    else
      e2e_fail "velmora-convert failed: $(cat "$dir/batch.log")"
    fi
  fi

  # Escape ends the run: status 0 and the credits banner.
  velmora_key Escape
  velmora_wait_exit 10 || return
  [ "$VELMORA_STATUS" = "0" ] || e2e_fail "exit status $VELMORA_STATUS after Escape"
  grep -q 'library_v046 utility library' "$VELMORA_OUT" || e2e_fail "no credits banner after Escape"
  [ ! -s "$VELMORA_ERR" ] || e2e_fail "standard error not empty: $(head -5 "$VELMORA_ERR")"

  # The next start reads the sprite back: the box is there at once.
  velmora_start "$dir" pic.png || return
  velmora_shot "$dir/restart.png"
  expect_pixels "$dir/restart.png" "after a restart" <<'EOF'
284 184 00FF00
315 200 00FF00
768 508 00FF00
930 180 8010FF
EOF
  # A right click on the transparent cell fills it (and its area of one
  # colour) opaque again, converted and drawn at once.
  velmora_click 930 180 3
  sleep 0.3
  velmora_shot "$dir/filled.png"
  [ "$(pixel "$dir/filled.png" 930 180)" != "8010FF" ] || e2e_fail "a right click on a transparent cell did not fill it"
  velmora_key t

  # A second sprite, then keypad plus and minus move the strip highlight
  # between the two slots (x 768 and x 800).
  velmora_click 600 400
  sleep 0.3
  velmora_shot "$dir/second.png"
  [ "$(pixel "$dir/second.png" 800 520)" = "00FF00" ] || e2e_fail "the new sprite is not highlighted in the strip"
  # T was pressed once above: the boxes are hidden.
  [ "$(green_points "$dir/second.png")" = "0" ] || e2e_fail "sprite boxes drawn while hidden"
  velmora_key KP_Add
  sleep 0.3
  velmora_shot "$dir/plus.png"
  if [ "$(pixel "$dir/plus.png" 768 520)" != "00FF00" ] || [ "$(pixel "$dir/plus.png" 800 520)" = "00FF00" ]; then
    e2e_fail "keypad plus did not select the first sprite"
  fi
  velmora_key KP_Subtract
  sleep 0.3
  velmora_shot "$dir/minus.png"
  if [ "$(pixel "$dir/minus.png" 800 520)" != "00FF00" ] || [ "$(pixel "$dir/minus.png" 768 520)" = "00FF00" ]; then
    e2e_fail "keypad minus did not select the second sprite"
  fi
  # A right click on the first sprite (picture (150, 100)) selects it and
  # shows it at once.
  velmora_click 300 200 3
  sleep 0.3
  velmora_shot "$dir/selected.png"
  if [ "$(pixel "$dir/selected.png" 768 520)" != "00FF00" ] || [ "$(pixel "$dir/selected.png" 800 520)" = "00FF00" ]; then
    e2e_fail "a right click on the first sprite did not show it selected"
  fi

  # Escape quits without writing: the description still holds one sprite.
  cp "$dir/pic.xml" "$dir/pic.xml.before"
  velmora_key Escape
  velmora_wait_exit 10 || return
  [ "$VELMORA_STATUS" = "0" ] || e2e_fail "exit status $VELMORA_STATUS after the restart"
  cmp -s "$dir/pic.xml" "$dir/pic.xml.before" || e2e_fail "Escape changed pic.xml"
}

# --- the reference conversions ----------------------------------------------
# Each case is replayed as it was made: ref.png (and start.xml as ref.xml) in
# an empty folder, the case's clicks, then G. The six outputs must be equal
# byte for byte and the preview must be result.png at twice its size.
reference_case() {
  local name=$1 ref=$2
  shift 2
  local dir=$tmp/ref-$name
  mkdir -p "$dir"
  cp "$ref/ref.png" "$dir/ref.png"
  [ -f "$ref/$name/start.xml" ] && cp "$ref/$name/start.xml" "$dir/ref.xml"
  velmora_start "$dir" ref.png || return
  local click
  for click in "$@"; do
    # shellcheck disable=SC2086
    velmora_click $click
  done
  velmora_key t  # boxes off, so the preview is the picture alone
  sleep 0.5
  velmora_shot "$dir/shot.png"
  velmora_key g
  velmora_wait_log "- done" 20
  velmora_key Escape
  velmora_wait_exit 10
  [ "$VELMORA_STATUS" = "0" ] || e2e_fail "reference $name: exit status $VELMORA_STATUS"
  local f
  for f in refcpr.asm ref.asm ref.sc1 ref.sc2 ref.spr ref.xml; do
    same_output "$dir/$f" "$ref/$name/$f" || e2e_fail "reference $name: $f differs ($(cmp "$dir/$f" "$ref/$name/$f" 2>&1 | head -1))"
  done
  preview_at_picture_size "$dir/shot.png" "$dir/preview.png"
  local n
  n=$(differing_pixels "$dir/preview.png" "$ref/$name/result.png")
  [ "$n" = "0" ] || e2e_fail "reference $name: preview differs from result.png in $n pixels"
}

session_on_sample
reference=$root/../shared/reference
if [ -f "$reference/ref.png" ]; then
  reference_case sprites "$reference"
  reference_case sliders "$reference" "1024 10" "1024 40" "896 80"
  reference_case overlap "$reference"
else
  echo "e2e: no reference conversions at $reference, skipped"
fi

if [ "$E2E_FAILURES" -eq 0 ]; then
  echo "e2e: all checks passed"
  exit 0
fi
echo "e2e: $E2E_FAILURES check(s) failed"
exit 1
