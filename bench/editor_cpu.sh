#!/usr/bin/env bash
# The editor's cost while the user waits or holds still, measured on the real
# window under Xvfb: CPU of the process with the left button held still on the
# picture for HOLD seconds, after the release, and during a sustained drag
# (main thread CPU and the interval between frames), plus its memory.
#
# usage: bench/editor_cpu.sh [PICTURE] [HOLD_SECONDS]
# Runs itself under xvfb-run when no DISPLAY is set. Needs xdotool.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
picture=${1:-$root/tests/data/photos/aqua.png}
hold=${2:-10}
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x900x24" bash "$0" "$picture" "$hold"
fi
bin=${VELMORA_BIN:-$root/build/velmora}
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$picture" "$work/pic.png"
tick=$(getconf CLK_TCK)

# CPU ticks (user + system) of the process, or of its main thread.
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
main_ticks() { awk '{print $14 + $15}' "/proc/$pid/task/$pid/stat"; }
percent() { awk -v t="$1" -v s="$2" -v hz="$tick" 'BEGIN {printf "%.1f", 100 * t / hz / s}'; }
frames() { sed -n 's/.* L1800 - Build - \([0-9]*\) frames.*/\1/p' "$work/out" | tail -1; }

start_editor() {
  (cd "$work" && exec "$bin" pic.png >"$work/out" 2>"$work/err") &
  pid=$!
  for _ in $(seq 1 100); do
    window=$(xdotool search --name '^Velmora\+ v4$' 2>/dev/null | head -1 || true)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "no window" >&2; exit 1; }
  sleep 1.5  # first conversion and drawing
}

stop_editor() {
  xdotool mousemove --window "$window" 1200 500 key Escape
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

start_editor
idle0=$(ticks); sleep 3; idle=$(percent $(($(ticks) - idle0)) 3)
xdotool mousemove --window "$window" 200 150 sleep 0.2 mousedown 1
sleep 0.5
held0=$(ticks); sleep "$hold"; held=$(percent $(($(ticks) - held0)) "$hold")
xdotool mouseup 1
sleep 0.5
after0=$(ticks); sleep 3; after=$(percent $(($(ticks) - after0)) 3)
rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
hwm=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
stop_editor

# A sustained drag: a sprite moved over the picture every 10 ms for 5 s.
start_editor
path="mousemove --window $window 100 100 sleep 0.2 mousedown 1 sleep 0.1"
for i in $(seq 0 499); do
  x=$((100 + (i * 3) % 500)); y=$((100 + (i * 7) % 300))
  path+=" mousemove --window $window $x $y sleep 0.01"
done
path+=" mouseup 1"
before=$(frames || true)
drag0=$(main_ticks); t0=$(date +%s.%N)
# shellcheck disable=SC2086
xdotool $path
t1=$(date +%s.%N); drag=$(($(main_ticks) - drag0))
seconds=$(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}')
stop_editor
drawn=$(frames || true)

echo "idle:                     $idle % of one core"
echo "left button held still:   $held % of one core over ${hold} s"
echo "after the release:        $after % of one core"
echo "memory:                   ${rss} kB resident, ${hwm} kB at most"
echo "sustained drag:           main thread $(percent "$drag" "$seconds") % of one core over ${seconds} s"
if [ -n "$drawn" ]; then
  awk -v n="$drawn" -v s="$seconds" 'BEGIN {printf "frames during the run:    %d, %.1f ms apart on average during the drag\n", n, 1000 * s / n}'
fi
