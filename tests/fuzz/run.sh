#!/usr/bin/env bash
# Fuzzes the XML reader and the PNG reader with libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer, after checking that every
# source file of src builds with clang. Builds build-fuzz/xml_fuzz and
# build-fuzz/png_fuzz with clang from the library sources they need, runs each
# on a fresh copy of its seed corpus (the repository is never written) and
# fails on any finding: a crash, a sanitizer report, a leak, a broken
# invariant of the target or an exit of the process. The PNG seeds must all
# decode first. FUZZ_SECONDS (XML, default 60) and PNG_FUZZ_SECONDS (default
# 45) override the run times. Inputs of earlier findings are replayed first.
set -euo pipefail
cd "$(dirname "$0")/../.."

out=build-fuzz
cxx=${FUZZ_CXX:-clang++}

if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "FAIL: $cxx not found (tools/install-deps.sh installs clang and libclang-rt-14-dev)" >&2
  exit 1
fi
mkdir -p "$out"

# Every source of src with clang (syntax and types only; the fuzz targets
# below are real builds of part of it).
echo "checking that src builds with $cxx"
sdl_flags=$(pkg-config --cflags sdl2 2>/dev/null || true)
for source in $(find src -name '*.cpp' | sort); do
  # shellcheck disable=SC2086
  if ! "$cxx" -std=c++20 -Wall -Wextra -fsyntax-only -Isrc $sdl_flags "$source"; then
    echo "FAIL: $source does not build with $cxx" >&2
    exit 1
  fi
done

flags=(-std=c++20 -g -O1 -Wall -Wextra -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined -fno-omit-frame-pointer -Isrc)
echo "building $out/xml_fuzz and $out/png_fuzz"
"$cxx" "${flags[@]}" tests/fuzz/xml_fuzz.cpp src/util/*.cpp -o "$out/xml_fuzz"
"$cxx" "${flags[@]}" tests/fuzz/png_fuzz.cpp src/gfx/*.cpp src/util/*.cpp -lpng -lz -o "$out/png_fuzz"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# The seeds cover every colour type and depth only if they all decode.
if ! VELMORA_PNG_FUZZ_SEEDS_VALID=1 TMPDIR="$PWD/$out" "$out/png_fuzz" -close_fd_mask=3 \
    tests/fuzz/corpus/png/* >"$out/png_seeds.log" 2>&1; then
  echo "FAIL: a PNG seed does not decode; last lines of $out/png_seeds.log:" >&2
  tail -20 "$out/png_seeds.log" >&2
  exit 1
fi

# Inputs the fuzzer once found, replayed first with a bound on any single
# allocation, so that a fault that comes and goes under the memory limit is
# caught every time.
if ! TMPDIR="$PWD/$out" "$out/png_fuzz" -malloc_limit_mb=1024 -rss_limit_mb=2048 -close_fd_mask=3 \
    tests/fuzz/regressions/png/* >"$out/png_regressions.log" 2>&1; then
  echo "FAIL: a known PNG finding is back; last lines of $out/png_regressions.log:" >&2
  tail -20 "$out/png_regressions.log" >&2
  exit 1
fi

# fuzz NAME SECONDS MAX_LEN [libFuzzer options...]: a fresh working corpus
# each run, so that the result does not depend on earlier runs; findings go
# to their own folder.
fuzz() {
  local name=$1 seconds=$2 max_len=$3
  shift 3
  local corpus="$out/corpus-$name" artifacts="$out/artifacts-$name" log="$out/${name}_fuzz.log"
  rm -rf "$corpus" "$artifacts"
  mkdir -p "$corpus" "$artifacts"
  cp "tests/fuzz/corpus/$name"/* "$corpus/"
  echo "fuzzing the $name reader for ${seconds}s (log: $log)"
  local status=0
  TMPDIR="$PWD/$out" "$out/${name}_fuzz" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
    -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$artifacts/" "$@" \
    "$corpus" >"$log" 2>&1 || status=$?
  # The last progress line carries the coverage figures.
  grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true
  grep -E '^(Done [0-9]+ runs|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$artifacts")" ]; then
    echo "FAIL: the $name fuzzer found a fault (status $status); last lines of $log:" >&2
    tail -60 "$log" >&2
    ls -l "$artifacts" >&2 || true
    exit 1
  fi
  echo "$name fuzz: ok"
}

fuzz xml "${FUZZ_SECONDS:-60}" 4096 -dict=tests/fuzz/xml.dict
fuzz png "${PNG_FUZZ_SECONDS:-45}" 8192 -dict=tests/fuzz/png.dict
