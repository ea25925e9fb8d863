#!/usr/bin/env bash
# velmora-convert against the real editor: the same picture with sprites is
# converted once in the editor on an Xvfb display (the three bars clicked to
# non-default values, then G) and once by velmora-convert with the same
# values; the six files must be equal byte for byte, and the figures the
# editor logs at G must be those the batch program prints.
# VELMORA_BIN and VELMORA_CONVERT_BIN override the programs.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

if [ -z "${VELMORA_E2E_DISPLAY_READY:-}" ]; then
  for tool in xvfb-run xdotool import convert; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (tools/install-deps.sh installs it)"; exit 1; }
  done
  VELMORA_E2E_DISPLAY_READY=1 exec xvfb-run -a -s "-screen 0 1400x700x24" bash "$0" "$@"
fi

# shellcheck source=lib.sh
source "$here/lib.sh"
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

for f in piccpr.asm pic.asm pic.sc1 pic.sc2 pic.spr pic.xml; do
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

if [ "$E2E_FAILURES" -eq 0 ]; then
  echo "batch_vs_editor: 1 passed, 0 failed"
  exit 0
fi
echo "batch_vs_editor: 0 passed, 1 failed ($E2E_FAILURES check(s))"
exit 1
