#!/usr/bin/env bash
# The tick benchmark runs from a fresh tree and prints its figures; a short run, checked for its
# lines only (speed is for the README, not for CI to judge).
set -euo pipefail
cd "$(dirname "$0")/../.."
. tools/cli.sh
lumiro_no_arguments "usage: tools/ci/40-tickrate.sh
Runs benchmarks/tickrate briefly from a fresh tree and checks it prints its figures.
  --help     this text; --version: the version" "$@"
tools/install-deps.sh cmake make g++ libbenchmark-dev libi2c-dev
out=$(benchmarks/tickrate 0.4)
echo "$out"
for line in '^stressmon: [0-9]+ ticks/s$' '^empty: [0-9]+ ticks/s$' '^pulsedemo: [0-9]+ ticks/s$' \
            '^dropped: [0-9]+ per s$' '^ratio: [0-9.]+$' 'heap allocations in its ticks: 0\)$'; do
  grep -Eq "$line" <<<"$out" || { echo "tickrate printed no line matching $line" >&2; exit 1; }
done
