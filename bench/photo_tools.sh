#!/usr/bin/env bash
# What photo tools are judged by, against the formats' own tools in the same
# run: a quarter turn of a JPEG (jpegtran -perfect), `info` against a decode
# of the same file (and vipsheader), and file sizes at the quality choices.
# Each part is skipped when its tool is missing. Usage: bench/photo_tools.sh
# BUILD_DIR (a Release build with POVOROT_BUILD_BENCH=ON; scripts/install_deps.sh
# peers brings the tools).
set -uo pipefail
build=${1:?build folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cli=$build/cli/povorot-cli
have() { command -v "$1" > /dev/null; }

# best LABEL COMMAND...: the best of five wall-clock times, in seconds.
best() {
  local label=$1 top=""
  shift
  for _ in 1 2 3 4 5; do
    local start end
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1
    end=$(date +%s.%N)
    top=$(awk -v a="$start" -v b="$end" -v t="$top" 'BEGIN { d = b - a; print (t == "" || d < t) ? d : t }')
  done
  echo "$top" > "$work/$label"
  printf '  %-34s %8.3f s\n' "$label" "$top"
}
ratio() {
  awk -v a="$(cat "$work/$1")" -v b="$(cat "$work/$2")" -v n1="$1" -v n2="$2" \
    'BEGIN { if (b > 0) printf "  %s / %s = %.2f\n", n1, n2, a / b }'
}

# A 24 MP camera-sized picture, 4:2:0 at quality 90, sides whole blocks.
"$build/bench/make_picture" "$work/photo.bmp" 6000 4000 photo
"$cli" convert "$work/photo.bmp" "$work/photo.jpg" --quality 90

if have jpegtran; then
  echo "A quarter turn of a 6000 x 4000 JPEG, without loss:"
  best "povorot rotate 90 sharp expand" "$cli" rotate "$work/photo.jpg" "$work/turned.jpg" --angle 90 --spread sharp \
    --canvas expand --no-log
  best "jpegtran -rotate 90 -perfect" jpegtran -rotate 90 -perfect -outfile "$work/theirs.jpg" "$work/photo.jpg"
  ratio "povorot rotate 90 sharp expand" "jpegtran -rotate 90 -perfect"
  "$cli" convert "$work/turned.jpg" "$work/a.bmp"
  "$cli" convert "$work/theirs.jpg" "$work/b.bmp"
  cmp -s "$work/a.bmp" "$work/b.bmp" && echo "  pixels: the same as jpegtran's" || echo "  pixels: DIFFER from jpegtran's"
fi

echo "info from the headers against a decode of the same file:"
formats=(jpg png tif webp jxl)
have heif-enc && formats+=(heic)
for ext in "${formats[@]}"; do
  "$cli" convert "$work/photo.bmp" "$work/photo.$ext" > /dev/null 2>&1 || continue
  best "info .$ext" "$cli" info "$work/photo.$ext"
  best "decode .$ext" "$cli" convert "$work/photo.$ext" "$work/decoded.bmp"
  ratio "info .$ext" "decode .$ext"
  if have vipsheader; then
    best "vipsheader .$ext" vipsheader "$work/photo.$ext"
  fi
done

echo "File sizes of the 6000 x 4000 picture by quality:"
for ext in jpg webp jxl; do
  for q in 50 75 90; do
    "$cli" convert "$work/photo.bmp" "$work/q.$ext" --quality $q && printf '  .%-5s quality %3s: %9d bytes\n' $ext $q "$(stat -c %s "$work/q.$ext")"
  done
done
