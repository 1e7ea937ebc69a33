#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
#
# CI's steps, each a CMake workflow preset (CMakePresets.json: configure,
# build, test) in its own build directory, for Debian 12 "bookworm". With no
# argument it runs every step in turn, which takes several minutes; name
# steps to run only those:
#   unit      preset release (build/): every CTest test, the 200,000-annotation
#             load and the outside projects built against the library included
#   sanitize  preset asan-ubsan (build-sanitize/): the same suite under
#             AddressSanitizer and UBSan, the load at 20,000
#   tsan      preset tsan (build-tsan/): the tests labelled threads under
#             ThreadSanitizer
#   leaks     preset valgrind (build-valgrind/): the sample writer and 1,000
#             writers in a row under valgrind (tests labelled valgrind)
#   fuzz      preset fuzz (build-fuzz/): the fuzzer for FUZZ_SECONDS (default
#             120), through scripts/fuzz.sh
# Each step first installs the Debian packages it needs (scripts/deps.sh
# STEP, which does nothing when they are there). CMAKE_BUILD_PARALLEL_LEVEL
# and CTEST_PARALLEL_LEVEL (default: the number of cores) set the parallel
# jobs. Any failure stops the run with a non-zero status; at the end it
# prints the time each step took.
set -euo pipefail
cd "$(dirname "$0")/.."

export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"

# preset NAME: the workflow preset NAME (configure, build, test). Of the
# configure's progress lines ("-- ...") only those that say what it turned
# off for want of a package are shown; its errors and warnings all are.
preset() {
  cmake --workflow --preset "$1" |
    awk '/^Executing workflow step / { configure = / configure preset / }
         !configure || !/^-- / || /not found: / { print; fflush() }'
}

steps=("$@")
if ((${#steps[@]} == 0)); then steps=(unit sanitize tsan leaks fuzz); fi
for step in "${steps[@]}"; do
  case "$step" in
    unit | sanitize | tsan | leaks | fuzz) ;;
    *) echo "unknown step '$step' (unit, sanitize, tsan, leaks, fuzz)" >&2; exit 2 ;;
  esac
done

summary=()
for step in "${steps[@]}"; do
  start=$SECONDS
  echo "=== $step"
  case "$step" in
    unit)
      bash scripts/deps.sh unit
      rm -f build/tests/load/load-summary.txt
      preset release
      # The load test's figures (time, file size, peak memory), which ctest
      # shows only when a test fails.
      cat build/tests/load/load-summary.txt 2>/dev/null || true
      ;;
    sanitize)
      bash scripts/deps.sh sanitize
      preset asan-ubsan
      ;;
    tsan)
      bash scripts/deps.sh tsan
      preset tsan
      ;;
    leaks)
      bash scripts/deps.sh leaks
      preset valgrind
      ;;
    fuzz)
      bash scripts/fuzz.sh "${FUZZ_SECONDS:-120}"
      ;;
  esac
  summary+=("$step: passed in $((SECONDS - start)) s")
done
printf '=== %s\n' "${summary[@]}"
