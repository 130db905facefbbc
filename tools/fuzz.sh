#!/usr/bin/env bash
# Builds the libFuzzer targets of the VCF conversion and of the VCF/BCF
# reader (fuzz/) with clang and AddressSanitizer and
# UndefinedBehaviorSanitizer, writes their seed corpora (fuzz/make_corpus.R,
# fuzz/make_reader_corpus.R), and fuzzes each for half of a bounded time.
#
#   bash tools/fuzz.sh [seconds]        (default 60, for both targets)
# Exits non-zero when a target crashes, a sanitizer reports, or a check of
# a target fails; the input that did it is left in fuzz/build/ (converter)
# or fuzz/build/reader/ (reader) as crash-* (or leak-*, timeout-*).  Extra
# libFuzzer options may be given in FUZZ_FLAGS, e.g. FUZZ_FLAGS=-jobs=4.
# The reader links Debian's htslib, which is not instrumented itself.
set -euo pipefail
cd "$(dirname "$0")/.."
total="${1:-60}"
seconds=$(( total / 2 ))
reader_seconds=$(( total - seconds ))
CXX="${CXX_FUZZ:-clang++}"
out=fuzz/build
mkdir -p "$out"

r_cppflags="$(R CMD config --cppflags 2>/dev/null || echo -I/usr/share/R/include)"
# A small reader block, so that inputs of a few dozen kilobytes already cross
# block refills; the library's own block is far larger.
"$CXX" -std=c++17 -g -O1 -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -DTARVEX_LINE_BLOCK_BYTES=49999 \
  -Iinst/include -Isrc -Ifuzz -Itests/testthat/shim $r_cppflags \
  src/io/line_reader.cpp src/io/vcf_conversion.cpp \
  fuzz/host_standin.cpp tests/testthat/shim/reference_converter.cpp fuzz/vcf_fuzz_target.cpp \
  -o "$out/vcf_fuzz"

hts_flags="$(pkg-config --cflags --libs htslib)"
"$CXX" -std=c++17 -g -O1 -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Iinst/include -Isrc -Ifuzz \
  src/io/vcf_reader.cpp fuzz/reader_fuzz_target.cpp $hts_flags \
  -o "$out/reader_fuzz"

rm -rf "$out/seeds" && mkdir -p "$out/seeds" "$out/corpus"
Rscript fuzz/make_corpus.R "$out/seeds" >/dev/null
rm -rf "$out/reader/seeds" && mkdir -p "$out/reader/seeds" "$out/reader/corpus"
Rscript fuzz/make_reader_corpus.R "$out/reader/seeds" >/dev/null

# Each input goes through a few small files; keep them in memory if possible.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# fuzz LABEL BINARY DIR SECONDS MAX_LEN: runs one target on DIR/corpus and
# DIR/seeds, prints its final figures, and stops the script with the end of
# its log when it fails.
fuzz() {
  local label=$1 bin=$2 dir=$3 secs=$4 max_len=$5 rc
  local log="$dir/fuzz.log"
  set +e
  "$bin" -max_total_time="$secs" -max_len="$max_len" -timeout=20 \
    -artifact_prefix="$dir/" -print_final_stats=1 ${FUZZ_FLAGS:-} \
    "$dir/corpus" "$dir/seeds" >"$log" 2>&1
  rc=$?
  set -e
  grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb|Done [0-9]+ runs)' "$log" || true
  if [ $rc -ne 0 ]; then
    tail -n 60 "$log"
    echo "fuzz: $label FAILED (exit $rc); see $log"
    exit 1
  fi
  echo "fuzz: $label, no crash in ${secs} s"
}
fuzz converter "$out/vcf_fuzz" "$out" "$seconds" 120000
fuzz reader "$out/reader_fuzz" "$out/reader" "$reader_seconds" 65536
