#!/usr/bin/env bash
# A station's long shift: boards plugged, flashed and pulled one after another against a running
# vobisk-flash --watch, 100,000 of them by default (about five minutes), or as many as the first
# argument says. Prints what the station holds after the first 50 and at the end: threads,
# memory maps, descriptors, address space and memory, which must stay as they were.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
cmake -S . -B build -DVOBISK_TESTS=ON >/dev/null
cmake --build build --target cli_test vobisk-flash
VOBISK_SOAK_BOARDS=${1:-100000} build/tests/cli/cli_test --gtest_filter=Station.StaysFlatOverALongShift
