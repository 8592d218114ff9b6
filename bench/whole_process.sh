#!/usr/bin/env bash
# Whole-process timings against baselines measured in the same run, with
# hyperfine. Usage: bench/whole_process.sh BUILD_DIR (a Release build with
# POVOROT_BUILD_BENCH=ON).
set -euo pipefail
build=${1:?build folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cli=$build/cli/povorot-cli
kernel=$build/bench/bare_kernel

# A colourful 4000 x 3000 photo-sized picture.
"$build/bench/make_picture" "$work/big.bmp" 4000 3000
hyperfine --warmup 1 --runs 5 --export-json "$work/big.json" \
  -n kernel "$kernel $work/big.bmp $work/k.bmp 17" \
  -n cli "$cli rotate $work/big.bmp $work/c.bmp --angle 17 --log $work/big.log"
python3 - "$work/big.json" <<'PY'
import json, sys
r = {x['command']: x['median'] for x in json.load(open(sys.argv[1]))['results']}
print(f"4000x3000 rotation: cli {r['cli']*1000:.0f} ms, bare kernel {r['kernel']*1000:.0f} ms, ratio {r['cli']/r['kernel']:.2f}")
PY
