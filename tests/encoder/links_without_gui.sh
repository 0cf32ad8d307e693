#!/bin/sh
# Fails when the program given links Qt Gui or Qt Widgets.
set -eu
libraries=$(ldd "$1")
if printf '%s\n' "$libraries" | grep -E 'libQt6(Gui|Widgets)'; then
  echo "$1 links Qt Gui or Widgets" >&2
  exit 1
fi
printf '%s\n' "$libraries" | grep -q libQt6Core || { echo "ldd shows no Qt Core in $1" >&2; exit 1; }
