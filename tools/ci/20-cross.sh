#!/usr/bin/env bash
# Cross builds for the Raspberry Pi: armhf (32-bit Raspberry Pi OS, where long and time_t are
# 32 bits) and arm64, with Debian's cross compilers and warnings as errors. The armhf tests, the
# end-to-end ones too, run under qemu-user; those that cannot hold there are listed below with
# the reason. arm64's package runs on a real arm64 kernel in 22-arm64-system.sh; its tests are
# built and run under qemu-user too with LUMIRO_CROSS_TESTS="armhf arm64" (by hand: on a small
# machine they take minutes and find little that the 32-bit armhf run and the native run do not).
# Then each arch's Debian package is built and checked.
set -euo pipefail
cd "$(dirname "$0")/../.."
. tools/cli.sh
lumiro_no_arguments "usage: tools/ci/20-cross.sh
Cross builds of every program for armhf and arm64, and of the tests of those named in
LUMIRO_CROSS_TESTS (default armhf), run under qemu-user; each architecture's Debian package,
built and checked. Installs what it needs with apt-get (adding the two architectures to dpkg).
  --help     this text; --version: the version" "$@"
arches=(armhf arm64)
read -r -a test_arches <<<"${LUMIRO_CROSS_TESTS:-armhf}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
for arch in "${arches[@]}"; do
  dpkg --print-foreign-architectures | grep -qx "$arch" || $sudo dpkg --add-architecture "$arch"
done
packages=(cmake make g++ pkg-config dpkg-dev binutils python3 qemu-user-static nlohmann-json3-dev)
for arch in "${arches[@]}"; do
  packages+=("crossbuild-essential-$arch" "libi2c-dev:$arch" "libgtest-dev:$arch" "libgmock-dev:$arch"
             "libstdc++6:$arch" "libcpp-httplib-dev:$arch" "libpaho-mqtt-dev:$arch" "libssl-dev:$arch")
done
# A foreign architecture added just now has no package lists yet.
if ! apt-cache policy "libi2c-dev:${arches[0]}" 2>/dev/null | grep -Eq 'Candidate: [^(]'; then
  $sudo apt-get update
fi
tools/install-deps.sh "${packages[@]}"

# The programs run under the same emulator (tests/support/ChildProcess starts them through it).
# What cannot hold there, in one place: a test program (all its tests) or a test's name (a
# regular expression), a tab, and why.
skips=$(cat <<'LIST'
^StressmonStartUpTest\.AFailureBuildingTheFiltersEndsStartUpBeforeAnyFileIsTouched$	starts stressmon through bash: without binfmt_misc (absent here) nothing but the emulator can start an ARM executable
^StressmonStartUpTest\.ATimerThatCannotBeCreatedEndsStartUp$	starts stressmon through bash (see above)
^StressmonBadInputTest\.ClosedStandardStreamsNeverLandInItsFiles$	starts stressmon through bash (see above)
^StressmonRunTest\.FrontEndStandInConfiguresAUserAndRecordsASession$	tools/stressfront starts stressmon itself (see above)
^FrontEndStandIn\.	tools/stressfront starts stressmon itself (see above)
^StressProtocolRun\.	lumiro-web starts stressmon itself (see above)
^WebServerEndpoints\.	lumiro-web starts the programs itself (see above)
^SimBusDeathTest\.	a death test re-executes the test program (see above)
^PulsemeterFullDisc\.WholeLinesOrNoneUnderAFileSizeLimit$	starts pulsemeter through sh under a file-size limit (see above)
test_lab_run	starts its stations through sh (see above); the lab's broker tests run natively in every run, and its soak
^ChildrenOfTheServer\.	lumiro-web starts stressmon itself (see above)
^I2cBusTest\.SetUpFailsCleanlyOnAnythingButAnAdapter$	qemu-user refuses the I2C_SLAVE ioctl itself (ENOSYS) where the kernel gives ENOTTY (22-arm64-system.sh runs it on the real kernel)
^StressRun\.ASessionAgainstTheBaselineKeepsItsFigures$	its figures need the pulse's quality, which hangs on reading the chip on time (see below)
^Fingertips/PulsemeterBeats\.	the beats' figures and quality hang on reading the chip on time, five to six times a conversion; emulated, the reads come late and unevenly
^Periods/TimerPeriod\.SplitsPeriodAndTicksAtOnce/10000ns	100,000 expiries a second: the emulated process cannot take them, and the count never arrives
LIST
)

# Raspberry Pi OS's own compiler builds for the first Pis' core (ARMv6) by default, where only a
# 32-bit word is lock-free for certain: the clock every tick reads and the tick's count of failed
# reads must hold their static_asserts there.
echo "== armhf: the ticks' atomics for ARMv6"
printf '#include "timer/MonotonicClock.h"\n#include "sensor/ReadHealth.h"\n' |
  arm-linux-gnueabihf-g++ -std=c++17 -Wall -Wextra -Werror -march=armv6+fp -marm -I. -fsyntax-only -x c++ -

version=$(sed -n 's/^project(lumiro VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
package() {
  echo "== $1: package"
  (cd "build-cross-$1" && cpack -G DEB >/dev/null)
  tools/ci/check-deb.sh "build-cross-$1/lumiro_${version}_$1.deb" "$1" "$version"
}
for arch in "${arches[@]}"; do
  dir=build-cross-$arch
  echo "== $arch: build"
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$arch.cmake" -DCMAKE_INSTALL_PREFIX=/usr \
    -DLUMIRO_WERROR=ON -DLUMIRO_BUILD_BENCHMARKS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
  if [[ " ${test_arches[*]} " != *" $arch "* ]]; then
    # Tests that are not run are not built: armhf's run shows they build and pass on ARM, the
    # native run that they build for a 64-bit target.
    cmake --build "$dir" -j "$jobs" --target programs
    echo "== $arch: tests not built or run under emulation (LUMIRO_CROSS_TESTS=\"${test_arches[*]}\")"
    package "$arch"
    continue
  fi
  cmake --build "$dir" -j "$jobs"
  echo "== $arch: tests under $(grep -o 'qemu-[a-z0-9_]*-static' "cmake/toolchains/$arch.cmake")"
  ctest --test-dir "$dir" --show-only=json-v1 >"$dir/tests.json"
  exclude=$(SKIPS="$skips" python3 - "$dir/tests.json" <<'PY'
import json, os, re, sys
rules = [line.split("\t", 1)[0] for line in os.environ["SKIPS"].splitlines() if line.strip()]
names = []
for test in json.load(open(sys.argv[1]))["tests"]:
    programs = {os.path.basename(part) for part in test.get("command", [])}
    if any(rule in programs or (rule.startswith("^") and re.search(rule, test["name"])) for rule in rules):
        names.append("^" + re.escape(test["name"]) + "$")
print("|".join(names))
PY
)
  echo "$(tr '|' '\n' <<<"$exclude" | grep -c .) tests left out under emulation"
  # Twice as many at once as cores, as tools/test.sh runs them: many wait on real-time runs.
  ctest --test-dir "$dir" --output-on-failure -j "$((jobs * 2))" -LE validation -E "${exclude:-^$}" --timeout 300

  package "$arch"
done
