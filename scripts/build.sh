#!/usr/bin/env bash
# Configures and builds everything into build/ (Release). Extra arguments go
# to `cmake --build`, e.g. `--target zorv-sample-part`.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" "$@"
