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

# Every one of the $2 pictures of the batch output $1 has its own line,
# converted; the summary counts them all.
all_converted() {
  local i
  for i in $(seq 1 "$2"); do
    [ "$(grep -c "^\[$i/$2\] .*: [0-9]* colours" "$1")" = 1 ] ||
      { problem "$3: picture $i/$2 not converted: $(grep "^\[$i/$2\]" "$1")"; return; }
  done
  grep -q "^$2 pictures converted in" "$1" || problem "$3: summary $(tail -1 "$1")"
}

# --- --jobs under a low open-files limit and a process limit --------------------
jobs_under_limits() {
  local dir=$tmp/jobs i status
  mkdir -p "$dir/pics"
  chmod 777 "$dir"
  for i in $(seq 1 40); do cp examples/sample.png "$dir/pics/p$i.png"; done
  # 64 open files: room for about 17 pictures in progress, not for 4 x 16.
  (ulimit -n 64 && exec "$batch" --jobs 16 --output-dir "$dir/out16" "$dir"/pics/*.png) >"$dir/log16" 2>"$dir/err16"
  status=$?
  [ $status -eq 0 ] || problem "--jobs 16 under 64 open files: status $status: $(tail -2 "$dir/err16")"
  all_converted "$dir/log16" 40 "--jobs 16 under 64 open files"
  # More workers asked for than the limit takes: fewer run, and it says so.
  (ulimit -n 64 && exec "$batch" --quiet --jobs 128 --output-dir "$dir/out128" "$dir"/pics/*.png) 2>"$dir/err128"
  status=$?
  [ $status -eq 0 ] || problem "--jobs 128 under 64 open files: status $status: $(tail -2 "$dir/err128")"
  grep -q "^velmora-convert: ran [0-9]* workers at a time instead of 40 (the open-files limit of 64" "$dir/err128" ||
    problem "--jobs 128 under 64 open files does not say how many ran: $(cat "$dir/err128")"
  [ "$(ls "$dir/out128"/*.cpr | wc -l)" = 40 ] || problem "--jobs 128 under 64 open files: not every cartridge written"
  # A process limit (root is not held to one: run as nobody): the forks that
  # are refused leave the batch with the workers it has.
  if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    chmod a+rx "$tmp" && chmod -R a+rwX "$dir"
    setpriv --reuid=65534 --regid=65534 --clear-groups bash -c \
      "ulimit -u 5 && exec '$batch' --jobs 8 --output-dir '$dir/outp' '$dir'/pics/*.png" >"$dir/logp" 2>"$dir/errp"
    status=$?
    [ $status -eq 0 ] || problem "--jobs 8 under 5 processes: status $status: $(tail -2 "$dir/errp")"
    all_converted "$dir/logp" 40 "--jobs 8 under 5 processes"
    grep -q "^velmora-convert: ran [1-4] workers\? at a time instead of 8 (cannot start a worker: " "$dir/errp" ||
      problem "--jobs 8 under 5 processes does not say how many ran: $(cat "$dir/errp")"
  else
    echo "skipped: the process limit case needs root (to run as nobody)"
  fi
}

# The targets of the open descriptors of process $1, one a line.
links_of() {
  local fd
  for fd in /proc/$1/fd/*; do readlink "$fd"; done 2>/dev/null | sort -u
}

# --- workers hold their own descriptors only ------------------------------------
# Workers held at their renames: each has its two captures (standard output
# and error, unnamed temporary files) and its result pipe, none of another's.
workers_own_descriptors() {
  local dir=$tmp/fds i pid child deleted pipes children=""
  mkdir -p "$dir/pics"
  for i in 1 2 3 4 5 6 7 8; do cp examples/sample.png "$dir/pics/p$i.png"; done
  VELMORA_TEST_PAUSE="publish:$dir/go" "$batch" --quiet --jobs 4 --output-dir "$dir/out" "$dir"/pics/*.png 2>"$dir/err" &
  pid=$!
  for i in $(seq 1 300); do
    children=$(cat /proc/$pid/task/*/children 2>/dev/null)
    [ "$(wc -w <<<"$children")" = 4 ] && break
    sleep 0.05
  done
  [ "$(wc -w <<<"$children")" = 4 ] || problem "the batch did not start 4 workers: $children"
  sleep 0.3
  # What this shell holds (and so every process it starts) does not count.
  local inherited own
  inherited=$(links_of $$)
  for child in $children; do
    own=$(links_of "$child" | grep -vxF -f <(echo "$inherited"; echo none))
    deleted=$(grep -c '(deleted)' <<<"$own")
    pipes=$(grep -c 'pipe:' <<<"$own")
    [ "$deleted" = 2 ] && [ "$pipes" = 1 ] ||
      problem "worker $child holds $deleted captures and $pipes pipes: $(tr '\n' ' ' <<<"$own")"
  done
  touch "$dir/go"
  wait $pid || problem "the held batch ended with $?"
}

