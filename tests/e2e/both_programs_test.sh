#!/usr/bin/env bash
# Both real programs: the virtual encoder headless on its pseudo-terminal, reached
# through its stable link, and the panel under Xvfb, worked with mouse and keys as
# an operator would: type the link into the port box, tick TA and MS, send the
# radiotext stored in koltar.ini, press "Exit".
set -euo pipefail
panel=$(realpath "$1")
encoder=$(realpath "$2")

work=$(mktemp -d)
xvfb_pid=
panel_pid=
encoder_pid=
cleanup() {
  [ -n "$panel_pid" ] && kill "$panel_pid" 2>/dev/null || true
  # The encoder ends when its input pipe closes; the signal is for a stuck one.
  exec 3>&- || true
  [ -n "$encoder_pid" ] && kill "$encoder_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "$1"
  echo "--- encoder output:"; cat "$work/encoder.out" "$work/encoder.err" 2>/dev/null || true
  exit 1
}

# Tries "$@" every tenth of a second, $1 times at most.
wait_until() {
  local tries=$1
  shift
  for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.1; done
  return 1
}

received_lines() { grep -F '"event":"received"' "$work/encoder.out" || true; }
received_count_is_at_least() { [ "$(received_lines | wc -l)" -ge "$1" ]; }
received() { received_lines | sed -n "$1p"; }

# Checks that the n-th received line is `command`, accepted, and holds each of the
# further JSON fragments in the station state after it.
expect_received() {
  local number=$1 command=$2
  shift 2
  local line
  line=$(received "$number")
  case "$line" in
    *"\"text\":\"$command\""*) ;;
    *) fail "line $number is not $command: $line" ;;
  esac
  case "$line" in *'"ok":true'*) ;; *) fail "$command refused: $line" ;; esac
  for fragment in "$@"; do
    case "$line" in *"$fragment"*) ;; *) fail "after $command, no $fragment: $line" ;; esac
  done
}

# The encoder, its standard input a pipe that this script holds open on descriptor 3;
# the other programs started here must not inherit it.
mkfifo "$work/encoder-input"
"$encoder" --headless --link "$work/port" --eeprom "$work/eeprom.json" \
  <"$work/encoder-input" >"$work/encoder.out" 2>"$work/encoder.err" &
encoder_pid=$!
exec 3>"$work/encoder-input"
wait_until 300 grep -q '"event":"power-on"' "$work/encoder.out" || fail "the encoder did not start"
[ -L "$work/port" ] || fail "no link to the encoder's port"

# Xvfb picks a free display itself, so parallel tests never race for one.
Xvfb -displayfd 4 -screen 0 1024x768x24 -nolisten tcp 4>"$work/display" >/dev/null 2>&1 3>&- &
xvfb_pid=$!
wait_until 300 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"

# A port that does not exist, so that nothing can reach a real serial line before
# the port is typed; the radiotext to send.
printf '[Serial]\r\nPort=/dev/null-port\r\n[RT]\r\nText=Hello from koltar.ini\r\n' \
  >"$work/koltar.ini"
(cd "$work" && exec "$panel" 3>&-) &
panel_pid=$!

window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Form1$' | head -n 1) || true
[ -n "$window" ] || fail "no window titled Form1"

# Client-area coordinates: port box 16,466 (180 x 24); TA 384,192 and MS 500,192
# (56 x 22); "Send RT" 280,288 (82 x 26); "Exit" 8,496 (75 x 25).
xdotool mousemove --sync --window "$window" 60 478 click 1
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "$work/port"
xdotool mousemove --sync --window "$window" 395 203 click 1
wait_until 100 received_count_is_at_least 1 || fail "TA1 did not arrive"
xdotool mousemove --sync --window "$window" 511 203 click 1
wait_until 100 received_count_is_at_least 2 || fail "MS1 did not arrive"
xdotool mousemove --sync --window "$window" 321 301 click 1
wait_until 100 received_count_is_at_least 3 || fail "the radiotext did not arrive"

expect_received 1 TA1 '"ta":true' '"ms":false'
expect_received 2 MS1 '"ta":true' '"ms":true'
expect_received 3 "RTHello from koltar.ini" '"text":"Hello from koltar.ini"'

xdotool mousemove --sync --window "$window" 40 508 click 1
wait_until 200 eval '! kill -0 "$panel_pid" 2>/dev/null' || fail "the panel did not end"
status=0
wait "$panel_pid" || status=$?
panel_pid=
[ "$status" -eq 0 ] || fail "the panel ended with status $status"
grep -qF "Port=$work/port" "$work/koltar.ini" || fail "the typed port was not saved"

exec 3>&-
wait_until 100 eval '! kill -0 "$encoder_pid" 2>/dev/null' || fail "the encoder did not end"
status=0
wait "$encoder_pid" || status=$?
encoder_pid=
[ "$status" -eq 0 ] || fail "the encoder ended with status $status"
[ ! -s "$work/encoder.err" ] || fail "the encoder wrote errors"
[ "$(received_lines | wc -l)" -eq 3 ] || fail "the encoder received more than the three commands"
echo "TA1, MS1 and the stored radiotext decoded by the encoder; both programs ended cleanly"
