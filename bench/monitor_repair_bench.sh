#!/usr/bin/env bash
# From an encoder that came back with an old memory to the monitor's alarm, and to the field
# put right by --repair, at the default grace: the virtual encoder's MPX signal stands for the
# receiver. Run by hand from a build: bench/monitor_repair_bench.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
encoder=$build/encoder/koltar-encoder
send=$build/tools/send/koltar-send
monitor=$build/tools/koltar_monitor/koltar-monitor
work=$(mktemp -d)
export XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT

start_encoder() { # the MPX file; sets port
  "$encoder" --headless --eeprom "$work/eeprom.json" --mpx "$1" >"$work/encoder.log" 2>&1 </dev/null &
  pids+=($!)
  until grep -q '^port: ' "$work/encoder.log" 2>/dev/null; do sleep 0.05; done
  port=$(sed -n 's/^port: //p' "$work/encoder.log")
}
record_of() { echo "$XDG_STATE_HOME/koltar/$(echo "${1#/}" | tr / -).json"; }

start_encoder "$work/before.raw"
"$send" --port "$port" pi D3C3 >/dev/null
"$send" --port "$port" ps "OLD FM" >/dev/null
"$send" --port "$port" rt "Old text" >/dev/null
"$send" --port "$port" store >/dev/null
"$send" --port "$port" ps "RADIO X" >/dev/null
"$send" --port "$port" rt "Morning show" >/dev/null
before=$port
kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true

start_encoder "$work/mpx.raw"
restarted=$(date +%s.%N)
# The same serial port after a restart, though a pseudo-terminal may come back as another.
[ "$port" = "$before" ] || mv "$(record_of "$before")" "$(record_of "$port")"
tail -c +1 -f "$work/mpx.raw" | "$monitor" --mpx - --port "$port" --repair 2>"$work/monitor.log" &
pids+=($!)
seen() { grep -q "$1" "$work/monitor.log" 2>/dev/null; }
until seen "RT differs for"; do sleep 0.1; done
alarm=$(date +%s.%N)
until seen "all agree again: .*RT"; do sleep 0.1; done
mended=$(date +%s.%N)
echo "encoder restarted with an old memory -> alarm: $(awk "BEGIN { print $alarm - $restarted }") s"
echo "encoder restarted with an old memory -> RT on air as sent again: $(awk "BEGIN { print $mended - $restarted }") s"
grep -E "differs for|sent again|agree again" "$work/monitor.log" | sed 's/^/  /'
