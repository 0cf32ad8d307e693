#!/usr/bin/env bash
# koltar-monitor's bash completion, run as a Tab runs it: every option --help names is offered,
# an option that belongs to another is offered only beside it, and a port comes from
# koltar-list-ports.   koltar_monitor_completion_test.sh MONITOR COMPLETION LIST_PORTS
set -euo pipefail
monitor=$1
completion=$2
export PATH="$(dirname "$3"):$PATH"
[ -r /usr/share/bash-completion/bash_completion ] || { echo "bash-completion is missing" >&2; exit 1; }

complete_words() {
  bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$0"
    compopt() { :; }
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _koltar_monitor koltar-monitor "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' "$completion" "$@"
}
failures=0
fail() { echo "$*" >&2; failures=$((failures + 1)); }

offered=$(complete_words koltar-monitor --rtl-sdr 98.5M --rtl-tcp host:1234 --check --mpx x --)
for option in $(QT_QPA_PLATFORM=offscreen "$monitor" --help | grep -oE '(^|[][ (|])--[a-z][a-z-]*' | sed 's/^[^-]*//' | sort -u); do
  grep -qx -- "$option" <<<"$offered" || fail "not offered: $option"
done
alone=$(complete_words koltar-monitor --)
for option in --device --gain --ppm --frequency --rate --timeout --json; do
  grep -qx -- "$option" <<<"$alone" && fail "$option offered without the option it belongs to"
done
grep -qx -- --check <<<"$alone" || fail "--check not offered"
ports=$(complete_words koltar-monitor --port "")
expected=$(koltar-list-ports 2>/dev/null || true)
[ "$(sort <<<"$ports")" = "$(sort <<<"$expected")" ] || [ -z "$expected" ] || fail "ports: $ports, listed: $expected"
[ $failures -eq 0 ] && echo "completion offers every option of --help where it belongs"
exit $failures
