#!/usr/bin/env bash
# The Debian package for this machine's architecture (amd64 in CI), built the way a release is
# (installed under /usr, warnings as errors), then checked. The armhf and arm64 packages are
# built and checked by 20-cross.sh beside their cross builds.
set -euo pipefail
cd "$(dirname "$0")/../.."
. tools/cli.sh
lumiro_no_arguments "usage: tools/ci/25-package.sh
Builds the Debian package for this machine's architecture as a release is built, in
build-package/, and checks it with tools/ci/check-deb.sh.
  --help     this text; --version: the version" "$@"
tools/install-deps.sh cmake make g++ pkg-config libi2c-dev libcpp-httplib-dev nlohmann-json3-dev libpaho-mqtt-dev \
  dpkg-dev binutils
jobs=$(nproc)
version=$(sed -n 's/^project(lumiro VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
rm -rf build-package
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DLUMIRO_WERROR=ON \
  -DLUMIRO_BUILD_TESTS=OFF -DLUMIRO_BUILD_BENCHMARKS=OFF
cmake --build build-package -j "$jobs"
(cd build-package && cpack -G DEB)
tools/ci/check-deb.sh "build-package/lumiro_${version}_${arch}.deb" "$arch" "$version"
