#!/usr/bin/env bash
# Fails when the program given links Qt Gui or Qt Widgets, directly or not.
set -euo pipefail
libraries=$(ldd "$1")
if grep -E 'libQt6(Gui|Widgets)' <<<"$libraries"; then
  echo "$1 links Qt Gui or Widgets" >&2
  exit 1
fi
grep -q 'libQt6Core' <<<"$libraries" || { echo "ldd shows no Qt Core: is $1 a program?" >&2; exit 1; }
