#!/usr/bin/env bash
# Builds everything and runs the whole test suite: unit tests, file checks,
# and an outside project built against the installed package.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
cd build
ctest --output-on-failure -j"$(nproc)"
