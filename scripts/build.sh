#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Configures and builds everything into build/ (preset release), with the
# unit step's Debian packages. Extra arguments go to `cmake --build`, e.g.
# `--target zorv-pmi-check`.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh unit
cmake --preset release >/dev/null
cmake --build --preset release -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" "$@"
