#!/usr/bin/env bash
# Builds and runs the benchmarks: the port scan (Google Benchmark), the upload against the
# simulated device on three kinds of line, and vobisk-flash on 1, 8 and 32 devices at once
# (about seven minutes; pass --quick for a smoke run of the upload).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build
cmake --build build --target upload_bench scan_bench gang_bench vobisk-flash

build/bench/scan_bench
echo
build/bench/upload_bench "$@"
echo
build/bench/gang_bench build/cli/vobisk-flash
