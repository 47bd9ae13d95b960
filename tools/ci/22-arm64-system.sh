#!/usr/bin/env bash
# The arm64 package on a real ARM Linux: Debian's arm64 kernel and a minimal Debian with systemd,
# booted under qemu-system-aarch64 (emulated, no KVM), with i2c-stub standing in for the chip at
# 0x48. In there the package is installed with dpkg (its dependencies from a local folder, so its
# own Depends is what is tried), and tools/ci/arm64-system/checks.sh checks the programs and the
# services on the real kernel and systemd, each check printed with "held" or "not held".
# The system image (the kernel, i2c-stub built for it, the root file system after its first boot;
# see arm64-system/image.sh) is kept between runs in /var/cache/lumiro-ci (LUMIRO_CI_CACHE), under
# a key made of what it holds. The guest has no network device.
set -euo pipefail
cd "$(dirname "$0")/../.."
. tools/cli.sh
lumiro_no_arguments "usage: tools/ci/22-arm64-system.sh
Boots Debian's arm64 kernel and a minimal Debian with systemd under qemu-system-aarch64, installs
the arm64 package there with dpkg and checks the programs and services against i2c-stub at 0x48 on
the real kernel; each check is printed with \"held\" or \"not held\", and any not held fails the
stage. Installs what it needs with apt-get (adding arm64 to dpkg); the system image is kept
between runs in /var/cache/lumiro-ci (or \$LUMIRO_CI_CACHE).
  --help     this text; --version: the version" "$@"

here=tools/ci/arm64-system
started=$(date +%s)
note() { echo "[$(($(date +%s) - started)) s] $*"; }
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# --- The host's tools, the arm64 package lists, the package and the test program ---------------
dpkg --print-foreign-architectures | grep -qx arm64 || $sudo dpkg --add-architecture arm64
# A foreign architecture added just now has no package lists yet.
policy=$(apt-cache policy linux-image-arm64:arm64 2>/dev/null)
grep -Eq 'Candidate: [^(]' <<<"$policy" || $sudo apt-get update
tools/install-deps.sh qemu-system-arm mmdebstrap cpio e2fsprogs dpkg-dev make binutils cmake g++ pkg-config \
  crossbuild-essential-arm64 nlohmann-json3-dev libi2c-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64 \
  libcpp-httplib-dev:arm64

version=$(lumiro_version)
build=build-cross-arm64
deb=$build/lumiro_${version}_arm64.deb
note "the arm64 build and package ($build)"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm64.cmake -DCMAKE_INSTALL_PREFIX=/usr \
  -DLUMIRO_WERROR=ON -DLUMIRO_BUILD_BENCHMARKS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
# What the package holds and the one test program the checks run; the other tests are not needed here.
cmake --build "$build" -j "$jobs" --target programs test_i2c >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)

