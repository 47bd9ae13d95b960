#!/usr/bin/env bash
# Builds the programs and runs the pulse demo on the simulated fingertip.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
echo "Built; the pulse demo is not there yet." >&2
