# shellcheck shell=bash disable=SC2034  # VELMORA_* globals are read by the callers
# Helpers for driving the real editor on an X display (Xvfb) with xdotool and
# reading its window back with ImageMagick. Sourced by tests/e2e/run.sh and by
# any other end-to-end script; needs xdotool, x11-utils, imagemagick.
#
# The editor polls its input once per turn, so every key and button is held
# for E2E_HOLD seconds (default 0.1) and followed by the same pause.
#
# Usage:
#   e2e_on_display "TOOL ..." "$0" "$@"
#                                   re-run the calling script under an Xvfb display of its own
#                                   (once every TOOL is found), unless it already runs on one
#   e2e_begin                       fail unless $VELMORA_BIN is built; make the scratch folder $tmp,
#                                   removed (with the program stopped) when the script ends
#   e2e_begin_batch "$0" "$@"       e2e_on_display with xdotool and ImageMagick, then e2e_begin;
#                                   also fail unless velmora-convert ($VELMORA_CONVERT_BIN, set
#                                   as convert_bin) is built
#   e2e_fail "text"                 record a failure (E2E_FAILURES counts them)
#   velmora_start DIR PICTURE       start $VELMORA_BIN in DIR on PICTURE (relative to DIR),
#                                   wait for its window and its first drawing
#   velmora_click X Y [BUTTON]      press and release a mouse button (1 left, 3 right)
#                                   at window coordinates
#   velmora_drag X0 Y0 X1 Y1        left button down at (X0, Y0), moved in steps, up at (X1, Y1)
#   velmora_key NAME                press and release an X key (Escape, g, t, KP_Add, ...)
#   velmora_wait_log TEXT [SECONDS] wait until the program's standard output holds TEXT
#   velmora_wait_err TEXT [SECONDS] the same on its standard error (where ERROR lines go)
#   velmora_wait_exit [SECONDS]     wait for the program to end; its status is in VELMORA_STATUS
#   velmora_shot FILE               screenshot of the window content (1280 x 541)
#   pixel FILE X Y                  colour of one pixel as RRGGBB in hexadecimal
#   differing_pixels A B            number of pixels in which two pictures of one size differ
#   green_points FILE               points of pure green (the sprite box colour) in the preview region
#   velmora_stop                    kill the program if it still runs (for traps)

E2E_HOLD=${E2E_HOLD:-0.1}
E2E_FAILURES=${E2E_FAILURES:-0}
VELMORA_BIN=${VELMORA_BIN:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/velmora}
VELMORA_PID=""
VELMORA_WINDOW=""
VELMORA_OUT=""
VELMORA_ERR=""
VELMORA_STATUS=""

e2e_fail() {
  echo "FAIL: $*"
  E2E_FAILURES=$((E2E_FAILURES + 1))
}

# VELMORA_E2E_DISPLAY_READY marks the re-run, so it does not start a second
# server; a display given from outside is used by setting it too.
e2e_on_display() {
  local tools=$1 tool
  shift
  [ -n "${VELMORA_E2E_DISPLAY_READY:-}" ] && return 0
  for tool in $tools; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (tools/install-deps.sh installs it)"; exit 1; }
  done
  VELMORA_E2E_DISPLAY_READY=1 exec xvfb-run -a -s "-screen 0 1400x700x24" bash "$@"
}

# Sets the caller's global tmp and the EXIT trap (a trap set in a function
# holds for the whole script).
e2e_begin() {
  [ -x "$VELMORA_BIN" ] || { echo "FAIL: $VELMORA_BIN is not built"; exit 1; }
  tmp=$(mktemp -d)
  trap 'velmora_stop; rm -rf "$tmp"' EXIT
}

e2e_begin_batch() {
  e2e_on_display "xvfb-run xdotool import convert compare" "$@"
  e2e_begin
  convert_bin=${VELMORA_CONVERT_BIN:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/velmora-convert}
  [ -x "$convert_bin" ] || { echo "FAIL: $convert_bin is not built"; exit 1; }
}

