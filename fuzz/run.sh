#!/bin/sh
# Builds the fuzzer TARGET (ini, command_line, rds, mpx, iq or uecp) and runs it for SECONDS on a copy of its
# seed corpus. Exits non-zero on any finding; the crashing input is left in the build
# directory.
set -eu

if [ $# -ne 2 ]; then
  echo "usage: $0 ini|command_line|rds|mpx|iq|uecp SECONDS" >&2
  exit 2
fi
target=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
build=${FUZZ_BUILD_DIR:-build-fuzz}
if [ ! -d "$here/corpus/$target" ]; then
  echo "$0: no fuzzer \"$target\"" >&2
  exit 2
fi

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
ninja -j2 -C "$build" "${target}_fuzzer"

corpus="$build/corpus-$target"
rm -rf "$corpus"
mkdir -p "$corpus"
cp "$here/corpus/$target"/* "$corpus"/

"$build/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$build/$target-" "$corpus"
