#!/usr/bin/env bash
# What CI runs, from a clean checkout: the format check; the build and the whole suite; the
# Debian package, checked, installed, run and removed (scripts/package.sh); the Windows half
# under Wine (scripts/windows-check.sh); the suite again with ASan and UBSan
# (scripts/sanitize.sh); the fuzz targets for 60 s each (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
step() { echo; echo "=== $* ($(date +%T))"; }

step format
scripts/check-format.sh

step build and test
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOBISK_TESTS=ON -DVOBISK_BENCHMARKS=ON \
  -DVOBISK_PACKAGING=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure

step package
scripts/package.sh

step windows
scripts/windows-check.sh

step sanitizers
scripts/sanitize.sh

step fuzz
scripts/fuzz.sh 60

step done
