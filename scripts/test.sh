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
#   lint      clang-format-14 over every C++ file (scripts/format.sh --check),
#             the POSIX names outside a POSIX branch (scripts/check-posix.py),
#             then clang-tidy-14 (.clang-tidy) over the sources of the
#             library, its stand-ins, the helpers, the tool, the tests, the
#             examples and the fuzz harness, with the compile database of
#             preset clang (build-clang/, configured only); any finding
#             fails it
#   clang     preset clang (build-clang/): the library, tools and tests built
#             with clang++, every CTest test but the consumer projects' (the
#             unit step builds those)
#   windows   preset windows (build-windows/): the library (DLL, and static
#             for the consumer project), tests, examples and tool cross-built
#             with MinGW-w64 and run under Wine; Xerces-C++ and GoogleTest
#             are cross-built once into build-windows/deps/ by
#             scripts/windows-deps.sh; run alone, without build/ of the unit
#             step beside it, it says that it skips the comparison of the
#             saved files with the Linux build's, byte for byte
#   package   the packages users install (scripts/package.sh): the .deb files
#             of the release build (lintian; as root installed with apt in a
#             private view of the system, the consumer projects built against
#             them with find_package and pkg-config) and the Windows .zip of
#             the windows build (its tool run from its bin/ alone); after
#             unit and windows, which build what it packs, it only packs and
#             checks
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

# tidy: clang-tidy-14 over the git-tracked sources of src/, interfaces/,
# support/, tools/, tests/, examples/ and fuzz/ that the compile database of
# build-clang/ builds (tests/.clang-tidy leaves out one check that is noise
# there). One clang-tidy a job, each with its own log; the logs of the files
# with findings are shown, and any makes it fail.
tidy() {
  local db=build-clang/compile_commands.json logs files=()
  logs=$(mktemp -d)
  while IFS= read -r f; do
    if grep -qF "\"file\": \"$PWD/$f\"" "$db"; then
      files+=("$f")
    else
      echo "clang-tidy: $f is not built here, not checked"
    fi
  done < <(git ls-files -- 'src/*.cpp' 'interfaces/*.cpp' 'support/*.cpp' 'tools/*.cpp' 'tests/*.cpp' 'examples/*.cpp' \
    'fuzz/*.cpp')
  printf '%s\0' "${files[@]}" |
    xargs -0 -n 1 -P "$CMAKE_BUILD_PARALLEL_LEVEL" sh -c \
      'log="$1/$(printf %s "$2" | tr / _).log"
       clang-tidy-14 -p build-clang --quiet --use-color=false "$2" >"$log" 2>&1 || echo "$2" >>"$1/failed"' \
      sh "$logs" || true
  if [ -s "$logs/failed" ]; then
    while IFS= read -r f; do
      grep -v -E '^[0-9]+ (warning|error)s? generated\.$' "$logs/$(printf %s "$f" | tr / _).log"
    done < <(sort "$logs/failed")
    echo "clang-tidy: findings in $(wc -l <"$logs/failed") of ${#files[@]} files"
    rm -rf "$logs"
    return 1
  fi
  rm -rf "$logs"
  echo "clang-tidy: no findings in ${#files[@]} files"
}

steps=("$@")
if ((${#steps[@]} == 0)); then steps=(lint unit clang sanitize tsan leaks fuzz windows package); fi
for step in "${steps[@]}"; do
  case "$step" in
    lint | unit | clang | sanitize | tsan | leaks | fuzz | windows | package) ;;
    *) echo "unknown step '$step' (lint, unit, clang, sanitize, tsan, leaks, fuzz, windows, package)" >&2; exit 2 ;;
  esac
done

# The windows preset under Wine: a private prefix in the build tree, one
# persistent Wine server, and one program of its own kept waiting for the
# whole build (whose test discovery runs the tests) and ctest, so that Wine's
# helper processes (services, devices) stay up. Without it each program would
# start them anew, and they would hold ctest's pipes for some two seconds
# after it ended: 2.5 s a test rather than 0.1.
windows_step() {
  export WINEPREFIX="$PWD/build-windows/wine" WINEDEBUG=-all,err+module WINEDLLOVERRIDES="mscoree,mshtml=d"
  export PATH="/usr/lib/wine:$PATH"
  mkdir -p "$WINEPREFIX"
  # The server first (a server already running for the prefix, one that a
  # program started, would make it fail), then the prefix's first start.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  wineserver -p
  trap 'wineserver -k 2>/dev/null || true' EXIT
  # Without address randomization, as cmake/MinGW-w64.cmake starts Wine.
  setarch -R wine64 wineboot -i >/dev/null 2>&1 || true
  setarch -R wine64 cmd /c exit >/dev/null 2>&1
  # The program waits for a key on a pipe that stays open until the tests
  # are done.
  local keep
  keep=$(mktemp -u "${TMPDIR:-/tmp}/zorv-wine-keep.XXXXXX")
  mkfifo "$keep"
  setarch -R wine64 cmd /c pause <"$keep" >/dev/null 2>&1 &
  exec 9>"$keep"
  rm -f "$keep"
  preset windows
  exec 9>&-
  wineserver -k 2>/dev/null || true
  trap - EXIT
  # Where the unit step ran before in this tree, the Windows build's files
  # must be the Linux build's, byte for byte.
  local file
  for file in tests/consumer/reference.xml examples/sample_part.xml; do
    if [ -f "build/$file" ]; then
      cmp "build/$file" "build-windows/$file"
      echo "build-windows/$file: the same bytes as build/$file"
    else
      echo "build-windows/$file: not compared with the Linux build's (no build/$file: run the unit step first)"
    fi
  done
}

summary=()
for step in "${steps[@]}"; do
  start=$SECONDS
  echo "=== $step"
  case "$step" in
    lint)
      bash scripts/deps.sh lint
      bash scripts/format.sh --check
      python3 scripts/check-posix.py
      # The compile database only: configure, no build. Shown as preset()
      # shows a configure: what it turned off, and its errors and warnings.
      cmake --preset clang |
        awk '/^Preset CMake variables:/ { vars = 1; next }
             vars && /^$/ { if (++blank == 2) vars = 0; next }
             vars { next }
             !/^-- / || /not found: / { print; fflush() }'
      tidy
      ;;
    unit)
      bash scripts/deps.sh unit
      rm -f build/tests/load/load-summary.txt
      preset release
      # The load test's figures (time, file size, peak memory), which ctest
      # shows only when a test fails.
      cat build/tests/load/load-summary.txt 2>/dev/null || true
      ;;
    clang)
      bash scripts/deps.sh clang
      preset clang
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
    windows)
      bash scripts/deps.sh windows
      bash scripts/windows-deps.sh
      windows_step
      ;;
    package)
      bash scripts/deps.sh package
      bash scripts/package.sh
      ;;
  esac
  summary+=("$step: passed in $((SECONDS - start)) s")
done
printf '=== %s\n' "${summary[@]}"
