#!/usr/bin/env bash
# Leak check: builds the sample writer and the writer loop with debug
# information (RelWithDebInfo, in build-leaks/) and runs each under valgrind's
# memcheck. Fails on any memory error and on any byte definitely, indirectly
# or possibly lost; prints valgrind's summary lines of each run.
#
#   bash scripts/leaks.sh
#
# (a) zorv-sample-part: the sample part, written and saved.
# (b) zorv-writer-loop: 1,000 writers one after another, each writing 200
#     annotations of every kind and saving them, with the failure paths
#     (a text holding U+0001, a missing directory, null parents, refused
#     names and texts) taken a few times and their exceptions caught.
#
# Under valgrind one writer's start, save and end (the platform's Initialize
# and Terminate each time, as each writer is the last one) take about 75 ms
# and one annotation about 2.3 ms: the loop takes several minutes on one core
# (the build uses all).
# ZORV_LEAKS_WRITERS and ZORV_LEAKS_ANNOTATIONS change the sizes.
#
# "still reachable" is allowed up to ZORV_LEAKS_MAX_REACHABLE bytes (default
# 0): once the last writer has gone, the library and Xerces hold no heap
# block, so anything left is a fault. The full valgrind logs, with every
# remaining block and its stack, are in build-leaks/leaks/.
set -euo pipefail
cd "$(dirname "$0")/.."

writers="${ZORV_LEAKS_WRITERS:-1000}"
annotations="${ZORV_LEAKS_ANNOTATIONS:-200}"
max_reachable="${ZORV_LEAKS_MAX_REACHABLE:-0}"

bash scripts/deps.sh
build=build-leaks
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DZORV_BUILD_BENCH=OFF -DZORV_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target zorv-sample-part zorv-writer-loop >/dev/null

logs="$build/leaks"
rm -rf "$logs"
mkdir -p "$logs/scratch"

valgrind=(valgrind --leak-check=full --errors-for-leak-kinds=definite,indirect,possible --error-exitcode=1
          --show-leak-kinds=all --num-callers=40)

failed=0
# run NAME COMMAND...: one program under valgrind, its log in $logs/NAME.log.
run() {
  local name="$1"
  shift
  local log="$logs/$name.log"
  local start end status=0
  start=$(date +%s.%N)
  "${valgrind[@]}" --log-file="$log" "$@" >"$logs/$name.out" 2>&1 || status=$?
  end=$(date +%s.%N)
  echo "== $name: $* (exit $status, $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }') s under valgrind)"
  sed 's/^/   /' "$logs/$name.out"
  grep -E 'ERROR SUMMARY|in use at exit|total heap usage|definitely lost:|indirectly lost:|possibly lost:|still reachable:|All heap blocks were freed' \
    "$log" | sed -E 's/^==[0-9]+== +/   /'
  # valgrind says "All heap blocks were freed" instead of a leak summary when
  # nothing at all is left.
  local reachable
  reachable=$(sed -nE 's/.*still reachable: ([0-9,]+) bytes.*/\1/p' "$log" | tr -d , | tail -n 1)
  reachable="${reachable:-0}"
  if ((status != 0)); then
    echo "   FAILED: valgrind or the program reported an error; the log follows"
    sed -E 's/^==[0-9]+== ?/   | /' "$log" | head -n 400
    failed=1
  elif ((reachable > max_reachable)); then
    echo "   FAILED: $reachable bytes still reachable, more than $max_reachable; the remaining blocks:"
    sed -nE '/still reachable in loss record/,/^==[0-9]+== $/p' "$log" | sed -E 's/^==[0-9]+== ?/   | /' | head -n 400
    failed=1
  fi
}

total_start=$(date +%s)
run sample_part "$build/examples/zorv-sample-part" "$logs/scratch/sample_part.xml"
run writer_loop "$build/tests/leaks/zorv-writer-loop" --writers="$writers" --annotations="$annotations" \
    --dir="$logs/scratch"
echo "== leak check: $(( $(date +%s) - total_start )) s for both runs; $([ "$failed" = 0 ] && echo clean || echo FAILED)"
rm -rf "$logs/scratch"
exit "$failed"
