#!/usr/bin/env bash
# The right-click fill of the mask grid in the real editor on an Xvfb display:
# a picture of two flat areas (red left, blue right), one sprite over their
# border with every cell transparent, a right click on a cell over the red,
# then G. Only the cells over the red become opaque, and the six files and
# the cartridge G writes equal what velmora-convert makes of the description
# G wrote, so G wrote one consistent state. VELMORA_BIN and
# VELMORA_CONVERT_BIN override the programs.
set -u
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$here/lib.sh"
e2e_begin_batch "$0" "$@"

dir=$tmp/fill
mkdir -p "$dir"
# Colours the machine shows exactly, so both areas stay flat after the pass.
convert -size 192x270 xc:'#f04020' -size 192x270 xc:'#2040f0' +append -alpha off -depth 8 \
  -type TrueColor "PNG24:$dir/pic.png"
row_none=$(printf '00%.0s' $(seq 16))
mask=""
for _ in $(seq 16); do mask+=$row_none; done
# Columns 0-7 of the sprite lie over the red, 8-15 over the blue.
printf '<sprites>\n\t<sprite x="184" y="100">\n\t\t<mask>%s</mask>\n\t</sprite>\n</sprites>\n' "$mask" >"$dir/pic.xml"

if velmora_start "$dir" pic.png; then
  velmora_click 932 212 3  # mask cell (2, 5)
  sleep 0.3
  velmora_shot "$dir/filled.png"
  # Drawn at once: the red cells opaque, the blue ones still violet.
  [ "$(pixel "$dir/filled.png" 903 135)" = "F04020" ] || e2e_fail "cell (0, 0) after the fill is $(pixel "$dir/filled.png" 903 135), expected F04020"
  [ "$(pixel "$dir/filled.png" 1015 375)" = "F04020" ] || e2e_fail "cell (7, 15) after the fill is $(pixel "$dir/filled.png" 1015 375), expected F04020"
  [ "$(pixel "$dir/filled.png" 1031 135)" = "8010FF" ] || e2e_fail "cell (8, 0) over the blue was filled"
  velmora_key g
  velmora_wait_log "- done" 20
  velmora_key Escape
  velmora_wait_exit 10
  [ "${VELMORA_STATUS:-}" = "0" ] || e2e_fail "editor exit status ${VELMORA_STATUS:-none}"
fi

# The written mask: every row "01" eight times, then "00" eight times.
row_red=$(printf '01%.0s' $(seq 8))$(printf '00%.0s' $(seq 8))
expected=""
for _ in $(seq 16); do expected+=$row_red; done
written=$(sed -n 's|.*<mask>\([0-9]*\)</mask>.*|\1|p' "$dir/pic.xml")
[ "$written" = "$expected" ] || e2e_fail "the mask G wrote is not the red half: $written"

# The batch program on the description G wrote.
mkdir -p "$dir/batch"
cp "$dir/pic.xml" "$dir/described.xml"
if (cd "$dir" && "$convert_bin" --quiet --sprites described.xml --output-dir batch pic.png >batch.log 2>&1); then
  for f in pic.asm pic.sc1 pic.sc2 pic.spr pic.xml pic.cpr; do
    cmp -s "$dir/$f" "$dir/batch/$f" || e2e_fail "$f differs from velmora-convert's: $(cmp "$dir/$f" "$dir/batch/$f" 2>&1 | head -1)"
  done
else
  e2e_fail "velmora-convert failed: $(head -3 "$dir/batch.log")"
fi

if [ "$E2E_FAILURES" -eq 0 ]; then
  echo "mask_fill: all checks passed"
  exit 0
fi
echo "mask_fill: $E2E_FAILURES check(s) failed"
exit 1
