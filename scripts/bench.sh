#!/usr/bin/env bash
# Builds in Release and runs the benchmarks; extra arguments go to each program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_deps.sh bench
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPOVOROT_BUILD_BENCH=ON -DPOVOROT_BUILD_GUI=ON \
  -DBUILD_TESTING=OFF > /dev/null
cmake --build build-bench -j"$(nproc)"
for b in raster_benchmark rotate_benchmark merge_benchmark window_benchmark metafile_benchmark; do
  build-bench/bench/$b "$@"
done
bench/whole_process.sh build-bench
bench/peers.sh build-bench
