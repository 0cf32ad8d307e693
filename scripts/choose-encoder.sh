#!/usr/bin/env bash
# Decides for run.sh whether the virtual encoder starts beside the panel, and says so in one
# line on standard output, with how to choose otherwise.
#   choose-encoder.sh [--virtual | --real]
# Exit status: 0 start the virtual encoder, 1 the panel alone, 2 usage.
# Only a USB or ACM adapter counts as an encoder's port: a built-in UART (/dev/ttyS0) is
# listed on nearly every PC, with nothing or the console behind it. KOLTAR_DEVICE_DIR names
# the folder listed instead of /dev, so that tests give it a machine of their own.
set -euo pipefail
shopt -s nullglob
devices=${KOLTAR_DEVICE_DIR:-/dev}
case "${1:-}" in
  --virtual)
    echo "Starting the virtual encoder beside the panel, as --virtual asks (without it, a USB or ACM adapter plugged in is used alone)."
    exit 0 ;;
  --real)
    echo "Starting the panel alone, as --real asks: choose the encoder's port in the port box (--virtual starts the virtual encoder beside it)."
    exit 1 ;;
  "") ;;
  *) echo "choose-encoder.sh: unexpected argument \"$1\" (--virtual or --real)" >&2; exit 2 ;;
esac
adapters=("$devices"/ttyUSB* "$devices"/ttyACM*)
if [ ${#adapters[@]} -gt 0 ]; then
  echo "Starting the panel alone for the serial adapter /dev/$(basename "${adapters[0]}"): choose the encoder's port in the port box (./scripts/run.sh --virtual starts the virtual encoder beside it)."
  exit 1
fi
echo "No USB or ACM serial adapter found: starting the virtual encoder beside the panel (plug in an adapter to use a real encoder; one on a built-in port such as ttyS1: ./scripts/run.sh --real)."
exit 0
