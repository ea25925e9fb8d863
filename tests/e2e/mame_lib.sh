# shellcheck shell=bash disable=SC2034  # the globals mame_begin sets are read by the callers
# Helpers of the emulator tests (mame_cartridge.sh, mame_snapshot.sh,
# mame_two_frames.sh, mame_exports.sh, mame_slideshow.sh):
#   mame_begin NAME [TOOL HINT]
#                        the common start of a script called NAME (its prefix
#                        in messages): sets root, convert_bin, check_bin,
#                        mame_bin, fail=0, passed=0 and the scratch folder tmp
#                        (removed when the script ends); exits with a failure
#                        when a program, or the extra TOOL (HINT names it in
#                        the message), is missing
#   mame_convert DIR PICTURE SPRITES OPTIONS...
#                        copies PICTURE to DIR/pic.png with a description of
#                        SPRITES sprites (none for 0) and runs velmora-convert
#                        there with OPTIONS and --preview preview.png; on
#                        failure says so and returns 1 (setting fail=1)
#   mame_shots DIR WHAT SHOT...
#                        returns 0 when every SHOT was written; else says MAME
#                        wrote no WHAT and returns 1 (setting fail=1)
#   sprites_xml N        a sprite description of N sprites, round and square
#                        masks, spread over the picture, on standard output
#   mame_run DIR LOG SECONDS SCRIPT ARGS...
#                        runs MAME in DIR (its own home, configuration and
#                        snapshot folders there) with ARGS (driver and media),
#                        no video or sound, unthrottled, for at most SECONDS of
#                        emulated time, the Lua SCRIPT started with it; output
#                        to LOG. Its status is not looked at: MAME sometimes
#                        crashes after writing its snapshots, which are what
#                        counts.

sprites_xml() {
  local n=$1 k x y mask
  local round="" square=""
  for ((r = 0; r < 16; r++)); do
    for ((c = 0; c < 16; c++)); do
      square+="01"
      if (( (2 * c - 15) * (2 * c - 15) + (2 * r - 15) * (2 * r - 15) < 256 )); then round+="01"; else round+="00"; fi
    done
  done
  echo "<sprites>"
  for ((k = 0; k < n; k++)); do
    x=$((16 + (k % 8) * 44)); y=$((20 + (k / 8) * 120 + (k % 3) * 30))
    if ((k % 2 == 0)); then mask=$round; else mask=$square; fi
    printf '\t<sprite x="%d" y="%d">\n\t\t<mask>%s</mask>\n\t</sprite>\n' "$x" "$y" "$mask"
  done
  echo "</sprites>"
}

mame_run() {
  local dir=$1 log=$2 seconds=$3 script=$4
  shift 4
  local mame_bin
  mame_bin=$(command -v mame || echo /usr/games/mame)
  { (cd "$dir" && HOME="$dir" exec timeout 120 "$mame_bin" "$@" -video none \
    -sound none -nothrottle -seconds_to_run "$seconds" -autoboot_script "$script" \
    -snapshot_directory snap -cfg_directory cfg -nvram_directory nvram -skip_gameinfo) \
    >"$log" 2>&1; } 2>/dev/null
}

# Sets the caller's globals; the EXIT trap set here holds for the whole script.
mame_begin() {
  mame_script=$1
  local extra=${2-} hint=${3-} bin
  root=$(pwd)
  convert_bin=$root/build/velmora-convert
  check_bin=$root/build/velmora_mame_check
  mame_bin=$(command -v mame || echo /usr/games/mame)
  fail=0
  passed=0
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  local bins=("$convert_bin" "$check_bin" "$mame_bin")
  [ -n "$extra" ] && bins+=("$(command -v "$extra")")
  for bin in "${bins[@]}"; do
    if [ ! -x "$bin" ]; then
      if [ -n "$extra" ]; then
        echo "$mame_script: FAIL: ${bin:-$hint} is missing (make build; tools/install-deps.sh)"
      else
        echo "$mame_script: FAIL: $bin is missing (make build; tools/install-deps.sh installs mame)"
      fi
      exit 1
    fi
  done
}

mame_convert() {
  local dir=$1 picture=$2 sprites=$3
  shift 3
  mkdir -p "$dir"
  cp "$picture" "$dir/pic.png"
  [ "$sprites" -gt 0 ] && sprites_xml "$sprites" >"$dir/pic.xml"
  if ! (cd "$dir" && "$convert_bin" --quiet "$@" --preview preview.png pic.png) >"$dir/convert.log" 2>&1; then
    echo "$mame_script: FAIL: $(basename "$dir"): velmora-convert failed: $(tail -3 "$dir/convert.log")"
    fail=1
    return 1
  fi
}

mame_shots() {
  local dir=$1 what=$2 shot
  shift 2
  for shot in "$@"; do
    if [ ! -s "$shot" ]; then
      echo "$mame_script: FAIL: $(basename "$dir"): MAME wrote no $what: $(tail -3 "$dir/mame.log")"
      fail=1
      return 1
    fi
  done
}
