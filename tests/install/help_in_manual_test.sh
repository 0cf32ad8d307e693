#!/usr/bin/env bash
# Fails when an option or an exit status that PROGRAM --help prints is missing
# from its manual page, or when man warns about the page.
#   help_in_manual_test.sh PROGRAM PAGE
set -euo pipefail
program=$1
page=$2
command -v man >/dev/null || { echo "man is missing: apt-get install man-db" >&2; exit 1; }

help=$(QT_QPA_PLATFORM=offscreen "$program" --help)
# Wide enough that no paragraph is broken, so no option is split at a hyphen.
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=1000 man --warnings -l "$page" 2>&1 >/dev/null) || true
[ -z "$warnings" ] || { echo "man warns about $page: $warnings" >&2; exit 1; }
manual=$(LC_ALL=C.UTF-8 MANWIDTH=1000 man -l "$page")

options=$({ grep -oE '(^|[][[:space:](,|])--?[[:alpha:]][[:alnum:]-]*' <<<"$help" || true; } |
          sed 's/^[^-]*//' | sort -u)
# "Exit status: 0 sent; 1 usage ..." names each status at the start of a clause.
statuses=$(tr '\n' ' ' <<<"$help" | { grep -oE '(Exit status:|[;,]) +[0-9]+ ' || true; } |
           grep -oE '[0-9]+' | sort -u || true)
[ -n "$options$statuses" ] || { echo "found neither options nor exit statuses in: $help" >&2; exit 1; }

missing=()
for option in $options; do
  grep -qE -- "(^|[^[:alnum:]_-])$option([^[:alnum:]_-]|$)" <<<"$manual" || missing+=("$option")
done
exit_section=$(awk '/^EXIT STATUS/ { inside = 1; next } /^[^[:space:]]/ { inside = 0 } inside' <<<"$manual")
for status in $statuses; do
  grep -qE "^[[:space:]]+$status([[:space:]]|$)" <<<"$exit_section" || missing+=("exit status $status")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "$(basename "$page") lacks what $(basename "$program") --help prints: ${missing[*]}" >&2
  exit 1
fi
echo "checked $(wc -w <<<"$options $statuses") options and exit statuses"
