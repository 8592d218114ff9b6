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

ratio() {  # json, name, baseline, what
  python3 - "$@" <<'PY'
import json, sys
path, name, baseline, what = sys.argv[1:5]
r = {x['command']: x for x in json.load(open(path))['results']}
a, b = r[name], r[baseline]
cpu = lambda x: x['user'] + x['system']
print(f"{what}: {name} {a['median']*1000:.1f} ms wall, {cpu(a)*1000:.1f} ms CPU; "
      f"{baseline} {b['median']*1000:.1f} ms wall, {cpu(b)*1000:.1f} ms CPU; "
      f"ratio {a['median']/b['median']:.2f} wall, {cpu(a)/cpu(b):.2f} CPU")
PY
}

# Start-up: the tool's --help against a bare program printing a string.
hyperfine -N --warmup 20 --runs 200 --export-json "$work/help.json" \
  -n hello "$build/bench/bare_hello" -n cli "$cli --help" > /dev/null
ratio "$work/help.json" cli hello "--help"

# A 500 x 500 colourful rotation.
"$build/bench/make_picture" "$work/500.bmp" 500 500
hyperfine -N --warmup 3 --runs 30 --export-json "$work/500.json" \
  -n kernel "$kernel $work/500.bmp $work/k500.bmp 30" \
  -n cli "$cli rotate $work/500.bmp $work/c500.bmp --angle 30 --log $work/500.log" > /dev/null
ratio "$work/500.json" cli kernel "500x500 rotation"

# The full trace of an all-black 500 x 500 rotation (2.4 million lines) against
# copying the log it writes.
"$build/bench/make_picture" "$work/black.bmp" 500 500 black
"$cli" rotate "$work/black.bmp" "$work/b.bmp" --angle 30 --log "$work/trace.log"
hyperfine -N --warmup 2 --runs 20 --export-json "$work/trace.json" \
  --prepare "rm -f $work/trace2.log $work/copy.log" \
  -n cp "cp $work/trace.log $work/copy.log" \
  -n cli "$cli rotate $work/black.bmp $work/b.bmp --angle 30 --log $work/trace2.log" > /dev/null
ratio "$work/trace.json" cli cp "all-black 500x500 with its trace"

# A 100 x 100 merge on a 500 x 500 photo-like picture, against one pass per position.
"$build/bench/make_picture" "$work/photo.bmp" 500 500 photo
hyperfine -N --runs 3 --export-json "$work/merge.json" \
  -n scan "$build/bench/bare_merge $work/photo.bmp $work/s.bmp 200 200 299 299 40" \
  -n cli "$cli merge $work/photo.bmp $work/m.bmp --from 200,200 --to 299,299 --tolerance 40" > /dev/null
ratio "$work/merge.json" cli scan "100x100 merge"
cmp -s "$work/s.bmp" "$work/m.bmp" && echo "merge output identical" || echo "merge output DIFFERS"

# A colourful 4000 x 3000 photo-sized picture.
"$build/bench/make_picture" "$work/big.bmp" 4000 3000
hyperfine -N --warmup 1 --runs 5 --export-json "$work/big.json" \
  -n kernel "$kernel $work/big.bmp $work/k.bmp 17" \
  -n cli "$cli rotate $work/big.bmp $work/c.bmp --angle 17 --log $work/big.log" > /dev/null
ratio "$work/big.json" cli kernel "4000x3000 rotation"
