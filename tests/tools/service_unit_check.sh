#!/bin/sh
# A user service of the tools: systemd takes the unit as it is, and its sandbox
# keeps the exposure that `systemd-analyze security` reports at 4.0 or less.
set -eu
unit=$1
if ! command -v systemd-analyze >/dev/null 2>&1; then
  echo "systemd-analyze is missing: install the Debian package systemd (scripts/install-deps.sh)" >&2
  exit 1
fi
# The user manager's view needs a runtime folder, not a running manager.
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime"
systemd-analyze verify --user "$unit"
systemd-analyze security --offline=yes --user --threshold=40 "$unit"
