#!/usr/bin/env bash
# A folder of photo-like pictures, as a build chain converts it: one
# velmora-convert process over all of them (its default, one picture per core)
# against ImageMagick's `convert PIC -dither FloydSteinberg -colors 16 OUT.png`
# over the same pictures on as many processes as there are cores. Prints the
# best of RUNS runs of each and their ratio; the goal is at most 0.25.
#
# The pictures are the test photographs (384 x 270), each rolled by a
# different offset and every other one mirrored, so that no two are alike.
#
#   bench/batch_folder.sh [COUNT]      (default 200 pictures)
#   RUNS=5 JOBS=8 bench/batch_folder.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-200}
runs=${RUNS:-3}
cores=$(nproc)
jobs=${JOBS:-$cores}
batch=${VELMORA_CONVERT_BIN:-$root/${BUILD_DIR:-build}/velmora-convert}
magick=$(command -v convert-im6.q16 || command -v /usr/bin/convert || command -v convert || true)
[ -x "$batch" ] || { echo "batch_folder.sh: $batch is not built" >&2; exit 1; }
[ -n "$magick" ] || { echo "batch_folder.sh: ImageMagick's convert is missing" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/pics" "$tmp/out" "$tmp/magick"
photos=("$root"/tests/data/photos/*.png)
for i in $(seq 0 $((count - 1))); do
  src=${photos[$((i % ${#photos[@]}))]}
  flop=""
  [ $((i / ${#photos[@]} % 2)) -eq 1 ] && flop="-flop"
  printf '%s\n' "$src +$(((i * 37) % 384))+$(((i * 13) % 270)) $flop $tmp/pics/p$(printf %03d "$i").png"
done | xargs -P "$cores" -L 1 sh -c '"$0" "$1" -roll "$2" $3 "$4" 2>/dev/null || "$0" "$1" -roll "$2" "$3"' "$magick"

velmora_run() { "$batch" --quiet --jobs "$jobs" --output-dir "$tmp/out" "$tmp"/pics/*.png; }
magick_run() {
  (cd "$tmp/pics" && ls ./*.png | xargs -P "$cores" -I{} "$magick" {} -dither FloydSteinberg -colors 16 "$tmp/magick/{}")
}
best() {
  local fn=$1 best="" t0 t1 t
  for _ in $(seq 1 "$runs"); do
    t0=$(date +%s.%N); $fn; t1=$(date +%s.%N)
    t=$(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}')
    best=$(awk -v a="${best:-$t}" -v b="$t" 'BEGIN {print (b < a ? b : a)}')
  done
  echo "$best"
}
velmora_run  # both must work before they are timed
magick_run
v=$(best velmora_run)
m=$(best magick_run)
awk -v v="$v" -v m="$m" -v n="$count" -v c="$cores" -v j="$jobs" 'BEGIN {
  printf "%d pictures: velmora-convert (one process, %d jobs) %.2f s, ImageMagick on %d processes %.2f s, ratio %.3f (goal <= 0.25)\n", n, j, v, c, m, v / m
}'
