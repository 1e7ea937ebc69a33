#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the benchmark (Release, in build-bench/) and runs it; rewrites
# bench/RESULTS.md and bench/results.svg from the figures of this one run.
#
#   bash bench/run.sh             1,000, 10,000 and 100,000 annotations
#   bash bench/run.sh --million   also 1,000,000 (or ZORV_BENCH_MILLION=1);
#                                 needs about 16 GB of memory and 30 minutes
#
# Missing tools (cmake, g++, Xerces, Google Benchmark, pugixml, valgrind,
# python3) are installed from Debian's packages first (scripts/deps.sh bench).
# ZORV_BENCH_CPU picks the CPU the timed runs are pinned to (default: the
# last one); CMAKE_BUILD_PARALLEL_LEVEL the build's jobs (default: all cores).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
command="bash bench/run.sh"
million=0
for arg in "$@"; do
  case "$arg" in
    --million) million=1; command+=" --million" ;;
    *) echo "usage: bash bench/run.sh [--million]" >&2; exit 2 ;;
  esac
done
if [[ "${ZORV_BENCH_MILLION:-0}" != "0" && -n "${ZORV_BENCH_MILLION:-}" ]]; then
  million=1
  command="ZORV_BENCH_MILLION=1 $command"
fi

# --- What it needs ---------------------------------------------------------------
bash "$root/scripts/deps.sh" bench

# --- Build -------------------------------------------------------------------------
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZORV_BUILD_BENCH=ON \
      -DZORV_BUILD_TESTS=OFF -DZORV_BUILD_EXAMPLES=OFF -DZORV_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target bench_writer bench_callgrind bench_levers bench_pmi
bin="$build/bench"
out="$build/bench-results"
rm -rf "$out"
mkdir -p "$out"

pin=()
if command -v taskset >/dev/null; then
  cpu="${ZORV_BENCH_CPU:-$(( $(nproc) - 1 ))}"
  pin=(taskset -c "$cpu")
fi

sizes=(1000 10000 100000)
if ((million)); then sizes+=(1000000); fi

repetitions() {  # per size: enough for a median, about the same time each
  case "$1" in
    1000|10000) echo 5 ;;
    *) echo 3 ;;
  esac
}

# --- The machine's load, sampled while the timed runs go on -----------------------
# The 1-minute load average every 5 s, and the CPUs' counters at the start and
# the end: the report says how busy the machine was.
head -1 /proc/stat >"$out/cpu.txt"
( while :; do cat /proc/loadavg >>"$out/load.txt"; sleep 5; done ) &
sampler=$!
trap 'kill "$sampler" 2>/dev/null || true' EXIT

# --- Timed runs: one process per size and group --------------------------------
# "build": (a) writer and (b) bare DOM, after the byte and allocation check;
# "save": (c) Save against the bare serializer (without and with fsync), the
# floor and pugixml. Each group's benchmarks run interleaved in random order;
# the pair_* benchmarks, whose contenders take turns, give the ratios.
for n in "${sizes[@]}"; do
  r="$(repetitions "$n")"
  for group in build save; do
    echo "== $n annotations, $group"
    check=()
    if [[ "$group" == save ]]; then check=(--skip-check); fi
    "${pin[@]}" "$bin/bench_writer" --sizes="$n" --group="$group" "${check[@]}" --out-dir="$out" \
      --stats-out="$out/${group}_$n.stats.json" \
      --benchmark_repetitions="$r" --benchmark_enable_random_interleaving=true \
      --benchmark_min_time=0.5 --benchmark_display_aggregates_only=true \
      --benchmark_out="$out/${group}_$n.json" --benchmark_out_format=json
  done
done
# What a save costs whatever the size: one annotation, many turns.
echo "== fixed cost of a save"
"${pin[@]}" "$bin/bench_writer" --sizes=1 --group=save --skip-check --out-dir="$out" --turns=200 \
  --benchmark_filter=pair_save --benchmark_out="$out/save_fixed.json" --benchmark_out_format=json
# The typed API: its save against the classic build + Save, Save of a built
# DOM and the byte floor, the streaming writer at a million, the reader in
# MB/s. It exits 1 where a target is missed, which the report shows.
echo "== typed save, streaming writer, reader"
rc=0
(cd "$out" && "${pin[@]}" "$bin/bench_pmi" --out="$out/pmi.md") || rc=$?
if ((rc > 1)); then exit "$rc"; fi
# The checking tool with and without --report on files that reach the
# report's bounds (bench/tool_report.py): the time ratio, the peak memory and
# the report's size against the file's. Its own Release build, with the tool
# and the sample writer, whose file it starts from.
echo "== checking tool, with and without --report"
tool_build="$root/build-bench-tool"
cmake -S "$root" -B "$tool_build" -DCMAKE_BUILD_TYPE=Release -DZORV_BUILD_TOOLS=ON -DZORV_BUILD_EXAMPLES=ON \
      -DZORV_BUILD_TESTS=OFF -DZORV_BUILD_BENCH=OFF >/dev/null
cmake --build "$tool_build" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target zorv-pmi-check zorv-sample-part >/dev/null
"$tool_build/examples/zorv-sample-part" "$out/sample_part.xml" >/dev/null
{
  echo
  echo "## The checking tool's report"
  echo
  echo "Targets: with \`--report\` at most 2x the time without; peak memory at most 100 MB whatever the file;"
  echo "the report at most 20x the file. Medians of 3 paired turns (bench/tool_report.py)."
  echo
  "${pin[@]}" python3 "$here/tool_report.py" "$tool_build/tools/zorv-pmi-check" "$out/sample_part.xml" --turns 3 \
    --work "$out/tool-report"
} >"$out/tool.md"
head -1 /proc/stat >>"$out/cpu.txt"
kill "$sampler" 2>/dev/null || true

# --- Instructions ----------------------------------------------------------------------
echo "== callgrind, 1,000 annotations"
for mode in writer bare; do
  valgrind --tool=callgrind --toggle-collect=zbench_measured_build \
    --callgrind-out-file="$out/callgrind.$mode.out" "$bin/bench_callgrind" "$mode" 1000 2>"$out/callgrind.$mode.log"
done
save_modes=(save bare_serializer floor)
if (cd "$out" && "$bin/bench_callgrind" pugixml 1 >/dev/null 2>&1); then  # built with pugixml
  save_modes+=(pugixml)
fi
for mode in "${save_modes[@]}"; do
  (cd "$out" && valgrind --tool=callgrind --toggle-collect=zbench_measured_save \
    --callgrind-out-file="$out/callgrind.$mode.out" "$bin/bench_callgrind" "$mode" 1000 2>"$out/callgrind.$mode.log")
done
echo "== callgrind, other ways of building with the DOM"
"$bin/bench_levers" --list >"$out/levers.list"
while IFS=$'\t' read -r variant _; do
  valgrind --tool=callgrind --toggle-collect=levers_build --callgrind-out-file="$out/levers.$variant.out" \
    "$bin/bench_levers" "$variant" 1000 >"$out/levers.$variant.hash" 2>"$out/levers.$variant.log"
done <"$out/levers.list"

# --- Report --------------------------------------------------------------------------
python3 "$here/report.py" --results "$out" --command "$command" --million "$million" \
  --markdown "$here/RESULTS.md" --svg "$here/results.svg"
cat "$out/pmi.md" "$out/tool.md" >>"$here/RESULTS.md"
echo "Wrote $here/RESULTS.md and $here/results.svg"
