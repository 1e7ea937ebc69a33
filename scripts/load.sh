#!/usr/bin/env bash
# Runs the load test alone at the size given (default 1,000,000 annotations)
# in its own Release build, build-load/, and prints its figures. The suite
# itself (scripts/test.sh) runs it at 200,000.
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
bash scripts/deps.sh
cmake -S . -B build-load -DCMAKE_BUILD_TYPE=Release -DZORV_LOAD_ANNOTATIONS="$count" \
      -DZORV_BUILD_BENCH=OFF -DZORV_BUILD_TOOLS=OFF -DZORV_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build-load -j"$(nproc)" --target test_load
rm -f build-load/tests/load/load-summary.txt
status=0
(cd build-load && ctest -L '^load$' --output-on-failure) || status=$?
cat build-load/tests/load/load-summary.txt 2>/dev/null || true
exit "$status"
