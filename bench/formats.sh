#!/usr/bin/env bash
# A 4032 x 3024 phone-sized photo in each of the formats the libraries' own
# tools handle: povorot-cli convert (decode + encode, same format) and rotate
# --no-log against the library's tools doing the same decode + encode, and
# vips turning it, in the same run; each skipped when its tool is missing.
# Usage: bench/formats.sh BUILD_DIR (a Release build with POVOROT_BUILD_BENCH=ON).
set -euo pipefail
build=${1:?build folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cli=$build/cli/povorot-cli
"$build/bench/make_picture" "$work/photo.bmp" 4032 3024 photo
"$cli" convert "$work/photo.bmp" "$work/photo.png"
have() { command -v "$1" > /dev/null; }

run() {  # label, then pairs of name and command
  local label=$1
  shift
  local args=(-N --warmup 1 --runs 5 --export-json "$work/r.json")
  while [ $# -gt 0 ]; do
    args+=(-n "$1" "$2")
    shift 2
  done
  hyperfine "${args[@]}" > /dev/null
  python3 - "$work/r.json" "$label" <<'PY'
import json, sys
r = {x['command']: x['median'] for x in json.load(open(sys.argv[1]))['results']}
names = list(r)
ours = names[0]
print(f"{sys.argv[2]}: {ours} {r[ours]:.2f} s" + "".join(f"; / {n} {r[n]:.2f} s = {r[ours] / r[n]:.2f}" for n in names[1:]))
PY
}

if have heif-enc && have heif-convert; then
  heif-enc -q 90 "$work/photo.png" -o "$work/photo.heic" > /dev/null
  run "HEIC convert" povorot "$cli convert $work/photo.heic $work/out.heic" \
    "heif-convert + heif-enc" "bash -c 'heif-convert $work/photo.heic $work/t.png > /dev/null && heif-enc -q 90 $work/t.png -o $work/t.heic > /dev/null'"
  run "HEIC rotate" povorot "$cli rotate $work/photo.heic $work/out.heic --angle 30 --no-log" \
    "vips" "vips rotate $work/photo.heic $work/v.heic 30"
fi
if have cwebp && have dwebp; then
  cwebp -quiet -q 90 "$work/photo.png" -o "$work/photo.webp"
  run "WebP convert" povorot "$cli convert $work/photo.webp $work/out.webp" \
    "dwebp + cwebp" "bash -c 'dwebp -quiet $work/photo.webp -ppm -o $work/t.ppm && cwebp -quiet -q 90 $work/t.ppm -o $work/t.webp'"
  if have vips; then
    run "WebP rotate" povorot "$cli rotate $work/photo.webp $work/out.webp --angle 30 --no-log" \
      "vips" "vips rotate $work/photo.webp $work/v.webp 30"
  fi
fi
if have tiffcp; then
  "$cli" convert "$work/photo.png" "$work/photo.tif"
  run "TIFF convert" povorot "$cli convert $work/photo.tif $work/out.tif" \
    "tiffcp" "tiffcp -c zip:p2 $work/photo.tif $work/t.tif"
fi
