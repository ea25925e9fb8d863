# shellcheck shell=bash
# Helpers of the emulator tests (mame_cartridge.sh, mame_snapshot.sh,
# mame_slideshow.sh):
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
