#!/usr/bin/env bash
# The known attacks on lumiro-web replayed against a live server of this tree (tools/web-probe):
# names that are no UTF-8, children left behind, slow and unread connections, FIFOs and devices in
# the folder, unbounded bodies, foreign Host headers and reads without the token, 100,000 users.
# The server runs under AddressSanitizer, so a fault the attacks reach shows too. A few minutes.
set -euo pipefail
cd "$(dirname "$0")/../.."
. tools/cli.sh
lumiro_no_arguments "usage: tools/ci/42-web-probe.sh
Builds lumiro-web sanitized in build-probe/ and replays tools/web-probe against it;
a case that does not hold fails the stage.
  --help     this text; --version: the version" "$@"
tools/install-deps.sh cmake make g++ pkg-config libi2c-dev libcpp-httplib-dev nlohmann-json3-dev python3
jobs=$(nproc)
cmake -S . -B build-probe -DLUMIRO_WERROR=ON -DLUMIRO_SANITIZE=ON -DLUMIRO_BUILD_TESTS=OFF \
  -DLUMIRO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-probe -j "$jobs" --target lumiro-web stressmon pulsemeter >build-probe.log
ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  timeout 300 /usr/bin/python3 tools/web-probe --bin build-probe/bin
