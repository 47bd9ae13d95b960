#!/usr/bin/env bash
# The service units as the build filled them in must parse without a single complaint from
# systemd-analyze verify. Exit 77 (skipped) where there is no systemd-analyze.
# usage: verify-units.sh UNIT_DIR INSTALL_BIN_DIR BUILD_BIN_DIR
set -euo pipefail
unit_dir=$1
install_bin_dir=$2
bin_dir=$3
command -v systemd-analyze >/dev/null || { echo "no systemd-analyze here" >&2; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
shopt -s nullglob
units=("$unit_dir"/*.service)
[ ${#units[@]} -gt 0 ] || { echo "no units in $unit_dir" >&2; exit 1; }
status=0
for unit in "${units[@]}"; do
  # verify also checks that each ExecStart= program exists: point it at this build's.
  sed "s|$install_bin_dir/|$bin_dir/|g" "$unit" >"$scratch/$(basename "$unit")"
  out=$(SYSTEMD_LOG_LEVEL=notice systemd-analyze verify "$scratch/$(basename "$unit")" 2>&1) || status=1
  if [ -n "$out" ]; then
    echo "$(basename "$unit"):" >&2
    echo "$out" >&2
    status=1
  fi
done
exit $status
