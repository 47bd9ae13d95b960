#!/usr/bin/env bash
# A two-minute soak of the lab of stations (tools/soak-lab): 20 stations on the simulated sensor
# publishing to a real mosquitto on loopback, the broker killed once and restarted; every beat and
# event must reach the lab once, in order. About 3 minutes with the build.
set -euo pipefail
cd "$(dirname "$0")/../.."
. tools/cli.sh
lumiro_no_arguments "usage: tools/ci/45-lab-soak.sh
Builds pulsemeter, lumiro-publish and lumiro-lab in build-lab-soak/ and soaks 20 stations on a
real mosquitto for LUMIRO_LAB_SOAK_SECONDS (120) with one broker kill (tools/soak-lab).
  --help     this text; --version: the version" "$@"
tools/install-deps.sh cmake make g++ pkg-config libi2c-dev libcpp-httplib-dev nlohmann-json3-dev \
  libpaho-mqtt-dev mosquitto python3
rm -rf build-lab-soak
cmake -S . -B build-lab-soak -DLUMIRO_WERROR=ON -DLUMIRO_BUILD_TESTS=OFF -DLUMIRO_BUILD_BENCHMARKS=OFF >build-lab-soak.log
cmake --build build-lab-soak -j4 --target pulsemeter lumiro-publish lumiro-lab >>build-lab-soak.log
tools/soak-lab --bin build-lab-soak/bin --stations 20 --seconds "${LUMIRO_LAB_SOAK_SECONDS:-120}" --kills 1