# --- The system image, built once for what it holds ---------------------------------------------
kernel_abi=$(apt-cache depends linux-image-arm64:arm64 | sed -n 's/^ *Depends: linux-image-\([^:]*\)-arm64.*/\1/p' | head -1)
[ -n "$kernel_abi" ] || { echo "apt: no linux-image-arm64:arm64 to be had" >&2; exit 1; }
kernel_release=$kernel_abi-arm64
. "$here/image.sh"
# The arm64 candidate versions, looked up many names at once: each apt-cache call reads every
# architecture's package lists, for seconds.
declare -A candidates=()
look_up() {
  local name version
  for name in "$@"; do candidates[$name]=""; done
  while read -r name version; do
    [ -n "${candidates[$name:arm64]:-}" ] || candidates[$name:arm64]=$version
  done < <(apt-cache show --no-all-versions "$@" 2>/dev/null | awk '/^Package: /{p=$2} /^Version: /{print p, $2}')
}
candidate() {
  [ -v "candidates[$1]" ] || look_up "$1"
  echo "${candidates[$1]}"
}
look_up "linux-image-$kernel_release:arm64" $(for p in ${system_packages//,/ } libc6 busybox-static; do echo "$p:arm64"; done)
kernel_version=$(candidate "linux-image-$kernel_release:arm64")
key=$({
  echo "$kernel_release $kernel_version"
  for p in ${system_packages//,/ } libc6 busybox-static; do echo "$p $(candidate "$p:arm64")"; done
  cat "$here/image.sh" "$here/init.sh" "$here/firstboot.sh" "$here/lumiro-ci.service"
} | sha256sum | cut -c1-16)
cache=${LUMIRO_CI_CACHE:-/var/cache/lumiro-ci}/arm64-system
image=$cache/$key
$sudo mkdir -p "$cache"

# The local folder apt installs the package's dependencies from, $deps, for the package $deb: what
# its Depends names and i2c-tools (which the checks use), with all they need in turn, for arm64, as
# apt resolves them (mmdebstrap, extract only); kept in the image's folder, under a key of its own.
dep_names=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/(.*)//; s/|.*//; s/ //g' | grep . | tr '\n' ',')
look_up $(for n in ${dep_names//,/ } i2c-tools; do echo "$n:arm64"; done)
deps=$image/deps-$({ echo "$dep_names"; for n in ${dep_names//,/ } i2c-tools; do candidate "$n:arm64"; done; } |
                   sha256sum | cut -c1-16)
deps_folder() {
  [ ! -e "$deps/Packages" ] || return 0
  note "the dependencies' folder: ${dep_names}i2c-tools"
  rm -rf "$deps.new"
  mkdir -p "$deps.new"
  mmdebstrap --quiet --variant=extract --architectures=arm64 --skip=cleanup/apt/cache \
    --include="${dep_names}i2c-tools" bookworm "$deps.new/root" "$(debian_sources)"
  mv "$deps.new/root/var/cache/apt/archives"/*.deb "$deps.new/"
  rm -rf "$deps.new/root"
  (cd "$deps.new" && dpkg-scanpackages --multiversion . >Packages 2>/dev/null)
  mv "$deps.new" "$deps"
}

# Runs share the image, each booting it with its writes thrown away: held shared while in use, and
# alone only to build what is missing (a build removes the images of other keys).
exec 9>"$cache/lock"
flock -s 9
if [ ! -e "$image/root.img" ] || [ ! -e "$deps/Packages" ]; then
  flock -u 9
  flock 9
  [ -e "$image/root.img" ] || build_image "$image"
  deps_folder
  flock -s 9
fi
note "image $key in $image"

# --- The checks ---------------------------------------------------------------------------------
share=$(mktemp -d)
trap 'rm -rf "$share"' EXIT
chmod 755 "$share"
mkdir -p "$share/out"
cp -r "$deps" "$share/deps"
cp "$deb" "$share/lumiro.deb"
cp "$image"/*.ko "$here/checks.sh" "$build/bin/test_i2c" "$share/"
aarch64-linux-gnu-g++ -std=c++17 -O2 -Wall -Wextra -Werror -static -o "$share/als-pulse" "$here/als-pulse.cpp"
chmod -R a+rX "$share"

note "booting the system for the checks"
status=0
boot "$image" "" 900 "$share/console.log" \
  -drive "file=$image/root.img,format=raw,if=none,id=root,snapshot=on" -device virtio-blk-device,drive=root \
  -fsdev "local,id=ci,path=$share,security_model=none" -device virtio-9p-device,fsdev=ci,mount_tag=ci || status=$?
results=$share/out/results
[ -e "$results" ] || : >"$results"
cat "$results"
held=$(grep -c '^held: ' "$results" || true)
not_held=$(grep -c '^not held: ' "$results" || true)
if [ "$status" -ne 0 ] || ! grep -qx 'checks: finished' "$results" || [ "$not_held" -ne 0 ] || [ "$held" -eq 0 ]; then
  [ "$status" -eq 0 ] || echo "qemu-system-aarch64 ended with status $status (124: out of time)" >&2
  grep -qx 'checks: finished' "$results" || echo "the checks did not finish" >&2
  echo "--- the guest's details:" >&2
  cat "$share/out/details" >&2 2>/dev/null || true
  echo "--- the end of its console:" >&2
  tail -n 40 "$share/console.log" >&2
  note "$held held, $not_held not held"
  exit 1
fi
note "$held held, $not_held not held"
