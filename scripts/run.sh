#!/usr/bin/env bash
# Builds the panel and starts it in the current directory, where it keeps koltar.ini.
# Unless a USB or ACM serial adapter is plugged in, or with --virtual, the virtual encoder
# starts beside it, so that the panel has something to talk to; --real starts the panel
# alone, for an encoder on a built-in port. The first line says which it did.
set -euo pipefail
case "${1:-}" in
  --virtual|--real|"") ;;
  -h|--help)
    echo "Usage: $0 [--virtual | --real]"
    echo "Builds and starts the panel. Unless a USB or ACM serial adapter is plugged in, the"
    echo "virtual encoder starts beside it; --virtual starts it anyway, --real never."
    exit 0 ;;
  *) echo "run.sh: unexpected argument \"$1\" (try --help)" >&2; exit 2 ;;
esac
scripts="$(cd "$(dirname "$0")" && pwd)"
choice=0
"$scripts/choose-encoder.sh" "$@" || choice=$?
case $choice in
  0) virtual=1 ;;
  1) virtual= ;;
  *) exit "$choice" ;;
esac
source_dir="$(dirname "$scripts")"
"$source_dir/scripts/install-deps.sh"
build="$source_dir/build/release"
cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOLTAR_TESTS=OFF >/dev/null
cmake --build "$build" --target koltar koltar-encoder -j"$(nproc)"

if [ -z "$virtual" ]; then
  exec "$build/app/koltar"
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
