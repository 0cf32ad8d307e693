#!/usr/bin/env bash
# Builds the panel and its tests with AddressSanitizer and UndefinedBehaviorSanitizer,
# then runs every test. CTest's summary is the last thing printed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKOLTAR_SANITIZE=ON -DKOLTAR_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
exec ctest --output-on-failure -j"$(nproc)" --timeout 300
