#!/usr/bin/env bash
# The faults an attack on both programs found, each reproduced as found:
# concurrent batches over one folder, kills during a preview write, a preview
# named like a file the run needs, a picture linked to its own output, a
# picture in a folder named like a picture, libpng's warnings under --quiet.
# VELMORA_BIN and VELMORA_CONVERT_BIN override the programs.
set -u
cd "$(dirname "$0")/../.."
root=$(pwd)
editor=${VELMORA_BIN:-$root/build/velmora}
batch=${VELMORA_CONVERT_BIN:-$root/build/velmora-convert}
fail=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

problem() {
  echo "FAIL: $*"
  fail=1
}

# --- eight batches at once over one folder ------------------------------------
# Each run stages its own files; whatever the interleaving every output is
# one run's complete file, so all equal those of a run alone.
concurrent_batches() {
  local dir=$tmp/concurrent round i f status
  mkdir -p "$dir/pics"
  cp examples/sample.png "$dir/pics/sample.png"
  for f in aqua storm ladybird; do cp "tests/data/photos/$f.png" "$dir/pics/$f.png"; done
  # The build script names the other outputs, so the run alone writes where
  # the concurrent ones will.
  "$batch" --quiet --output-dir "$dir/out" "$dir"/pics/*.png || { problem "a single batch failed"; return; }
  mv "$dir/out" "$dir/alone"
  for round in 1 2 3 4 5 6; do
    rm -rf "$dir/out"
    local pids=()
    for i in 1 2 3 4 5 6 7 8; do
      "$batch" --quiet --output-dir "$dir/out" "$dir"/pics/*.png 2>"$dir/err$i" &
      pids+=($!)
    done
    for i in "${!pids[@]}"; do
      wait "${pids[$i]}"; status=$?
      [ $status -eq 0 ] || problem "round $round: batch $((i + 1)) ended with $status: $(head -3 "$dir/err$((i + 1))")"
    done
    for f in "$dir"/alone/*; do
      cmp -s "$f" "$dir/out/${f##*/}" || problem "round $round: ${f##*/} is not a complete output"
    done
    [ "$(ls -A "$dir/out" | wc -l)" = "$(ls -A "$dir/alone" | wc -l)" ] ||
      problem "round $round: files left beside the outputs: $(ls -A "$dir/out" | tr '\n' ' ')"
    [ $fail -eq 0 ] || return
  done
}

# --- kills while the preview is written ----------------------------------------
# The preview is staged: a kill at any moment leaves the complete previous
# preview (never an empty or cut one) and no partial PNG.
killed_previews() {
  local dir=$tmp/kills i delay
  mkdir -p "$dir"
  cp tests/data/photos/storm.png "$dir/pic.png"
  "$batch" --quiet --preview "$dir/view.png" "$dir/pic.png" || { problem "preview run failed"; return; }
  cp "$dir/view.png" "$dir/whole.png"
  # Kill points spread over the whole run, most of them near its end where
  # the preview is written.
  local start end span
  start=$(date +%s%N)
  "$batch" --quiet --preview "$dir/view.png" "$dir/pic.png"
  end=$(date +%s%N)
  span=$(((end - start) / 1000))  # microseconds
  for i in $(seq 1 40); do
    delay=$((span * (60 + (i * 37) % 45) / 100))
    "$batch" --quiet --preview "$dir/view.png" "$dir/pic.png" &
    local pid=$!
    sleep "$(printf '0.%06d' "$delay")"
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    cmp -s "$dir/view.png" "$dir/whole.png" || { problem "kill $i after ${delay} us left a partial preview"; return; }
  done
  [ -z "$(find "$dir" -maxdepth 1 -name 'view.png?*' -o -maxdepth 1 -name '*.png' -size 0)" ] ||
    problem "empty or partial PNG files left: $(ls -A "$dir")"
}

# --- a preview named like a file the run needs ---------------------------------
# Refused before anything is converted; the named file is unchanged.
preview_refusals() {
  local dir=$tmp/preview
  mkdir -p "$dir/out"
  cp examples/sample.png "$dir/pic.png"
  printf '<sprites>\n</sprites>\n' >"$dir/mine.xml"
  printf '<sprites>\n</sprites>\n' >"$dir/pic.xml"
  local line args named expect err status
  while IFS='|' read -r args named expect; do
    rm -f "$dir/pic.asm" "$dir/out/pic.asm"
    cp "$dir/$named" "$dir/$named.before"
    # shellcheck disable=SC2086
    err=$(cd "$dir" && "$batch" $args 2>&1 >/dev/null); status=$?
    [ $status -eq 1 ] || problem "velmora-convert $args: status $status"
    grep -qF -- "$expect" <<<"$err" || problem "velmora-convert $args: $err"
    cmp -s "$dir/$named" "$dir/$named.before" || problem "velmora-convert $args changed $named"
    [ ! -e "$dir/out/pic.asm" ] && [ ! -e "$dir/pic.asm" ] || problem "velmora-convert $args converted"
  done <<'EOF_CASES'
--sprites mine.xml --preview mine.xml pic.png|mine.xml|would replace the sprite file
--output-dir out --preview pic.xml pic.png|pic.xml|would replace the sprite description beside the picture
--preview pic.png pic.png|pic.png|would replace the picture
--output-dir out --preview nowhere/%s.png pic.png|pic.png|the folder of the preview 'nowhere/pic.png' does not exist
EOF_CASES
  # The output folder is made only for an accepted batch.
  err=$(cd "$dir" && "$batch" --output-dir made pic.png missing.png 2>&1 >/dev/null)
  [ ! -e "$dir/made" ] || problem "a refused batch made its output folder ($err)"
}

