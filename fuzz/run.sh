#!/bin/sh
# Builds the fuzzer TARGET (ini, command_line, rds, mpx, iq or uecp) and runs it for SECONDS on a copy of its
# seed corpus. Exits non-zero on any finding; the crashing input is left in the build
# directory. --build builds every fuzzer and runs none; --no-build runs one that is built, so
# that several can run at once on one build.
set -eu

usage="usage: $0 [--no-build] ini|command_line|rds|mpx|iq|uecp SECONDS, or $0 --build"
here=$(cd "$(dirname "$0")" && pwd)
build=${FUZZ_BUILD_DIR:-build-fuzz}
targets="ini command_line rds mpx iq uecp"

configure() {
  # The whole project, of which only the fuzzers and the libraries they link are built.
  cmake -S "$here/.." -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DKOLTAR_FUZZ=ON -DKOLTAR_TESTS=OFF >/dev/null
}

if [ "${1:-}" = --build ]; then
  [ $# -eq 1 ] || { echo "$usage" >&2; exit 2; }
  configure
  ninja -j4 -C "$build" $(for target in $targets; do printf '%s_fuzzer ' "$target"; done)
  exit 0
fi
build_first=true
if [ "${1:-}" = --no-build ]; then
  build_first=false
  shift
fi
if [ $# -ne 2 ]; then
  echo "$usage" >&2
  exit 2
fi
target=$1
seconds=$2
if [ ! -d "$here/corpus/$target" ]; then
  echo "$0: no fuzzer \"$target\"" >&2
  exit 2
fi

if $build_first; then
  configure
  ninja -j2 -C "$build" "${target}_fuzzer"
fi

corpus="$build/corpus-$target"
rm -rf "$corpus"
mkdir -p "$corpus"
cp "$here/corpus/$target"/* "$corpus"/

"$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$build/$target-" "$corpus"
