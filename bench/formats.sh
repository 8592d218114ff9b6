#!/usr/bin/env bash
# A 4032 x 3024 phone-sized photo in each of the formats the libraries' own
# tools handle: povorot-cli convert (decode + encode, same format) and rotate
# --no-log against the library's tools doing the same decode + encode, and
# vips turning it, in the same run; then our peak memory in copies of the
# picture's 24-bit pixels. Each is skipped when its tool is missing.
# Usage: bench/formats.sh BUILD_DIR [heic webp tiff jxl] (a Release build with
# POVOROT_BUILD_BENCH=ON; all four when none is named, HEIC being the slow one).
set -euo pipefail
build=${1:?build folder}
shift
formats=("${@:-heic webp tiff jxl}")
formats=(${formats[*]})
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cli=$build/cli/povorot-cli
"$build/bench/make_picture" "$work/photo.bmp" 4032 3024 photo
"$cli" convert "$work/photo.bmp" "$work/photo.png"
# The libraries' encoders take PPM, which povorot does not write.
/usr/bin/python3 -c "from PIL import Image; Image.open('$work/photo.png').save('$work/photo.ppm')" 2> /dev/null || true
have() { command -v "$1" > /dev/null; }
wanted() { [[ " ${formats[*]} " == *" $1 "* ]]; }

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

memory() {  # label, file: peak of convert and rotate in copies of 4032 x 3024 x 3 bytes
  local label=$1 file=$2 out=$work/m.${2##*.} line=""
  for verb in convert rotate; do
    local extra=()
    [ "$verb" = rotate ] && extra=(--angle 30 --no-log)
    /usr/bin/time -f %M -o "$work/kb" "$cli" "$verb" "$file" "$out" "${extra[@]}"
    line+=$(awk -v v="$verb" '{ printf "; %s %.0f MB = %.2f copies", v, $1 / 1024, $1 * 1024 / (4032 * 3024 * 3) }' "$work/kb")
  done
  echo "$label peak${line#;}"
}

# The baseline the formats' peaks compare with.
"$cli" convert "$work/photo.bmp" "$work/photo.jpg"
memory JPEG "$work/photo.jpg"
if wanted heic && have heif-enc && have heif-convert; then
  heif-enc -q 90 "$work/photo.png" -o "$work/photo.heic" > /dev/null
  run "HEIC convert" povorot "$cli convert $work/photo.heic $work/out.heic" \
    "heif-convert + heif-enc" "bash -c 'heif-convert $work/photo.heic $work/t.png > /dev/null && heif-enc -q 90 $work/t.png -o $work/t.heic > /dev/null'"
  have vips && run "HEIC rotate" povorot "$cli rotate $work/photo.heic $work/out.heic --angle 30 --no-log" \
    "vips" "vips rotate $work/photo.heic $work/v.heic[Q=90] 30"
  memory HEIC "$work/photo.heic"
fi
if wanted webp && have cwebp && have dwebp; then
  cwebp -quiet -q 90 "$work/photo.png" -o "$work/photo.webp"
  run "WebP convert" povorot "$cli convert $work/photo.webp $work/out.webp" \
    "dwebp + cwebp" "bash -c 'dwebp -quiet $work/photo.webp -ppm -o $work/t.ppm && cwebp -quiet -q 90 $work/t.ppm -o $work/t.webp'"
  have vips && run "WebP rotate" povorot "$cli rotate $work/photo.webp $work/out.webp --angle 30 --no-log" \
    "vips" "vips rotate $work/photo.webp $work/v.webp[Q=90] 30"
  memory WebP "$work/photo.webp"
fi
if wanted tiff && have tiffcp; then
  "$cli" convert "$work/photo.png" "$work/photo.tif"
  run "TIFF convert" povorot "$cli convert $work/photo.tif $work/out.tif" \
    "tiffcp" "tiffcp -c zip:p2 $work/photo.tif $work/t.tif"
  echo "TIFF size: ours / tiffcp's = $(python3 -c "import os; print(f'{os.path.getsize(\"$work/out.tif\") / os.path.getsize(\"$work/t.tif\"):.3f}')")"
  have vips && run "TIFF rotate" povorot "$cli rotate $work/photo.tif $work/out.tif --angle 30 --no-log" \
    "vips" "vips rotate $work/photo.tif $work/v.tif[compression=deflate,predictor=horizontal] 30"
  memory TIFF "$work/photo.tif"
fi
if wanted jxl && have cjxl && have djxl && [ -s "$work/photo.ppm" ]; then
  cjxl -d 1 "$work/photo.ppm" "$work/photo.jxl" 2> /dev/null
  run "JPEG XL convert" povorot "$cli convert $work/photo.jxl $work/out.jxl" \
    "djxl + cjxl" "bash -c 'djxl $work/photo.jxl $work/t.ppm 2> /dev/null && cjxl -d 1 $work/t.ppm $work/t.jxl 2> /dev/null'"
  have vips && run "JPEG XL rotate" povorot "$cli rotate $work/photo.jxl $work/out.jxl --angle 30 --no-log" \
    "vips" "vips rotate $work/photo.jxl $work/v.jxl[distance=1] 30"
  memory "JPEG XL" "$work/photo.jxl"
fi
