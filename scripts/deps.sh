#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
#
# Installs from Debian's packages what one step needs, and only what is
# missing: on a machine that has it all, it runs no apt at all. The package
# names are those of Debian 12 "bookworm", which the scripts target.
#
#   bash scripts/deps.sh STEP     # example, unit, clang, sanitize, tsan, leaks, fuzz, lint, load, bench, windows, package
#   bash scripts/deps.sh          # every step's packages
#
# Each entry script (example.sh, test.sh for each of its steps, fuzz.sh,
# load.sh, bench/run.sh) calls it once with its step's name.
set -euo pipefail

# What building the library and the sample writer needs.
example=(cmake make g++ libxerces-c-dev)
# What the test suite adds: GoogleTest, the checking tool's JSON, pkg-config
# and xmllint for the consumer and schema tests, the locales for the
# decimal-comma tests, ACLs for the save's tests of rights, Python with
# jsonschema for the check of the tool's JSON output.
tests=(pkgconf libgtest-dev nlohmann-json3-dev libxml2-utils locales acl python3 python3-jsonschema)

step="${1:-all}"
case "$step" in
  example)  packages=("${example[@]}") ;;
  # The benchmark's check and the browser tests of the tool's report run too;
  # the report's 3D page embeds three.js from libjs-three when it is built.
  unit | sanitize) packages=("${example[@]}" "${tests[@]}" libbenchmark-dev chromium libjs-three) ;;
  tsan)     packages=("${example[@]}" "${tests[@]}") ;;
  leaks)    packages=("${example[@]}" valgrind) ;;
  # The unit tests built with clang++ (the browser test skips without Chromium).
  clang)    packages=("${example[@]}" "${tests[@]}" clang) ;;
  fuzz)     packages=("${example[@]}" clang libclang-rt-14-dev) ;;
  # clang-format and clang-tidy, and what configuring preset clang with every
  # target needs, so that its compile database holds every source checked.
  lint)     packages=("${example[@]}" "${tests[@]}" clang clang-format-14 clang-tidy-14) ;;
  load)     packages=("${example[@]}" libgtest-dev) ;;
  # callgrind, the report; pugixml, the other library the save is timed against;
  # nlohmann-json for the checking tool, timed with and without its report.
  bench)    packages=("${example[@]}" libbenchmark-dev libpugixml-dev valgrind python3 nlohmann-json3-dev) ;;
  # The MinGW-w64 cross compiler and Wine; Xerces' source package is
  # unpacked with dpkg-source, GoogleTest built from its sources.
  windows)  packages=("${example[@]}" libgtest-dev nlohmann-json3-dev dpkg-dev g++-mingw-w64-x86-64-posix
                      gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine64 wine) ;;
  # The release build's and the windows build's packages: cpack's .deb needs
  # dpkg-shlibdeps (dpkg-dev), their check lintian and the consumers' tools.
  package)  packages=("${example[@]}" "${tests[@]}" libbenchmark-dev dpkg-dev lintian g++-mingw-w64-x86-64-posix
                      gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine64 wine) ;;
  all)      packages=("${example[@]}" "${tests[@]}" libbenchmark-dev libpugixml-dev chromium libjs-three valgrind clang libclang-rt-14-dev
                      clang-format-14 clang-tidy-14 python3 dpkg-dev lintian g++-mingw-w64-x86-64-posix
                      gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine64 wine) ;;
  *)
    echo "usage: bash scripts/deps.sh [example|unit|clang|sanitize|tsan|leaks|fuzz|lint|load|bench|windows|package]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing from Debian's packages for '$step': ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
