#!/usr/bin/env bash
# Builds everything and runs the whole test suite. With no argument it runs
# every step in turn; name steps to run only those:
#   unit      the Release build and every CTest test (unit tests, file checks,
#             the 200,000-annotation load, an outside project built against
#             the installed package)
#   sanitize  the same suite built again with AddressSanitizer and UBSan
#   leaks     the example writer and 1,000 writers in a row under valgrind
#   fuzz      the coverage-guided fuzzer, for FUZZ_SECONDS (default 120)
# Any failure stops the run with a non-zero status.
set -euo pipefail
cd "$(dirname "$0")/.."

steps=("$@")
if ((${#steps[@]} == 0)); then steps=(unit sanitize leaks fuzz); fi

summary=()
for step in "${steps[@]}"; do
  start=$SECONDS
  echo "=== $step"
  case "$step" in
    unit)
      bash scripts/build.sh
      rm -f build/tests/load/load-summary.txt
      (cd build && ctest --output-on-failure -j"$(nproc)")
      # The load test's figures (time, file size, peak memory), which ctest
      # shows only when a test fails.
      cat build/tests/load/load-summary.txt 2>/dev/null || true
      ;;
    sanitize) bash scripts/sanitize.sh ;;
    leaks)    bash scripts/leaks.sh ;;
    fuzz)     bash scripts/fuzz.sh "${FUZZ_SECONDS:-120}" ;;
    *) echo "unknown step '$step' (unit, sanitize, leaks, fuzz)" >&2; exit 2 ;;
  esac
  summary+=("$step: passed in $((SECONDS - start)) s")
done
printf '=== %s\n' "${summary[@]}"
