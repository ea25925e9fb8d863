#!/usr/bin/env bash
# On the machine: slideshow cartridges in MAME's gx4000 driver. A Lua
# script (slideshow.lua) presses joystick 0's button and takes a screenshot
# every few frames; every
# screenshot must be all black (a picture being copied in) or one of the
# pictures exactly, as build/velmora_mame_check sees it against that
# picture's own files and preview (velmora_mame_check --show; a screenshot
# may hold the top of one frame and the bottom of the next). Three pictures
# (one with sprites) must come in the order p0, p1, p2, p0: one change per
# press (a press held for two seconds is one), after the last the first; with
# --seconds 1 and no press the same. Ten pictures (31 banks) with --seconds 1
# must all come, in order, and the first again. Last, a list too long for 32
# banks is refused with nothing written.
#
# Usage: tests/e2e/mame_slideshow.sh
set -u
cd "$(dirname "$0")/../.."
# shellcheck source=tests/e2e/mame_lib.sh
source tests/e2e/mame_lib.sh

mame_begin mame_slideshow convert "convert (ImageMagick)"

# The pictures the screenshots of a run in DIR show (pictures p0, p1, ...
# there), in order, a change at a time ("p0 p1 p2 p0"), and how many shots
# were black or held two frames; a shot with a row neither black nor a
# picture, or more than two runs of rows, prints "unexplained" instead.
shown_order() {
  local dir=$1 count=$2 order="" last="" shot runs name black=0 mixed=0 bad="" k
  local pictures=()
  for ((k = 0; k < count; k++)); do pictures+=("$dir/p$k" "$dir/p$k-preview.png"); done
  for shot in "$dir"/snap/gx4000/*.png; do
    if ! runs=$("$check_bin" --show "${pictures[@]}" "$shot"); then
      bad="$bad $(basename "$shot"): $runs;"
      cp "$shot" "$root/build/mame-slideshow-$(basename "$dir")-$(basename "$shot")" 2>/dev/null
      continue
    fi
    [ "$runs" = "black 2-269" ] && black=$((black + 1))
    case "$runs" in *,*) mixed=$((mixed + 1)) ;; esac
    for name in $(echo "$runs" | sed 's/ [0-9]*-[0-9]*,\{0,1\}//g'); do
      [ "$name" = black ] && continue
      [ "$name" != "$last" ] && order="$order $name"
      last=$name
    done
  done
  if [ -n "$bad" ]; then
    echo "unexplained:$bad"
  else
    echo "${order# } ($black black, $mixed with two frames)"
  fi
}

# name plan "expected order" options... -- pictures...: the pictures become
# p0.png, p1.png, ... (the second one with 5 sprites).
run_show() {
  local name=$1 plan=$2 expected=$3
  shift 3
  local options=() k=0 picture
  while [ "$1" != "--" ]; do options+=("$1"); shift; done
  shift
  local dir=$tmp/$name
  mkdir -p "$dir"
  local names=()
  for picture in "$@"; do
    cp "$picture" "$dir/p$k.png"
    names+=("p$k.png")
    k=$((k + 1))
  done
  sprites_xml 5 >"$dir/p1.xml"
  if ! (cd "$dir" && "$convert_bin" --quiet --slideshow show.cpr "${options[@]}" --preview %s-preview.png \
      "${names[@]}") >"$dir/convert.log" 2>&1; then
    echo "mame_slideshow: FAIL: $name: velmora-convert failed: $(tail -3 "$dir/convert.log")"
    fail=1
    return
  fi
  VELMORA_PLAN=$plan mame_run "$dir" "$dir/mame.log" 60 "$root/tests/e2e/slideshow.lua" gx4000 -cart show.cpr
  local order
  order=$(shown_order "$dir" $k)
  echo "== $name (${#names[@]} pictures, $(($(stat -c %s "$dir/show.cpr") / 1024)) KB${options[*]:+, ${options[*]}}): $order"
  if [ "${order%% (*}" != "$expected" ]; then
    echo "mame_slideshow: FAIL: $name: the pictures came as '${order%% (*}', not '$expected'"
    fail=1
  fi
}

shots() {
  local f plan=""
  for ((f = $1; f <= $2; f += $3)); do plan="$plan shot@$f"; done
  echo "$plan"
}

three=(examples/sample.png tests/data/photos/ladybird.png tests/data/photos/storm.png)
# Presses at frames 80, 150 (held for 100 frames) and 280.
run_show presses "$(shots 20 330 3) press@80-82 press@150-250 press@280-282" "p0 p1 p2 p0" -- "${three[@]}"
# No press: a change a second.
run_show seconds "$(shots 20 260 3)" "p0 p1 p2 p0" --seconds 1 -- "${three[@]}"
# Ten pictures, the most 32 banks hold: the last one's banks are 28 to 30.
ten=()
for photo in aqua coldripple colorfulcups eveningglow fallenleaf freshflower ladybird path storm twowings; do
  ten+=("tests/data/photos/$photo.png")
done
run_show ten "$(shots 20 700 7)" "p0 p1 p2 p3 p4 p5 p6 p7 p8 p9 p0" --seconds 1 -- "${ten[@]}"

# Eleven pictures do not fit 32 banks: refused, naming how many fit, and
# nothing written.
dir=$tmp/too-many
mkdir -p "$dir"
pictures=()
for k in $(seq 1 11); do cp examples/sample.png "$dir/p$k.png"; pictures+=("p$k.png"); done
before=$(ls "$dir" | sort)
(cd "$dir" && "$convert_bin" --slideshow show.cpr "${pictures[@]}") >"$dir/../too-many.out" 2>"$dir/../too-many.err"
status=$?
after=$(ls "$dir" | sort)
if [ $status -ne 1 ] || ! grep -q "it holds at most 10" "$dir/../too-many.err" || [ "$before" != "$after" ]; then
  echo "mame_slideshow: FAIL: 11 pictures: status $status, '$(head -1 "$dir/../too-many.err")', files $( [ "$before" = "$after" ] && echo unchanged || echo written)"
  fail=1
else
  echo "== 11 pictures refused: $(head -1 "$dir/../too-many.err")"
fi

echo "mame_slideshow: $([ $fail -eq 0 ] && echo passed || echo FAILED)"
exit $fail
