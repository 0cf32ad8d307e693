#!/usr/bin/env bash
# The include check on a small tree of its own: what it must refuse and what it must let pass.
#   layer_check_test.sh <check_includes.cmake>
set -euo pipefail
check=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{app,commands,link,tools,uecp,tests/commands,tests/support}
: > "$root/app/unit1.h"
: > "$root/link/serial_port.h"
: > "$root/commands/table.h"
: > "$root/uecp/uecp_frame.h"
: > "$root/tests/support/fixture.h"

failures=0
# expect <refused|accepted> <folder> <allowed> <file> <include line>
expect() {
  local want=$1 folder=$2 allowed=$3 file=$4 line=$5
  printf '%s\n' "$line" > "$root/$file"
  if cmake -DSOURCE_ROOT="$root" -DFOLDER="$folder" -DALLOWED="$allowed" -DSTAMP="$root/stamp" \
       -P "$check" > "$root/out" 2>&1; then got=accepted; else got=refused; fi
  if [ "$got" != "$want" ]; then
    echo "FAIL: $file with '$line' was $got, expected $want"; cat "$root/out"; failures=$((failures + 1))
  fi
  rm -f "$root/$file"
}

expect refused  commands       "commands"                       commands/a.cpp '#include "app/unit1.h"'
expect refused  commands       "commands"                       commands/a.cpp '#include "../app/unit1.h"'
expect refused  commands       "commands"                       commands/a.cpp '#include "./../link/serial_port.h"'
expect accepted commands       "commands"                       commands/a.cpp '#include "table.h"'
expect accepted link           "link;commands"                  link/a.cpp     '#include "../commands/table.h"'
expect refused  uecp           "uecp;platform;commands"         uecp/a.cpp     '#include "link/serial_port.h"'
expect accepted uecp           "uecp;platform;commands"         uecp/a.cpp     '#include "commands/table.h"'
expect refused  tools          "tools;commands"                 tools/a.cpp    '#include "uecp/uecp_frame.h"'
expect accepted tools          "tools;commands;uecp"            tools/a.cpp    '#include "uecp/uecp_frame.h"'
expect refused  tests/commands "tests/commands;tests/support;commands" tests/commands/a_test.cpp '#include "app/unit1.h"'
expect refused  tests/commands "tests/commands;tests/support;commands" tests/commands/a_test.cpp '#include "../../link/serial_port.h"'
expect accepted tests/commands "tests/commands;tests/support;commands" tests/commands/a_test.cpp '#include "support/fixture.h"'
expect accepted tests/commands "tests/commands;tests/support;commands" tests/commands/a_test.cpp '#include "commands/table.h"'
exit $failures
