#!/usr/bin/env bash
# velmora-convert against the real editor: the same picture with sprites is
# converted once in the editor on an Xvfb display (the three bars clicked to
# non-default values, then G) and once by velmora-convert with the same
# values; the six files and the cartridge must be equal byte for byte, and the figures the
# editor logs at G must be those the batch program prints.
# Where ../shared/reference is at hand, its three cases are also made by
# velmora-convert alone and compared byte for byte.
# VELMORA_BIN and VELMORA_CONVERT_BIN override the programs.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

# shellcheck source=lib.sh
source "$here/lib.sh"
# Re-run under a virtual X server of our own unless one is given.
e2e_on_display "xvfb-run xdotool import convert compare" "$0" "$@"
convert_bin=${VELMORA_CONVERT_BIN:-$root/build/velmora-convert}
for bin in "$VELMORA_BIN" "$convert_bin"; do
  [ -x "$bin" ] || { echo "FAIL: $bin is not built"; exit 1; }
done
tmp=$(mktemp -d)
trap 'velmora_stop; rm -rf "$tmp"' EXIT

# Three sprites in two groups: a round one, and an overlapping pair in which
# the second has a hole, so groups, priority and masks all count.
mask() {  # mask KIND: 256 cells as "00"/"01", row by row
  local kind=$1 row column dx dy cells=""
  for row in $(seq 0 15); do
    for column in $(seq 0 15); do
      dx=$((2 * column - 15)); dy=$((2 * row - 15))
      case $kind in
        round) [ $((dx * dx + dy * dy)) -lt 256 ] && cells+="01" || cells+="00" ;;
        holed) [ $((dx * dx + dy * dy)) -lt 36 ] && cells+="00" || cells+="01" ;;
      esac
    done
  done
  printf '%s' "$cells"
}
sprites=$(printf '<sprites>\n\t<sprite x="286" y="40">\n\t\t<mask>%s</mask>\n\t</sprite>\n\t<sprite x="70" y="120">\n\t\t<mask>%s</mask>\n\t</sprite>\n\t<sprite x="80" y="128">\n\t\t<mask>%s</mask>\n\t</sprite>\n</sprites>\n' \
  "$(mask round)" "$(mask holed)" "$(mask round)")

for side in editor batch; do
  mkdir -p "$tmp/$side"
  cp "$root/examples/sample.png" "$tmp/$side/pic.png"
  printf '%s' "$sprites" >"$tmp/$side/pic.xml"
done

# The editor: dither 0.5, sharpen 0.5, contrast 0.25 on the bars, then G.
if velmora_start "$tmp/editor" pic.png; then
  velmora_click 1024 10
  velmora_click 1024 40
  velmora_click 896 80
  sleep 0.3
  velmora_key g
  velmora_wait_log "- done" 20
  velmora_key Escape
  velmora_wait_exit 10
  [ "${VELMORA_STATUS:-}" = "0" ] || e2e_fail "editor exit status ${VELMORA_STATUS:-none}"
fi
grep -q 'sprite' "$tmp/editor/pic.xml" || e2e_fail "the editor's description has no sprite"

# The batch program, on its own copy, with the same values.
(cd "$tmp/batch" && "$convert_bin" --dither 0.5 --sharpen=0.5 --contrast 0.25 pic.png \
  >convert.out 2>convert.err)
status=$?
[ $status -eq 0 ] || e2e_fail "velmora-convert exit status $status: $(head -5 "$tmp/batch/convert.err")"

for f in piccpr.asm pic.asm pic.sc1 pic.sc2 pic.spr pic.xml pic.cpr; do
  if [ ! -s "$tmp/editor/$f" ]; then
    e2e_fail "the editor did not write $f"
  elif ! cmp -s "$tmp/editor/$f" "$tmp/batch/$f"; then
    e2e_fail "$f differs: $(cmp "$tmp/editor/$f" "$tmp/batch/$f" 2>&1 | head -1)"
  fi
done
[ "$(stat -c %s "$tmp/editor/pic.spr" 2>/dev/null)" = "384" ] || e2e_fail "pic.spr does not hold three sprites"

# Figures: "PSNR x dB, mean dE2000 y" in the editor's INFO line at G and in
# the batch program's line for the picture.
editor_figures=$(grep -o 'L1480 - Build - PSNR .*' "$tmp/editor/velmora.out" | sed 's/^L1480 - Build - //')
batch_figures=$(grep -o '^pic.png: [0-9]* colours, PSNR .*' "$tmp/batch/convert.out" | sed 's/^.*colours, //')
[ -n "$editor_figures" ] || e2e_fail "the editor logged no quality figures at G"
[ -n "$batch_figures" ] || e2e_fail "velmora-convert printed no figures: $(tail -3 "$tmp/batch/convert.out")"
[ "$editor_figures" = "$batch_figures" ] || e2e_fail "figures differ: editor '$editor_figures', batch '$batch_figures'"

editor_failures=$E2E_FAILURES
passed=0
failed=0
if [ "$editor_failures" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi

# The reference conversions, when they are at hand: each case made by the
# batch program alone (its sliders as options, start.xml beside the picture)
# must give the case's six files and its result.png as the preview.
reference=$root/../shared/reference
if [ -f "$reference/ref.png" ]; then
  for case in sprites:"" sliders:"--dither 0.5 --sharpen 0.5 --contrast 0.25" overlap:""; do
    name=${case%%:*}
    options=${case#*:}
    before=$E2E_FAILURES
    dir=$tmp/ref-$name
    mkdir -p "$dir"
    cp "$reference/ref.png" "$dir/ref.png"
    [ -f "$reference/$name/start.xml" ] && cp "$reference/$name/start.xml" "$dir/ref.xml"
    # shellcheck disable=SC2086
    if (cd "$dir" && "$convert_bin" --quiet $options --preview result.png ref.png 2>convert.err); then
      for f in refcpr.asm ref.asm ref.sc1 ref.sc2 ref.spr ref.xml; do
        same_output "$dir/$f" "$reference/$name/$f" ||
          e2e_fail "reference $name: $f differs ($(cmp "$dir/$f" "$reference/$name/$f" 2>&1 | head -1))"
      done
      n=$(compare -metric AE "$dir/result.png" "$reference/$name/result.png" null: 2>&1 | cut -d' ' -f1)
      [ "$n" = "0" ] || e2e_fail "reference $name: the preview differs from result.png in $n pixels"
    else
      e2e_fail "reference $name: velmora-convert failed: $(head -3 "$dir/convert.err")"
    fi
    if [ "$E2E_FAILURES" -eq "$before" ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  done
else
  echo "batch_vs_editor: no reference conversions at $reference, skipped"
fi

echo "batch_vs_editor: $passed passed, $failed failed"
[ "$E2E_FAILURES" -eq 0 ]
