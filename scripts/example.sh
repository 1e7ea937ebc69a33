#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
#
# Builds the library and the example writer into build/ and runs it: it
# exports the PMI of a sample part and saves it to the path given (relative
# to the directory it is called from), or to out/sample_part.xml in this
# tree. Installs first only what that needs from Debian's packages (Debian 12
# "bookworm": cmake, make, g++, libxerces-c-dev). `cmake --install build`
# works after it.
set -euo pipefail
out="${1:-}"
if [ -n "$out" ] && [[ "$out" != /* ]]; then
  out="$PWD/$out"
fi
cd "$(dirname "$0")/.."
out="${out:-$PWD/out/sample_part.xml}"

bash scripts/deps.sh example
# The tests and the benchmark are left out; the checking tool is built when
# its packages are there (and installed with the library).
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZORV_BUILD_EXAMPLES=ON \
      -DZORV_BUILD_TESTS=OFF -DZORV_BUILD_BENCH=OFF >/dev/null
cmake --build build -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >/dev/null
mkdir -p "$(dirname "$out")"
./build/examples/zorv-sample-part "$out"
