#!/usr/bin/env bash
# The lumiro-web page in a real browser: Debian's Chromium, headless, driven by Selenium through
# chromedriver, against a real lumiro-web on the simulated sensor (tests/lumiro-web/browser_test.py).
# The screenshots land in build-browser/screenshots/. About four and a half minutes (a 90 s rest
# for a baseline, then the stress figure's first minute of beats); the budget is 8.
set -euo pipefail
cd "$(dirname "$0")/../.."
. tools/cli.sh
lumiro_no_arguments "usage: tools/ci/40-browser.sh
Builds lumiro-web in build-browser/ and checks its page in headless Chromium
(tests/lumiro-web/browser_test.py); screenshots in build-browser/screenshots/.
  --help     this text; --version: the version" "$@"
tools/install-deps.sh cmake make g++ pkg-config libi2c-dev libcpp-httplib-dev nlohmann-json3-dev \
  chromium chromium-driver python3-selenium
jobs=$(nproc)
cmake -S . -B build-browser -DLUMIRO_WERROR=ON -DLUMIRO_BUILD_TESTS=OFF -DLUMIRO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-browser -j "$jobs" --target lumiro-web stressmon pulsemeter
rm -rf build-browser/screenshots
timeout 480 /usr/bin/python3 tests/lumiro-web/browser_test.py --bin build-browser/bin --out build-browser/screenshots
