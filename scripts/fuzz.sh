#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
#
# Builds the writer and reader fuzzers with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ (preset fuzz) and runs them for
# the given number of seconds (default 120) between them: the writer for two
# thirds, from a copy of the seed corpus and the regression inputs, with the
# format's dictionary; the reader (fuzz/ReaderFuzz.h) for the rest, from the
# files the library's tests write (tests/schema/documents, tests/tool/samples). Fails on any crash, leak,
# sanitizer report or property violation (the input is kept in
# build-fuzz/artifacts/; copy it to fuzz/regressions/). Prints the number of
# executions and the coverage at the end.
#
#   bash scripts/fuzz.sh [SECONDS]
#
# Environment: FUZZ_JOBS=N runs N fuzzing processes (libFuzzer's -fork=N)
# instead of one; FUZZ_SEED (default 1) fixes the random seed of a single
# process run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-120}"
reader_seconds=$((seconds / 3))
writer_seconds=$((seconds - reader_seconds))
jobs="${FUZZ_JOBS:-1}"
seed="${FUZZ_SEED:-1}"

bash scripts/deps.sh fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

work=build-fuzz/work-corpus
artifacts=build-fuzz/artifacts
rm -rf "$work"
mkdir -p "$work" "$artifacts"
cp fuzz/corpus/* "$work"/
find fuzz/regressions -maxdepth 1 -type f ! -name '*.md' -exec cp {} "$work"/ \;

# The harness's scratch files (one directory per fuzzing process) go on a
# tmpfs where there is one, under a directory removed at the end.
scratch=$(mktemp -d /dev/shm/zorv-fuzz-run.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export ZORV_FUZZ_SCRATCH="$scratch"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
args=(-dict=fuzz/writer.dict -max_len=4096 -rss_limit_mb=2048 -timeout=20
      -max_total_time="$writer_seconds" -print_final_stats=1 -artifact_prefix="$artifacts/")
if [ "$jobs" -gt 1 ]; then
  args+=(-fork="$jobs" -ignore_crashes=0)
else
  args+=(-seed="$seed")
fi

log=build-fuzz/fuzz.log
echo "Fuzzing the writer for ${writer_seconds} s (log: $log)"
set +e
./build-fuzz/fuzz/zorv-fuzz-writer "${args[@]}" "$work" >"$log" 2>&1
rc=$?
set -e

# The last status line carries the final coverage; the final statistics the
# executions.
status=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
echo "last status: ${status:-none}"
grep -E '^stat::' "$log" || true
echo "corpus files: $(find "$work" -type f | wc -l)"
if [ "$rc" -ne 0 ]; then
  echo "FUZZING FAILED (exit $rc): the end of $log follows" >&2
  tail -n 60 "$log" >&2
  ls -1 "$artifacts" >&2 || true
  exit "$rc"
fi
echo "no crash, leak or property violation"

# The reader: arbitrary bytes into readMemory; what it accepts comes back
# through save and read to the same bytes.
reader_work=build-fuzz/reader-corpus
rm -rf "$reader_work"
mkdir -p "$reader_work"
find tests/schema/documents tests/tool/samples -type f -name '*.xml' -exec cp {} "$reader_work"/ \;
reader_log=build-fuzz/fuzz-reader.log
echo "Fuzzing the reader for ${reader_seconds} s (log: $reader_log)"
set +e
./build-fuzz/fuzz/zorv-fuzz-reader -dict=fuzz/writer.dict -max_len=65536 -rss_limit_mb=2048 -timeout=20 \
  -max_total_time="$reader_seconds" -print_final_stats=1 -artifact_prefix="$artifacts/reader-" -seed="$seed" \
  "$reader_work" >"$reader_log" 2>&1
rc=$?
set -e
status=$(grep -E '^#[0-9]+' "$reader_log" | tail -n 1 || true)
echo "last status: ${status:-none}"
grep -E '^stat::' "$reader_log" || true
if [ "$rc" -ne 0 ]; then
  echo "READER FUZZING FAILED (exit $rc): the end of $reader_log follows" >&2
  tail -n 60 "$reader_log" >&2
  exit "$rc"
fi
echo "reader: no crash, leak or property violation"
