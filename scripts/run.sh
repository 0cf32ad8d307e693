#!/usr/bin/env bash
# Builds the panel and starts it in the current directory, where it keeps koltar.ini.
# On a machine without a serial port, or with --virtual, the virtual encoder starts
# beside it, so that the panel has something to talk to.
set -euo pipefail
virtual=
case "${1:-}" in
  --virtual) virtual=1 ;;
  "") ;;
  -h|--help)
    echo "Usage: $0 [--virtual]"
    echo "Builds and starts the panel; --virtual also starts the virtual encoder,"
    echo "which it does anyway on a machine without a serial port."
    exit 0 ;;
  *) echo "run.sh: unexpected argument \"$1\" (try --help)" >&2; exit 2 ;;
esac
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
"$source_dir/scripts/install-deps.sh"
build="$source_dir/build/release"
cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOLTAR_TESTS=OFF >/dev/null
cmake --build "$build" --target koltar koltar-encoder koltar-list-ports -j"$(nproc)"

# The panel's own listing decides what counts as a serial port; when it cannot
# read the system's list, the panel reports that itself.
if [ -z "$virtual" ]; then
  ports=$("$build/tools/koltar-list-ports") || ports=
  if [ -n "$ports" ]; then
    exec "$build/app/koltar"
  fi
fi

# The encoder's port gets a stable name, in a directory of this user's alone.
if [ -n "${XDG_RUNTIME_DIR:-}" ]; then
  link_dir="$XDG_RUNTIME_DIR/koltar-encoder"
else
  link_dir="/tmp/koltar-encoder-$(id -un)"
fi
mkdir -p -m 700 "$link_dir"
if [ -L "$link_dir" ] || [ ! -O "$link_dir" ]; then
  echo "$link_dir belongs to someone else; remove it and try again." >&2
  exit 1
fi
link="$link_dir/port"
log="$link_dir/encoder.log"

"$build/encoder/koltar-encoder" --link "$link" >"$log" 2>&1 &
encoder_pid=$!
trap 'kill "$encoder_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  if grep -q '^port: ' "$log" || ! kill -0 "$encoder_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if ! grep -q '^port: ' "$log"; then
  cat "$log" >&2
  echo "The virtual encoder did not start." >&2
  exit 1
fi

echo "The virtual encoder is running on $link; the port box lists it while it runs."
"$build/app/koltar"
