#!/bin/sh
# Builds the INI fuzzer and runs it for SECONDS on a copy of the seed corpus.
# Exits non-zero on any finding; the crashing input is left in the build directory.
set -eu

if [ $# -ne 1 ]; then
  echo "usage: $0 SECONDS" >&2
  exit 2
fi
seconds=$1
here=$(cd "$(dirname "$0")" && pwd)
build=${FUZZ_BUILD_DIR:-build-fuzz}

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
ninja -j2 -C "$build" ini_fuzzer

corpus="$build/corpus-run"
rm -rf "$corpus"
mkdir -p "$corpus"
cp "$here"/corpus/* "$corpus"/

"$build/ini_fuzzer" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$build/" "$corpus"
