#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need, or only
# the packages named on the command line. Packages already there are left alone.
set -euo pipefail
case ${1:-} in
-h | --help)
  echo "usage: tools/install-deps.sh [PACKAGE...]"
  echo "Installs with apt-get the Debian packages the build, the tests and the demo need,"
  echo "or only those named; packages already installed are left alone."
  exit 0 ;;
--version) . "$(dirname "$0")/version.sh"; echo "install-deps.sh $(lumiro_version)"; exit 0 ;;
-*) echo "$1: unknown option" >&2; "$0" --help >&2; exit 2 ;;
esac
if [ $# -gt 0 ]; then
  packages=("$@")
else
  packages=(cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
            libi2c-dev libliquid-dev gnuplot-nox python3 clang-tidy libcpp-httplib-dev nlohmann-json3-dev
            libpaho-mqtt-dev mosquitto openssl)
fi
# CI's stages that run side by side may install at once: one at a time, each seeing what the one
# before installed.
exec 8>"${TMPDIR:-/tmp}/lumiro-install-deps.lock"
flock 8
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing ${missing[*]}..."
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
