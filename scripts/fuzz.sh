#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) into build-fuzz/ and runs each of them at the
# same time for SECONDS (default 60) on a copy of its seed corpus in fuzz/corpus/. A crash, a
# sanitizer report or a difference from a model fails; the reproducer stays in build-fuzz/.
# Longer runs: scripts/fuzz.sh 3600; one target alone: build-fuzz/fuzz/fuzz_image_reader DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
scripts/deps.sh build clang libclang-rt-14-dev

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOBISK_FUZZ=ON \
  -DVOBISK_WINDOW=OFF -DVOBISK_TESTS=OFF -DVOBISK_BENCHMARKS=OFF >/dev/null
targets=(image_reader command_line device_path records_file)
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/#/fuzz_}" >/dev/null

pids=()
for target in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$target
  rm -rf "$corpus" && mkdir -p "$corpus" && cp fuzz/corpus/"$target"/* "$corpus"/
  (cd build-fuzz && fuzz/fuzz_"$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    "corpus/$target" >"fuzz-$target.log" 2>&1) &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' build-fuzz/fuzz-"$target".log)
    coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' build-fuzz/fuzz-"$target".log | tail -1)
    echo "fuzz_$target: $runs runs in $seconds s, $coverage, corpus $(ls build-fuzz/corpus/"$target" | wc -l) inputs"
  else
    echo "fuzz_$target FAILED:" >&2
    tail -40 build-fuzz/fuzz-"$target".log >&2
    failed=1
  fi
done
exit "$failed"
