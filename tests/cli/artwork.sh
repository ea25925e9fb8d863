#!/usr/bin/env bash
# The artwork pictures of tests/data/artwork: made again by their script into
# a scratch folder, every pixel must equal the committed picture (so the
# script and the pictures stay one), then all are converted by
# velmora-convert with the default and the quality pass and the figures
# printed side by side (the table of docs/artwork.md). The floors on those
# figures are checked by the unit tests (tests/convert/artwork_test.cpp).
# VELMORA_CONVERT_BIN overrides the converter.
set -u
cd "$(dirname "$0")/../.." || exit 1
convert_bin=${VELMORA_CONVERT_BIN:-build/velmora-convert}
[ -x "$convert_bin" ] || { echo "FAIL: $convert_bin is not built"; exit 1; }
command -v convert >/dev/null || { echo "FAIL: ImageMagick is missing (tools/install-deps.sh installs it)"; exit 1; }
fail=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if ! bash tests/data/artwork/make_artwork.sh "$tmp/made" >"$tmp/make.log" 2>&1; then
  echo "FAIL: make_artwork.sh: $(tail -3 "$tmp/make.log")"; fail=1
fi
for picture in tests/data/artwork/*.png; do
  name=$(basename "$picture")
  if [ ! -f "$tmp/made/$name" ]; then
    echo "FAIL: make_artwork.sh does not make $name"; fail=1; continue
  fi
  n=$(compare -metric AE "$picture" "$tmp/made/$name" null: 2>&1 | cut -d' ' -f1)
  [ "$n" = "0" ] || { echo "FAIL: $name made again differs in $n pixels"; fail=1; }
done
for made in "$tmp"/made/*.png; do
  [ -f "tests/data/artwork/$(basename "$made")" ] || { echo "FAIL: $(basename "$made") is made but not committed"; fail=1; }
done

# Figures of both passes: "NAME.png: N colours, PSNR X dB, mean dE2000 Y".
figures() {
  local dir=$1
  shift
  mkdir -p "$dir"
  "$convert_bin" "$@" --output-dir "$dir" tests/data/artwork/*.png 2>"$dir.err" |
    sed -n 's|^\[[0-9]*/[0-9]*\] tests/data/artwork/\([^:]*\)\.png: [0-9]* colours, PSNR \([^ ]*\) dB, mean dE2000 \(.*\)$|\1 \2 \3|p' |
    sort
}
figures "$tmp/default" >"$tmp/default.txt"
figures "$tmp/quality" --quality >"$tmp/quality.txt"
pictures=(tests/data/artwork/*.png)
count=${#pictures[@]}
for side in default quality; do
  [ "$(wc -l <"$tmp/$side.txt")" -eq "$count" ] || { echo "FAIL: $side pass: figures of $(wc -l <"$tmp/$side.txt") of $count pictures: $(head -3 "$tmp/$side.err")"; fail=1; }
done
printf '%-16s %18s %18s\n' picture "default dB / dE" "quality dB / dE"
join "$tmp/default.txt" "$tmp/quality.txt" | while read -r name p1 e1 p2 e2; do
  printf '%-16s %10s / %5s %10s / %5s\n' "$name" "$p1" "$e1" "$p2" "$e2"
done

if [ $fail -eq 0 ]; then echo "artwork: all checks passed"; else echo "artwork: checks failed"; fi
exit $fail
