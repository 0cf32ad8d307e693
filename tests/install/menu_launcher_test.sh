#!/usr/bin/env bash
# The menu's launcher starts the panel in ~/.config/koltar, creating it, for any home folder's
# name, and keeps what the folder holds; without a home it starts nothing.
#   menu_launcher_test.sh LAUNCHER
set -euo pipefail
launcher=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A stand-in panel on PATH tells where it was started and with what.
mkdir "$work/bin"
cat >"$work/bin/koltar" <<'PANEL'
#!/bin/sh
pwd >"$KOLTAR_TEST_REPORT"
printf '%s\n' "$@" >>"$KOLTAR_TEST_REPORT"
PANEL
chmod +x "$work/bin/koltar"

# home folder's name | what is in ~/.config/koltar beforehand
cases=(
  "station|"
  "station|koltar.ini"
  "home with spaces|"
  'home $(touch injected) `touch injected`; touch injected|'
)
index=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name existing <<<"$entry"
  index=$((index + 1))
  home="$work/$index/$name"
  mkdir -p "$home"
  if [ -n "$existing" ]; then
    mkdir -p "$home/.config/koltar"
    printf '[Serial]\r\nPort=/dev/ttyUSB0\r\n' >"$home/.config/koltar/$existing"
  fi
  report="$work/$index/report"
  (cd "$work" && HOME=$home PATH="$work/bin:$PATH" KOLTAR_TEST_REPORT=$report "$launcher" --style fusion) ||
    { fail "home \"$name\": the launcher failed"; continue; }
  expected=$(printf "%s\n" "$home/.config/koltar" --style fusion)
  [ -d "$home/.config/koltar" ] && [ "$(cat "$report")" = "$expected" ] ||
    fail "home \"$name\": the panel reported \"$(cat "$report" 2>/dev/null)\", not \"$expected\""
  if [ -n "$existing" ] && ! grep -q 'Port=/dev/ttyUSB0' "$home/.config/koltar/$existing"; then
    fail "home \"$name\": $existing changed"
  fi
  [ -z "$(find "$work" -name injected)" ] || fail "home \"$name\": its name ran as a command"
done

status=0
(cd "$work" && env -u HOME PATH="$work/bin:$PATH" KOLTAR_TEST_REPORT="$work/no-home" "$launcher" 2>/dev/null) ||
  status=$?
[ "$status" -ne 0 ] && [ ! -e "$work/no-home" ] ||
  fail "without HOME: status $status, and the panel $( [ -e "$work/no-home" ] && echo started || echo "did not start")"

[ "$failures" -eq 0 ] || exit 1
echo "the panel starts in ~/.config/koltar, which the launcher creates"
