#!/bin/sh
# Builds the fuzzer TARGET (ini, command_line, rds, mpx or iq) and runs it for SECONDS on a copy of its
# seed corpus. Exits non-zero on any finding; the crashing input is left in the build
# directory.
set -eu

if [ $# -ne 2 ]; then
  echo "usage: $0 ini|command_line|rds|mpx|iq SECONDS" >&2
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

# The whole project, of which only the fuzzer and the libraries it links are built.
cmake -S "$here/.." -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DKOLTAR_FUZZ=ON -DKOLTAR_TESTS=OFF >/dev/null
ninja -j2 -C "$build" "${target}_fuzzer"

corpus="$build/corpus-$target"
rm -rf "$corpus"
mkdir -p "$corpus"
cp "$here/corpus/$target"/* "$corpus"/

"$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$build/$target-" "$corpus"
