#!/usr/bin/env bash
# Builds the panel and its tests with AddressSanitizer and UndefinedBehaviorSanitizer, then runs
# every test in two stages: first all but those that build a tree of their own (the Debian
# packages, the fuzzers), start a thousand programs or run GNU Radio's gr-rds, then those, so
# that they never compete with the tests that measure time. Each stage ends with CTest's
# summary; a failure in either fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# A compiler cache kept between runs; the package build and the fuzzers' build use it too.
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache
  # Precompiled headers are cached only when ccache may overlook their defines and time stamps.
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  # One cache for every clone, wherever it is: paths below it are hashed and compiled relative.
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
fi
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKOLTAR_SANITIZE=ON -DKOLTAR_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
# What the programs record of their sends goes to a folder of this run's own, not the user's.
rm -rf test-state
export XDG_STATE_HOME="$PWD/test-state"
heavy='package|fuzz|load|gr-rds'
status=0
ctest --output-on-failure -j"$(nproc)" --timeout 300 --label-exclude "$heavy" || status=$?
ctest --output-on-failure -j"$(nproc)" --timeout 300 --label-regex "$heavy" || status=$?
exit "$status"
