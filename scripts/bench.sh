#!/usr/bin/env bash
# Builds and runs the benchmarks: the port scan (Google Benchmark), the upload against the
# simulated device on three kinds of line, vobisk-flash on 1, 8 and 32 devices at once, and
# the window answering pings during a 47 s upload (about nine minutes; pass --quick for a
# smoke run of the upload).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
cmake -S . -B build -DVOBISK_TESTS=ON -DVOBISK_BENCHMARKS=ON
cmake --build build --target upload_bench scan_bench gang_bench remote_bench watch_bench vobisk-flash

build/bench/scan_bench
echo
build/bench/upload_bench "$@"
echo
build/bench/gang_bench build/cli/vobisk-flash
echo
build/bench/remote_bench build/cli/vobisk-flash
echo
build/bench/watch_bench build/cli/vobisk-flash
echo
# The window's answers to the window system's pings during a 47 s upload, under Xvfb.
cmake --build build --target vobisk-update vobisk-sim vobisk-mkimage
xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" /usr/bin/python3 tests/ui/window_x11_test.py \
  build/ui/qt/vobisk-update build/tools/sim/vobisk-sim build/tools/mkimage/vobisk-mkimage --measure
