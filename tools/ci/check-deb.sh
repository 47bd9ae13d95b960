#!/usr/bin/env bash
# Checks one built lumiro .deb: its control fields, its exact file list, that the programs are
# built for the package's architecture, and that the service unit names the installed program.
# usage: check-deb.sh PACKAGE.deb ARCH VERSION
set -euo pipefail
. "$(dirname "$0")/../cli.sh"
usage="usage: tools/ci/check-deb.sh PACKAGE.deb ARCH VERSION
Checks a built lumiro package: its control fields, its exact file list, the programs'
architecture and the service units' paths.
  --help     this text; --version: the version"
lumiro_standard_options "$usage" "$@"
[ $# -eq 3 ] || { printf '%s\n' "$usage" >&2; exit 2; }
deb=$1
arch=$2
version=$3

fail() { echo "$deb: $*" >&2; exit 1; }

[ "$(dpkg-deb -f "$deb" Package)" = lumiro ] || fail "package name is not lumiro"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version is not $version"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "architecture is not $arch"
depends=$(dpkg-deb -f "$deb" Depends)
for dep in libc6 libstdc++6 libi2c0; do
  [[ ", $depends" == *", $dep "* || ", $depends," == *", $dep,"* ]] || fail "Depends lacks $dep: $depends"
done

# Every path the package holds; a new installed file is added here on purpose.
expected="./usr/
./usr/bin/
./usr/bin/pulsedemo
./usr/bin/pulsemeter
./usr/bin/stressmon
./usr/lib/
./usr/lib/systemd/
./usr/lib/systemd/system/
./usr/lib/systemd/system/lumiro-stressmon.service
./usr/lib/sysusers.d/
./usr/lib/sysusers.d/lumiro.conf
./usr/lib/udev/
./usr/lib/udev/rules.d/
./usr/lib/udev/rules.d/60-lumiro-i2c.rules
./usr/share/
./usr/share/doc/
./usr/share/doc/lumiro/
./usr/share/doc/lumiro/LICENSE
./usr/share/doc/lumiro/README.md
./usr/share/doc/lumiro/copyright
./usr/share/doc/lumiro/docs/
./usr/share/lumiro/
./usr/share/lumiro/coeffnoise.dat"
# The pictures of docs/ go along with the README, whatever they are.
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
while IFS= read -r path; do
  suffix=""
  [ -d "$source_dir/docs/$path" ] && suffix=/
  expected+=$'\n'"./usr/share/doc/lumiro/docs/$path$suffix"
done < <(cd "$source_dir/docs" && find . -mindepth 1 -printf '%P\n')
actual=$(dpkg-deb -c "$deb" | awk '{print $6}' | sort)
# lumiro-web and its unit come where the build had cpp-httplib and nlohmann-json.
web=0
if grep -qx './usr/bin/lumiro-web' <<<"$actual"; then
  web=1
  expected="$expected
./usr/bin/lumiro-web
./usr/lib/systemd/system/lumiro-web.service"
  [[ ", $depends," == *", libcpp-httplib0.11,"* || ", $depends" == *", libcpp-httplib0.11 "* ]] ||
    fail "Depends lacks libcpp-httplib0.11: $depends"
fi
# The lab's station and view, and their units, come where the build had the MQTT client.
lab=0
if grep -qx './usr/bin/lumiro-publish' <<<"$actual"; then
  lab=1
  expected="$expected
./usr/bin/lumiro-lab
./usr/bin/lumiro-publish
./usr/lib/systemd/system/lumiro-lab.service
./usr/lib/systemd/system/lumiro-publish.service"
  [[ ", $depends," == *", libpaho-mqtt1.3 "* ]] || fail "Depends lacks libpaho-mqtt1.3: $depends"
fi
if [ "$actual" != "$(sort <<<"$expected")" ]; then
  diff <(sort <<<"$expected") <(echo "$actual") >&2 || true
  fail "file list differs (< expected, > in the package)"
fi

case $arch in
  amd64) machine="X86-64" ;;
  armhf) machine="ARM" ;;
  arm64) machine="AArch64" ;;
  *) fail "unknown architecture $arch" ;;
esac
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch"
programs="pulsedemo pulsemeter stressmon"
[ "$web" -eq 0 ] || programs="$programs lumiro-web"
[ "$lab" -eq 0 ] || programs="$programs lumiro-publish lumiro-lab"
for program in $programs; do
  # Read whole before it is searched: under pipefail a grep -q that stops reading early fails
  # the pipe whenever the writer is still writing.
  header=$(readelf -h "$scratch/usr/bin/$program")
  grep -Eq "Machine: +.*$machine\$" <<<"$header" ||
    fail "$program is not built for $arch ($(grep Machine <<<"$header"))"
  [ -x "$scratch/usr/bin/$program" ] || fail "$program is not executable"
done
grep -qx 'ExecStart=/usr/bin/stressmon' "$scratch/usr/lib/systemd/system/lumiro-stressmon.service" ||
  fail "the stressmon unit does not start /usr/bin/stressmon"
if [ "$web" -eq 1 ]; then
  grep -q '^ExecStart=/usr/bin/lumiro-web ' "$scratch/usr/lib/systemd/system/lumiro-web.service" ||
    fail "the lumiro-web unit does not start /usr/bin/lumiro-web"
fi
if [ "$lab" -eq 1 ]; then
  grep -q '^ExecStart=/usr/bin/lumiro-lab ' "$scratch/usr/lib/systemd/system/lumiro-lab.service" ||
    fail "the lumiro-lab unit does not start /usr/bin/lumiro-lab"
  grep -q "^ExecStart=/bin/sh -c '/usr/bin/pulsemeter .* | /usr/bin/lumiro-publish " \
    "$scratch/usr/lib/systemd/system/lumiro-publish.service" ||
    fail "the lumiro-publish unit does not start /usr/bin/pulsemeter into /usr/bin/lumiro-publish"
fi
for script in postinst prerm postrm; do
  dpkg-deb --info "$deb" "$script" >/dev/null 2>&1 || fail "no $script"
done
echo "$deb: $arch, $(wc -l <<<"$actual") paths, Depends: $depends"
