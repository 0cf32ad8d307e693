#!/usr/bin/env bash
# Each program answers --version with its name and the project's version, exit status 0,
# and nothing on standard error, without a display.
#   version_test.sh VERSION PROGRAM...
set -euo pipefail
version=$1
shift
for program in "$@"; do
  name=$(basename "$program")
  errors=$(mktemp)
  output=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --version 2>"$errors") ||
    { echo "$name --version failed: $(cat "$errors")" >&2; exit 1; }
  [ "$output" = "$name $version" ] || { echo "$name --version said \"$output\", not \"$name $version\"" >&2; exit 1; }
  [ ! -s "$errors" ] || { echo "$name --version wrote to standard error: $(cat "$errors")" >&2; exit 1; }
  rm -f "$errors"
done
