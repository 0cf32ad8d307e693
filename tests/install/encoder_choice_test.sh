#!/usr/bin/env bash
# run.sh's choice of the virtual encoder, on machines of the test's own making: only a USB or
# ACM adapter keeps it from starting, and its one line says what it did and how to choose.
#   encoder_choice_test.sh CHOOSE_ENCODER_SCRIPT
set -euo pipefail
choose=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# devices listed | argument | expected status (0 virtual, 1 panel alone) | words the line holds
cases=(
  "|       |0|No USB or ACM serial adapter|--real"
  "ttyS0|  |0|virtual encoder|--real"
  "ttyS0 ttyS1 ttyS31 ttyAMA0 console tty0 ptmx||0|virtual encoder|plug in"
  "ttyUSB0||1|/dev/ttyUSB0|--virtual"
  "ttyACM0||1|/dev/ttyACM0|--virtual"
  "ttyS0 ttyUSB3||1|/dev/ttyUSB3|--virtual"
  "ttyUSB0|--virtual|0|virtual encoder|--virtual"
  "ttyS0|--real|1|port box|--virtual"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r devices argument expected first second <<<"$entry"
  argument=${argument// /}
  machine=$work/dev-$RANDOM$RANDOM
  mkdir "$machine"
  for device in $devices; do : >"$machine/$device"; done
  status=0
  output=$(KOLTAR_DEVICE_DIR=$machine "$choose" $argument 2>&1) || status=$?
  label="devices \"$devices\"${argument:+ with $argument}"
  if [ "$status" != "$expected" ]; then
    echo "FAIL: $label: status $status, not $expected ($output)"; failures=$((failures + 1)); continue
  fi
  if [ "$(wc -l <<<"$output")" -ne 1 ] || [[ $output != *"$first"* ]] || [[ $output != *"$second"* ]]; then
    echo "FAIL: $label: said \"$output\", not one line with \"$first\" and \"$second\""; failures=$((failures + 1))
  fi
done

# A folder that cannot be listed is a machine without adapters, not an error.
status=0
output=$(KOLTAR_DEVICE_DIR=$work/none "$choose" 2>&1) || status=$?
[ "$status" -eq 0 ] || { echo "FAIL: an absent device folder: status $status ($output)"; failures=$((failures + 1)); }

status=0
output=$(KOLTAR_DEVICE_DIR=$work "$choose" --ports 2>&1) || status=$?
[ "$status" -eq 2 ] || { echo "FAIL: an unknown argument: status $status ($output)"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] || exit 1
echo "the virtual encoder starts unless a USB or ACM adapter is listed, or as asked"
