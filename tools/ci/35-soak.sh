#!/usr/bin/env bash
# A two-minute soak of stressmon on the simulated sensor (tools/soak-stressmon): configurations
# and sessions with malformed and long lines, refused names, vanishing and rewritten control
# files, storms of the timer's signal and SIGKILL restarts, every step checked. LUMIRO_SOAK_SECONDS
# and LUMIRO_SOAK_SEED change its length and its seed.
set -euo pipefail
cd "$(dirname "$0")/../.."
. tools/cli.sh
lumiro_no_arguments "usage: tools/ci/35-soak.sh
Builds stressmon in build-soak/ and soaks it with tools/soak-stressmon for
LUMIRO_SOAK_SECONDS (110), seed LUMIRO_SOAK_SEED.
  --help     this text; --version: the version" "$@"
tools/install-deps.sh cmake make g++ libi2c-dev python3
rm -rf build-soak
cmake -S . -B build-soak -DLUMIRO_WERROR=ON -DLUMIRO_BUILD_TESTS=OFF -DLUMIRO_BUILD_BENCHMARKS=OFF -DLUMIRO_BUILD_WEB=OFF >build-soak.log
cmake --build build-soak -j4 --target stressmon >>build-soak.log
tools/soak-stressmon --stressmon build-soak/bin/stressmon --seconds "${LUMIRO_SOAK_SECONDS:-110}" \
  --seed "${LUMIRO_SOAK_SEED:-14}"
