#!/usr/bin/env bash
# The real program under Xvfb: it maps a window titled "Form1", and pressing
# "Exit" ends it cleanly after saving koltar.ini in its working directory.
set -euo pipefail
program=$1

work=$(mktemp -d)
xvfb_pid=
program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself, so parallel tests never race for one.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(cat "$work/display")"

# The settings file decides the port: a port that does not exist, so that
# nothing can reach a real serial line.
printf '[Serial]\r\nPort=/dev/null-port\r\n' > "$work/koltar.ini"
(cd "$work" && exec "$program") &
program_pid=$!

window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Form1$' | head -n 1)
[ -n "$window" ] || { echo "no window titled Form1"; exit 1; }
xwininfo -id "$window" | grep -q 'Map State: IsViewable' || { echo "window not mapped"; exit 1; }
size=$(xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
# The designed 620 x 528 area and the send line under it.
width=${size%x*}
height=${size#*x}
[ "$width" -eq 620 ] && [ "$height" -gt 528 ] && [ "$height" -le 560 ] ||
  { echo "client area is $size"; exit 1; }

# "Exit" sits at 8,496 and is 75 x 25.
xdotool mousemove --window "$window" 40 508 click 1
for _ in $(seq 200); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$program_pid" 2>/dev/null; then echo "the program did not end"; exit 1; fi
status=0
wait "$program_pid" || status=$?
program_pid=
[ "$status" -eq 0 ] || { echo "the program ended with status $status"; exit 1; }
grep -q 'Mode=Scrolling PS' "$work/koltar.ini" || { echo "settings not saved"; exit 1; }
echo "window mapped as Form1 ($size), ended cleanly, settings saved"
