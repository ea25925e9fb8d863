#!/usr/bin/env bash
# Settings that last, in the real editor under Xvfb: a description without
# settings (as written before they were kept) loads its sprites; the three
# bars clicked and Q pressed, G; a restart on the same folder and G at once
# writes the same seven files; velmora-convert on that description, without
# options, writes them too. Helpers are in lib.sh.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$here/lib.sh"
e2e_begin_batch "$0" "$@"
outputs="piccpr.asm pic.asm pic.sc1 pic.sc2 pic.spr pic.xml pic.cpr"

full=$(printf '01%.0s' $(seq 1 256))
dir=$tmp/editor
mkdir -p "$dir"
cp "$root/examples/sample.png" "$dir/pic.png"
printf '<sprites>\n\t<sprite x="286" y="40">\n\t\t<mask>%s</mask>\n\t</sprite>\n\t<sprite x="70" y="120">\n\t\t<mask>%s</mask>\n\t</sprite>\n</sprites>\n' \
  "$full" "$full" >"$dir/pic.xml"

# G after bar clicks and Q; the pass of Q is done when its figures come.
if velmora_start "$dir" pic.png; then
  velmora_wait_log "figures: PSNR" 10
  velmora_click 1100 12    # dither 0.6484375
  velmora_click 1000 44    # sharpen 0.453125
  velmora_click 900 70     # contrast 0.2578125
  velmora_key q
  velmora_wait_log "quality mode on" 10
  for _ in $(seq 1 100); do
    [ "$(grep -c 'figures: PSNR' "$VELMORA_OUT")" -ge 2 ] && break
    sleep 0.1
  done
  velmora_key g
  velmora_wait_log "- done" 20
  velmora_key Escape
  velmora_wait_exit 10
  [ "${VELMORA_STATUS:-}" = "0" ] || e2e_fail "editor exit status ${VELMORA_STATUS:-none}"
fi
[ "$(stat -c %s "$dir/pic.spr" 2>/dev/null)" = "256" ] || e2e_fail "the two sprites of the old description were not loaded"
grep -q '<settings dither="0.6484375" sharpen="0.453125" contrast="0.2578125" quality="on" frames="1"' "$dir/pic.xml" ||
  e2e_fail "the settings are not in pic.xml: $(grep settings "$dir/pic.xml")"
mkdir -p "$tmp/first"
for f in $outputs; do cp "$dir/$f" "$tmp/first/$f" 2>/dev/null || e2e_fail "G wrote no $f"; done

# Restart and G at once: the stored settings, the same files.
if velmora_start "$dir" pic.png; then
  velmora_wait_log "figures: PSNR" 10
  velmora_key g
  velmora_wait_log "- done" 20
  velmora_key Escape
  velmora_wait_exit 10
  [ "${VELMORA_STATUS:-}" = "0" ] || e2e_fail "restarted editor exit status ${VELMORA_STATUS:-none}"
fi
for f in $outputs; do
  cmp -s "$dir/$f" "$tmp/first/$f" || e2e_fail "after a restart $f differs: $(cmp "$dir/$f" "$tmp/first/$f" 2>&1 | head -1)"
done

# The batch on the editor's description, without options.
mkdir -p "$tmp/batch"
cp "$root/examples/sample.png" "$tmp/batch/pic.png"
cp "$tmp/first/pic.xml" "$tmp/batch/pic.xml"
(cd "$tmp/batch" && "$convert_bin" --quiet pic.png 2>convert.err) || e2e_fail "velmora-convert failed: $(head -3 "$tmp/batch/convert.err")"
for f in $outputs; do
  cmp -s "$tmp/batch/$f" "$tmp/first/$f" || e2e_fail "the batch's $f differs from the editor's"
done

if [ "$E2E_FAILURES" -eq 0 ]; then
  echo "e2e settings: all checks passed"
  exit 0
fi
echo "e2e settings: $E2E_FAILURES check(s) failed"
exit 1