# Waits (at most 60 s) until folder $1 holds $2 staging files.
wait_for_staging() {
  local i
  for i in $(seq 1 600); do
    [ "$(find "$1" -name '.*.tmp' 2>/dev/null | wc -l)" -ge "$2" ] && return 0
    sleep 0.1
  done
  return 1
}

# --- SIGINT and SIGTERM, a file size limit ------------------------------------------
# A stop before a picture's first rename leaves its outputs as they were; one
# after it lets the renames finish. Either way: 128 + the signal, no staging
# file, no worker left.
signals_and_limits() {
  local dir=$tmp/signals i pid status children f
  mkdir -p "$dir/pics"
  cd "$dir"
  for i in 1 2 3 4 5 6 7 8; do cp "$root/examples/sample.png" "pics/p$i.png"; done
  "$batch" --quiet --output-dir out pics/*.png && mv out alone || { problem "plain batch failed"; cd "$root"; return; }

  # SIGTERM to the parent alone, its four workers held before their renames.
  rm -rf out go
  VELMORA_TEST_PAUSE="renames:$dir/go" "$batch" --quiet --jobs 4 --output-dir out pics/*.png 2>err &
  pid=$!
  wait_for_staging out 24 || problem "the workers never staged their files"
  children=$(cat /proc/$pid/task/*/children)
  kill -TERM $pid
  sleep 0.2
  touch go
  wait $pid
  status=$?
  [ $status = 143 ] || problem "SIGTERM before the renames: status $status: $(tail -2 err)"
  [ -z "$(ls -A out)" ] || problem "SIGTERM before the renames left: $(ls -A out | tr '\n' ' ')"
  for i in $children; do kill -0 "$i" 2>/dev/null && problem "worker $i outlived the batch"; done
  grep -q "stopped by signal 15, 0 of 8 pictures converted" err || problem "no word of the stop: $(tail -2 err)"

  # SIGINT, the workers held half-way through their renames: those four
  # pictures are published whole, the four others not started.
  rm -rf out go
  VELMORA_TEST_PAUSE="publish:$dir/go" "$batch" --quiet --jobs 4 --output-dir out pics/*.png 2>err &
  pid=$!
  for i in $(seq 1 600); do [ "$(ls out 2>/dev/null | wc -l)" -ge 8 ] && break; sleep 0.1; done
  children=$(cat /proc/$pid/task/*/children)
  kill -INT $pid
  sleep 0.2
  touch go
  wait $pid
  status=$?
  [ $status = 130 ] || problem "SIGINT during the renames: status $status: $(tail -2 err)"
  for f in alone/p[1-4]*; do cmp -s "$f" "out/${f#alone/}" || problem "SIGINT during the renames: ${f#alone/} not published whole"; done
  [ "$(ls -A out | wc -l)" = "$(ls alone/p[1-4]* | wc -l)" ] ||
    problem "SIGINT during the renames: out holds $(ls -A out | tr '\n' ' ')"
  for i in $children; do kill -0 "$i" 2>/dev/null && problem "worker $i outlived the batch"; done

  # One picture, no worker: the stop before the renames keeps the old files.
  rm -rf go && cp -r alone out1
  VELMORA_TEST_PAUSE="renames:$dir/go" "$batch" --quiet --dither 0.9 --output-dir out1 pics/p1.png 2>err &
  pid=$!
  wait_for_staging out1 6 || problem "the lone picture never staged its files"
  kill -TERM $pid
  touch go
  wait $pid
  status=$?
  [ $status = 143 ] || problem "SIGTERM to a lone picture: status $status: $(tail -2 err)"
  for f in alone/*; do cmp -s "$f" "out1/${f#alone/}" || problem "SIGTERM to a lone picture replaced ${f#alone/}"; done
  [ -z "$(find out1 -name '.*.tmp')" ] || problem "SIGTERM to a lone picture left $(find out1 -name '.*.tmp')"

  # A real file size limit (in KB; the raster code is larger): a failed write,
  # reported, nothing replaced.
  rm -rf out2 && cp -r alone out2
  (ulimit -f 30 && exec "$batch" --quiet --dither 0.9 --output-dir out2 pics/p1.png) 2>err
  status=$?
  [ $status = 1 ] || problem "under ulimit -f: status $status: $(tail -2 err)"
  grep -q "cannot write .*p1.asm.*(File too large)" err || problem "under ulimit -f: $(tail -3 err)"
  for f in alone/*; do cmp -s "$f" "out2/${f#alone/}" || problem "under ulimit -f: ${f#alone/} replaced"; done
  [ -z "$(find out2 -name '.*.tmp')" ] || problem "under ulimit -f: staging files left"
  cd "$root"
}

two_runs_one_cartridge
device_outputs
jobs_under_limits
workers_own_descriptors
signals_and_limits

[ $fail -eq 0 ] && echo "batch faults: all checks passed"
exit $fail