# --- a picture linked to one of its outputs ------------------------------------
linked_picture() {
  local dir=$tmp/link target prog err status
  for target in pic.asm pic.xml; do
    for prog in "$editor" "$batch"; do
      rm -rf "$dir" && mkdir -p "$dir"
      cp examples/sample.png "$dir/$target"
      ln -s "$target" "$dir/pic.png"
      err=$(cd "$dir" && SDL_VIDEODRIVER=dummy timeout -s KILL 20 "$prog" pic.png 2>&1 >/dev/null); status=$?
      [ $status -eq 1 ] || problem "${prog##*/} on a link to $target: status $status"
      grep -q "is the same file as the input picture\|would replace the picture" <<<"$err" || problem "${prog##*/} on a link to $target: $err"
      cmp -s "$dir/$target" examples/sample.png || problem "${prog##*/} on a link to $target changed it"
    done
  done
}

# --- a picture in a folder named like a picture ----------------------------------
outputs_beside_the_picture() {
  local dir=$tmp/folder f
  mkdir -p "$dir/shots.png"
  cp examples/sample.png "$dir/shots.png/pic.png"
  (cd "$dir" && "$batch" --quiet shots.png/pic.png) || problem "shots.png/pic.png was not converted"
  for f in piccpr.asm pic.asm pic.sc1 pic.sc2 pic.spr pic.xml; do
    [ -f "$dir/shots.png/$f" ] || problem "shots.png/pic.png: $f is not beside the picture"
  done
}

# --- --quiet also silences libpng's warnings ------------------------------------
quiet_png_warnings() {
  local dir=$tmp/warn
  mkdir -p "$dir"
  # The sample with a text chunk whose checksum is wrong, before its image
  # data: libpng warns, drops the chunk and reads on.
  python3 - examples/sample.png "$dir/pic.png" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
at = data.index(b'IDAT') - 4
body = b'tEXt' + b'Comment\0a damaged note'
chunk = struct.pack('>I', len(body) - 4) + body + struct.pack('>I', (zlib.crc32(body) ^ 1) & 0xffffffff)
open(sys.argv[2], 'wb').write(data[:at] + chunk + data[at:])
PY
  local loud quiet
  loud=$("$batch" "$dir/pic.png" 2>&1)
  grep -q "PngLib warning" <<<"$loud" || problem "no libpng warning logged for the damaged text chunk: $loud"
  quiet=$("$batch" --quiet "$dir/pic.png" 2>&1)
  [ -z "$quiet" ] || problem "--quiet printed: $quiet"
}

# --- --version ------------------------------------------------------------------
versions() {
  local prog out
  for prog in "$editor" "$batch"; do
    out=$("$prog" --version); [ $? -eq 0 ] || problem "${prog##*/} --version failed"
    grep -qE "^${prog##*/} [0-9]+\.[0-9]+\.[0-9]+$" <<<"$out" || problem "${prog##*/} --version: $out"
  done
}

# --- cmake --install ------------------------------------------------------------
installed() {
  local prefix=$tmp/prefix prog
  cmake --install build --prefix "$prefix" >/dev/null || { problem "cmake --install failed"; return; }
  for prog in velmora velmora-convert; do
    "$prefix/bin/$prog" --version | grep -q "^$prog " || problem "installed $prog does not answer --version"
  done
  [ -f "$prefix/share/doc/velmora/README.md" ] && [ -f "$prefix/share/doc/velmora/batch.md" ] ||
    problem "README and docs not installed: $(find "$prefix" -type f | tr '\n' ' ')"
}

# --- the README's batch example, run as written on a clone ------------------------
readme_example() {
  local dir=$tmp/clone line
  mkdir -p "$dir"
  cp -r examples "$dir/examples"
  ln -s "$root/build" "$dir/build"
  line=$(grep -m1 '^    build/velmora-convert ' README.md)
  [ -n "$line" ] || { problem "no batch example in the README"; return; }
  (cd "$dir" && eval "$line" >/dev/null 2>"$dir/err") || problem "the README's example failed: $(cat "$dir/err")"
  [ -f "$dir/out/sample.cpr" ] && [ -f "$dir/out/sample-preview.png" ] ||
    problem "the README's example wrote: $(ls "$dir/out" 2>&1 | tr '\n' ' ')"
}

# --- ctest's test names: the same on every listing, no bytes of parameter values ---
stable_test_names() {
  local first second
  first=$(ctest --test-dir build -N 2>&1)
  second=$(ctest --test-dir build -N 2>&1)
  [ "$first" = "$second" ] || problem "ctest lists different test names on two runs"
  ! grep -q "byte object" <<<"$first" || problem "ctest names hold parameter bytes: $(grep -m1 'byte object' <<<"$first")"
}

concurrent_batches
killed_previews
preview_refusals
linked_picture
outputs_beside_the_picture
quiet_png_warnings
versions
installed
readme_example
stable_test_names
make -n run PIC="a b.png" 2>/dev/null | grep -qxF './build/velmora "a b.png"' ||
  problem "make run does not quote PIC: $(make -n run PIC='a b.png' 2>&1 | tail -1)"

[ $fail -eq 0 ] && echo "cli faults: all checks passed"
exit $fail
