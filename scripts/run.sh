#!/usr/bin/env bash
# Builds the panel and starts it in the current directory, where it keeps koltar.ini.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
"$source_dir/scripts/install-deps.sh"
build="$source_dir/build/release"
cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOLTAR_TESTS=OFF >/dev/null
cmake --build "$build" --target koltar -j"$(nproc)"
exec "$build/koltar"
