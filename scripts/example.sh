#!/usr/bin/env bash
# Builds the example writer and runs it: it exports the PMI of a sample part
# and saves it (default: out/sample_part.xml, or the path given).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh --target zorv-sample-part
mkdir -p out
./build/examples/zorv-sample-part "${1:-out/sample_part.xml}"
