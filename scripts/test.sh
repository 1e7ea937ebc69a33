#!/usr/bin/env bash
# Builds everything and runs the whole test suite: unit tests, file checks,
# and an outside project built against the installed package.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
cd build
rm -f tests/load/load-summary.txt
ctest --output-on-failure -j"$(nproc)"
# The load test's figures (time, file size, peak memory), which ctest shows
# only when a test fails.
cat tests/load/load-summary.txt 2>/dev/null || true
