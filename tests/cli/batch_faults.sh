#!/usr/bin/env bash
# velmora-convert against other runs, its limits and odd outputs: two runs on
# one folder, links to devices and pipes among the outputs, names it must
# refuse. VELMORA_CONVERT_BIN overrides the program.
set -u
cd "$(dirname "$0")/../.."
root=$(pwd)
batch=${VELMORA_CONVERT_BIN:-$root/build/velmora-convert}
fail=0
tmp=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$tmp"' EXIT

problem() {
  echo "FAIL: $*"
  fail=1
}

# Waits (at most 60 s, and only while process $3 runs) until the file $1
# holds the text $2.
wait_for_line() {
  local i
  for i in $(seq 1 600); do
    grep -qF "$2" "$1" 2>/dev/null && return 0
    kill -0 "$3" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# --- two runs on one folder, their publications interleaved ---------------------
# One run stops half-way through its renames while the other publishes its
# six files and stops before its cartridge; then the first finishes, then
# the second. Each cartridge published must be one of the two runs alone.
two_runs_one_cartridge() {
  local dir=$tmp/two
  mkdir -p "$dir"
  cp tests/data/photos/storm.png "$dir/pic.png"
  "$batch" --quiet --dither 0.6 --output-dir "$dir/a" "$dir/pic.png" &&
    "$batch" --quiet --sharpen 0.5 --output-dir "$dir/b" "$dir/pic.png" ||
    { problem "a run alone failed"; return; }
  ! cmp -s "$dir/a/pic.asm" "$dir/b/pic.asm" && ! cmp -s "$dir/a/pic.sc1" "$dir/b/pic.sc1" ||
    { problem "the two settings give the same files: the case shows nothing"; return; }
  VELMORA_TEST_PAUSE="publish:$dir/go-b" \
    "$batch" --quiet --sharpen 0.5 --output-dir "$dir/out" "$dir/pic.png" 2>"$dir/b.err" &
  local b=$!
  wait_for_line "$dir/b.err" "paused at publish" $b || problem "run b never reached its renames"
  VELMORA_TEST_PAUSE="cartridge:$dir/go-a" \
    "$batch" --quiet --dither 0.6 --output-dir "$dir/out" "$dir/pic.png" 2>"$dir/a.err" &
  local a=$!
  wait_for_line "$dir/a.err" "paused at cartridge" $a || problem "run a never reached its cartridge"
  touch "$dir/go-b"
  wait $b || problem "run b ended with $?: $(cat "$dir/b.err")"
  cmp -s "$dir/out/pic.cpr" "$dir/b/pic.cpr" ||
    problem "the cartridge of run b is not its own (a mix of both runs' files)"
  touch "$dir/go-a"
  wait $a || problem "run a ended with $?: $(cat "$dir/a.err")"
  cmp -s "$dir/out/pic.cpr" "$dir/a/pic.cpr" ||
    problem "the cartridge of run a is not its own (a mix of both runs' files)"
}

# --- outputs that are links to devices and pipes ------------------------------
# They are written in place; the cartridge is made of what was written, so it
# is the cartridge of plain files: no read of /dev/zero without end, no wait
# on a pipe, no zero banks from /dev/null.
device_outputs() {
  local dir=$tmp/devices name target status
  mkdir -p "$dir/alone"
  cp tests/data/photos/aqua.png "$dir/pic.png"
  "$batch" --quiet --output-dir "$dir/alone" "$dir/pic.png" || { problem "plain run failed"; return; }
  for name in sc1:/dev/zero sc2:/dev/null asm:pipe; do
    target=${name#*:}
    name=pic.${name%%:*}
    rm -rf "$dir/out" && mkdir -p "$dir/out"
    if [ "$target" = pipe ]; then
      mkfifo "$dir/fifo"
      cat "$dir/fifo" >"$dir/from-pipe" &
      target=$dir/fifo
    fi
    ln -s "$target" "$dir/out/$name"
    timeout 60 "$batch" --quiet --output-dir "$dir/out" "$dir/pic.png" 2>"$dir/err"
    status=$?
    [ $status -eq 0 ] || { problem "$name linked to $target: status $status: $(tail -3 "$dir/err")"; continue; }
    cmp -s "$dir/out/pic.cpr" "$dir/alone/pic.cpr" ||
      problem "$name linked to $target: the cartridge differs from that of plain files"
    if [ "$target" = "$dir/fifo" ]; then
      wait
      cmp -s "$dir/from-pipe" "$dir/alone/$name" || problem "the pipe did not receive $name whole"
      rm -f "$dir/fifo"
    fi
  done
}

two_runs_one_cartridge
device_outputs

[ $fail -eq 0 ] && echo "batch faults: all checks passed"
exit $fail
