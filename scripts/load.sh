#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
#
# Runs the load test alone at the size given (default 1,000,000 annotations)
# in its own Release build, build-load/ (preset load), and prints its
# figures. The unit step runs it at 200,000.
#
#   bash scripts/load.sh            # 1,000,000: about 17 GB of memory, 2 minutes
#   bash scripts/load.sh 500000     # any other count
#
# The same size can be given to any build: -DZORV_LOAD_ANNOTATIONS=N.
set -euo pipefail
cd "$(dirname "$0")/.."
count="${1:-1000000}"
if ! [[ "$count" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: bash scripts/load.sh [ANNOTATIONS]" >&2
  exit 2
fi
bash scripts/deps.sh load
cmake --preset load -DZORV_LOAD_ANNOTATIONS="$count" >/dev/null
cmake --build --preset load -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
rm -f build-load/tests/load/load-summary.txt
status=0
ctest --preset load || status=$?
cat build-load/tests/load/load-summary.txt 2>/dev/null || true
exit "$status"
