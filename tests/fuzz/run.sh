#!/usr/bin/env bash
# Fuzzes the XML reader for about a minute with libFuzzer under AddressSanitizer
# and UndefinedBehaviorSanitizer. Builds build-fuzz/xml_fuzz with clang from the
# utility library sources, runs it on a fresh copy of the seed corpus (the
# repository is never written) and fails on any finding: a crash, a sanitizer
# report, a leak, a broken invariant of the target or an exit of the process.
# FUZZ_SECONDS overrides the run time.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${FUZZ_SECONDS:-60}
out=build-fuzz
cxx=${FUZZ_CXX:-clang++}

if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "FAIL: $cxx not found (tools/install-deps.sh installs clang and libclang-rt-14-dev)" >&2
  exit 1
fi

mkdir -p "$out"
echo "building $out/xml_fuzz"
"$cxx" -std=c++20 -g -O1 -Wall -Wextra \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer \
  -Isrc tests/fuzz/xml_fuzz.cpp src/util/*.cpp -o "$out/xml_fuzz"

# A fresh working corpus each run, so that the result does not depend on
# earlier runs; findings go to their own folder.
rm -rf "$out/corpus-xml" "$out/artifacts"
mkdir -p "$out/corpus-xml" "$out/artifacts"
cp tests/fuzz/corpus/xml/* "$out/corpus-xml/"

log="$out/xml_fuzz.log"
echo "fuzzing the XML reader for ${seconds}s (log: $log)"
status=0
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
TMPDIR="$PWD/$out" \
  "$out/xml_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -close_fd_mask=3 -print_final_stats=1 -dict=tests/fuzz/xml.dict -artifact_prefix="$out/artifacts/" \
    "$out/corpus-xml" >"$log" 2>&1 || status=$?

# The last progress line carries the coverage figures.
grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true
grep -E '^(Done [0-9]+ runs|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true

if [ "$status" -ne 0 ] || [ -n "$(ls -A "$out/artifacts")" ]; then
  echo "FAIL: the XML fuzzer found a fault (status $status); last lines of $log:" >&2
  tail -60 "$log" >&2
  ls -l "$out/artifacts" >&2 || true
  exit 1
fi
echo "xml fuzz: ok"
