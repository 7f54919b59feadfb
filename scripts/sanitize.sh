#!/usr/bin/env bash
# The whole suite once more, built with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-sanitize/). Any report ends the program that makes it and fails its test; leaks in
# libraries that are not ours are suppressed by name in tests/sanitizer/lsan.supp.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
scripts/deps.sh test

# -O1 -g1, as the sanitizers' own guides advise: reports keep their lines, and the build takes
# half the time of -O2 -g.
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" -DVOBISK_SANITIZE=ON \
  -DVOBISK_BENCHMARKS=OFF >/dev/null
cmake --build build-sanitize -j"$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$top/tests/sanitizer/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-sanitize -j"$(nproc)" --output-on-failure