# Starts the editor; standard output and error go to DIR/velmora.out and .err.
velmora_start() {
  local dir=$1 picture=$2 i
  VELMORA_OUT="$dir/velmora.out"
  VELMORA_ERR="$dir/velmora.err"
  VELMORA_STATUS=""
  (cd "$dir" && exec stdbuf -oL "$VELMORA_BIN" "$picture" >"$VELMORA_OUT" 2>"$VELMORA_ERR") &
  VELMORA_PID=$!
  VELMORA_WINDOW=""
  for i in $(seq 1 100); do
    VELMORA_WINDOW=$(xdotool search --name '^Velmora\+ v4$' 2>/dev/null | head -1)
    [ -n "$VELMORA_WINDOW" ] && break
    kill -0 "$VELMORA_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$VELMORA_WINDOW" ]; then
    e2e_fail "no window titled 'Velmora+ v4' appeared (stderr: $(cat "$VELMORA_ERR"))"
    return 1
  fi
  # The first turn draws the rules of the three bars; wait for the top one.
  local shot="$dir/.first.png"
  for i in $(seq 1 100); do
    if velmora_shot "$shot" 2>/dev/null && [ "$(pixel "$shot" 768 31)" = "FFFFFF" ]; then
      rm -f "$shot"
      xdotool mousemove --window "$VELMORA_WINDOW" 1279 540
      return 0
    fi
    sleep 0.1
  done
  e2e_fail "the window was never drawn"
  return 1
}

velmora_click() {
  local x=$1 y=$2 button=${3:-1}
  xdotool mousemove --window "$VELMORA_WINDOW" "$x" "$y"
  sleep "$E2E_HOLD"
  xdotool mousedown "$button"
  sleep "$E2E_HOLD"
  xdotool mouseup "$button"
  sleep "$E2E_HOLD"
}

velmora_drag() {
  local x0=$1 y0=$2 x1=$3 y1=$4 steps=5 s
  xdotool mousemove --window "$VELMORA_WINDOW" "$x0" "$y0"
  sleep "$E2E_HOLD"
  xdotool mousedown 1
  sleep "$E2E_HOLD"
  for s in $(seq 1 $steps); do
    xdotool mousemove --window "$VELMORA_WINDOW" $((x0 + (x1 - x0) * s / steps)) $((y0 + (y1 - y0) * s / steps))
    sleep "$E2E_HOLD"
  done
  xdotool mouseup 1
  sleep "$E2E_HOLD"
}

# Keys go through XTEST to the window under the pointer (there is no window
# manager to give focus), so the pointer is kept over the window.
velmora_key() {
  local name=$1
  xdotool keydown "$name"
  sleep "$E2E_HOLD"
  xdotool keyup "$name"
  sleep "$E2E_HOLD"
}

# Waits for TEXT in FILE, polled every 0.1 s; WHERE names it in the failure.
e2e_wait_text() {
  local file=$1 where=$2 text=$3 seconds=$4 _
  for _ in $(seq 1 $((seconds * 10))); do
    grep -qF -- "$text" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  e2e_fail "no '$text' on $where after ${seconds}s"
  return 1
}

velmora_wait_log() {
  e2e_wait_text "$VELMORA_OUT" "standard output" "$1" "${2:-20}"
}

velmora_wait_err() {
  e2e_wait_text "$VELMORA_ERR" "standard error" "$1" "${2:-20}"
}

velmora_wait_exit() {
  local seconds=${1:-10} _
  for _ in $(seq 1 $((seconds * 10))); do
    if ! kill -0 "$VELMORA_PID" 2>/dev/null; then
      wait "$VELMORA_PID"
      VELMORA_STATUS=$?
      VELMORA_PID=""
      return 0
    fi
    sleep 0.1
  done
  e2e_fail "the program did not end within ${seconds}s"
  velmora_stop
  return 1
}

velmora_shot() {
  import -window "$VELMORA_WINDOW" "$1"
}

pixel() {
  convert "$1" -format "%[hex:p{$2,$3}]" info:
}

# Number of differing pixels between two pictures of one size.
differing_pixels() {
  compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1
}

# Points of pure green (the box colour) in the preview region.
green_points() {
  convert "$1" -crop 768x540+0+0 +repage -fill black +opaque '#00FF00' -fill white -opaque '#00FF00' \
    -colorspace gray -format '%[fx:round(mean*w*h)]' info:
}

# Compares an output with a reference file; a description is compared by
# its sprites part (the reference stores no settings line).
same_output() {
  case $1 in
    *.xml) cmp -s <(grep -v $'^\t<settings ' "$1") "$2" ;;
    *) cmp -s "$1" "$2" ;;
  esac
}

velmora_stop() {
  if [ -n "$VELMORA_PID" ]; then
    kill "$VELMORA_PID" 2>/dev/null
    wait "$VELMORA_PID" 2>/dev/null
    VELMORA_PID=""
  fi
}
