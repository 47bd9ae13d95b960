#!/usr/bin/env bash
# The package's prerm and postrm, run as dpkg runs them, against a stand-in systemctl: prerm
# stops every unit the package can install, on remove only; postrm's purge takes every one of
# their enablement links away and leaves other units' links alone. systemd is made to look
# running in a mount namespace of our own (a tmpfs over /run); exit 77 (skipped) where one
# cannot be made.
# usage: maintainer-scripts.sh PACKAGING_DIR
set -euo pipefail
packaging=$1
[ "$(id -u)" -eq 0 ] && unshare --mount --propagation private true 2>/dev/null ||
  { echo "a mount namespace needs root here" >&2; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin"
cat >"$scratch/bin/systemctl" <<EOS
#!/bin/sh
echo "systemctl \$*" >>"$scratch/calls"
exit \${SYSTEMCTL_STATUS:-0}
EOS
chmod +x "$scratch/bin/systemctl"
units=$(cd "$packaging/systemd" && ls *.service.in | sed 's/\.in$//' | sort | tr '\n' ' ' | sed 's/ $//')
failures=0
check() {  # NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    printf '%s:\n  expected: %s\n  got:      %s\n' "$1" "$2" "$3" >&2
    failures=$((failures + 1))
  fi
}
# Runs a maintainer script with its arguments; SYSTEMD=1 makes systemd look running.
run() {
  local script=$1
  shift
  : >"$scratch/calls"
  local status=0
  if [ "${SYSTEMD:-0}" = 1 ]; then
    unshare --mount --propagation private sh -c 'mount -t tmpfs lumiro-test /run && mkdir -p /run/systemd/system &&
      exec env PATH="$0:$PATH" sh "$@"' "$scratch/bin" "$packaging/debian/$script" "$@" || status=$?
  else
    env PATH="$scratch/bin:$PATH" sh "$packaging/debian/$script" "$@" || status=$?
  fi
  echo "$status $(sort "$scratch/calls" | tr '\n' ';')"
}

check "prerm remove stops every unit" "0 systemctl stop $units;" "$(SYSTEMD=1 run prerm remove)"
check "prerm remove: a failing stop does not fail the removal" "0 systemctl stop $units;" \
  "$(SYSTEMD=1 SYSTEMCTL_STATUS=1 run prerm remove)"
check "prerm upgrade leaves the services" "0 " "$(SYSTEMD=1 run prerm upgrade 0.4.0)"
check "prerm remove without systemd" "0 " "$(run prerm remove)"
check "postrm remove reloads" "0 systemctl daemon-reload;" "$(SYSTEMD=1 run postrm remove)"

# Purge, in a root of our own as dpkg --root gives it: our units' links go, another's stay.
root=$scratch/root
mkdir -p "$root/etc/systemd/system/multi-user.target.wants" "$root/etc/systemd/system/sockets.target.requires"
for unit in $units; do
  ln -s "/lib/systemd/system/$unit" "$root/etc/systemd/system/multi-user.target.wants/$unit"
  ln -s "/lib/systemd/system/$unit" "$root/etc/systemd/system/sockets.target.requires/$unit"
done
ln -s /lib/systemd/system/ssh.service "$root/etc/systemd/system/multi-user.target.wants/ssh.service"
check "postrm purge with a root of its own" "0 " "$(DPKG_ROOT=$root run postrm purge)"
check "postrm purge leaves no link of ours, and the others" \
  "$root/etc/systemd/system/multi-user.target.wants/ssh.service" \
  "$(find "$root/etc/systemd/system" -type l | sort | tr '\n' ' ' | sed 's/ $//')"
mkdir -p "$scratch/empty"
check "postrm purge with nothing enabled" "0 " "$(SYSTEMD=1 DPKG_ROOT=$scratch/empty run postrm purge)"
[ "$failures" -eq 0 ] || { echo "$failures failed" >&2; exit 1; }
echo "maintainer scripts: $(echo "$units" | wc -w) units, every case as expected"
