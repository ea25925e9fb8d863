#!/usr/bin/env bash
# Whole-process time of velmora-convert on one picture (load, resize if
# needed, one pass, six files) against ImageMagick's 16-colour
# Floyd-Steinberg dither of the same picture, measured with hyperfine (or
# repeated runs when hyperfine is missing). Prints both medians (means
# without hyperfine) and their ratio; the goal is a ratio of at most 0.1.
#
#   bench/batch.sh [PICTURE.png]      (default examples/sample.png)
#   BUILD_DIR=build-x bench/batch.sh  (default build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
picture=${1:-$root/examples/sample.png}
batch=${VELMORA_CONVERT_BIN:-$root/${BUILD_DIR:-build}/velmora-convert}
# The real ImageMagick, not a wrapper script that may stand in for it on PATH.
magick=$(command -v convert-im6.q16 || command -v /usr/bin/convert || command -v convert || true)
runs=${RUNS:-30}

[ -x "$batch" ] || { echo "batch.sh: $batch is not built" >&2; exit 1; }
[ -n "$magick" ] || { echo "batch.sh: ImageMagick's convert is missing (tools/install-deps.sh)" >&2; exit 1; }
[ -f "$picture" ] || { echo "batch.sh: no picture $picture" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$picture" "$tmp/pic.png"
mkdir "$tmp/out"
velmora_cmd=("$batch" --quiet --output-dir "$tmp/out" "$tmp/pic.png")
magick_cmd=("$magick" "$tmp/pic.png" -dither FloydSteinberg -colors 16 "$tmp/magick.png")

# Both must work before they are timed.
"${velmora_cmd[@]}"
"${magick_cmd[@]}"

quote() { printf '%q ' "$@"; }

if command -v hyperfine >/dev/null; then
  hyperfine -N --warmup 3 --runs "$runs" --export-json "$tmp/times.json" \
    -n velmora-convert "$(quote "${velmora_cmd[@]}")" \
    -n imagemagick "$(quote "${magick_cmd[@]}")" >&2
  # Medians: one stray slow run on a shared machine moves a mean a lot.
  means=$(awk '/"median":/ { gsub(/[",]/, "", $2); printf "%s ", $2 }' "$tmp/times.json")
else
  echo "batch.sh: hyperfine missing, timing $runs runs of each with the shell's clock" >&2
  means=""
  for which in velmora magick; do
    start=$(date +%s.%N)
    for _ in $(seq 1 "$runs"); do
      if [ $which = velmora ]; then "${velmora_cmd[@]}"; else "${magick_cmd[@]}"; fi
    done
    end=$(date +%s.%N)
    means+="$(awk -v s="$start" -v e="$end" -v n="$runs" 'BEGIN { printf "%.6f", (e - s) / n }') "
  done
fi
read -r velmora_mean magick_mean <<<"$means"
awk -v v="$velmora_mean" -v m="$magick_mean" 'BEGIN {
  printf "velmora-convert %.1f ms, ImageMagick %.1f ms, ratio %.3f (goal <= 0.10)\n", v * 1000, m * 1000, v / m
}'
