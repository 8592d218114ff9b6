#!/usr/bin/env bash
# Files that are large, laid out awkwardly or lying about their size: time and
# peak memory of povorot-cli against the format's own tool or vips on the same
# file in the same run, and how quickly a lie is refused. Each is skipped when
# its tool is missing. Usage: bench/hostile.sh BUILD_DIR (a Release build with
# POVOROT_BUILD_BENCH=ON; scripts/install_deps.sh peers brings the tools).
set -uo pipefail
build=${1:?build folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cli=$build/cli/povorot-cli
data=$(dirname "$0")/../tests/data
have() { command -v "$1" > /dev/null; }

# measure LABEL COMMAND...: seconds and peak megabytes, the best of three.
measure() {
  local label=$1 best=""
  shift
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$work/t" "$@" > /dev/null 2>&1
    line=$(tail -1 "$work/t" | awk '{ printf "%.2f %.0f", $1, $2 / 1024 }')
    if [ -z "$best" ] || awk -v a="${line% *}" -v b="${best% *}" 'BEGIN { exit !(a < b) }'; then best=$line; fi
  done
  echo "$best" > "$work/$label"
  printf '  %-28s %6s s %6s MB\n' "$label" ${best}
}
ratio() {  # ours, theirs: the time ratio
  awk -v a="$(cut -d' ' -f1 "$work/$1")" -v b="$(cut -d' ' -f1 "$work/$2")" \
    'BEGIN { if (b > 0) printf "  %s / %s = %.2f\n", ARGV[1], ARGV[2], a / b }' "$1" "$2"
}

"$build/bench/make_picture" "$work/photo.bmp" 6000 4000 photo
"$build/bench/make_picture" "$work/wide.bmp" 16000 5000 photo
"$build/bench/make_picture" "$work/square.bmp" 4096 4096 photo
if have tiffcp && have tiffset; then
  echo "TIFF (vips copy to its own format as the baseline):"
  for name in photo wide square; do "$cli" convert "$work/$name.bmp" "$work/$name-strips.tif"; done
  tiffcp -c zip -r 4000 "$work/photo-strips.tif" "$work/one-strip.tif"
  tiffcp -c zip -r 5000 "$work/wide-strips.tif" "$work/wide-strip.tif"
  tiffcp -c zip -t -w 4096 -l 4096 "$work/square-strips.tif" "$work/one-tile.tif"
  tiffcp -c zip -r 64 "$work/photo-strips.tif" "$work/bottom-up.tif" && tiffset -s 274 4 "$work/bottom-up.tif"
  tiffcp -c zip -r 64 "$work/photo-strips.tif" "$work/top-down.tif"
  for name in one-strip wide-strip one-tile top-down bottom-up; do
    measure "$name povorot" "$cli" convert "$work/$name.tif" "$work/out.bmp"
    if have vips; then
      measure "$name vips" vips copy "$work/$name.tif" "$work/out.v"
      ratio "$name povorot" "$name vips"
    fi
  done
  # 234 bytes claiming 16000 x 16000 in one uncompressed strip, bottom row first.
  python3 - "$work/forged.tif" <<'PY'
import struct, sys
entries = [(256, 4, 16000), (257, 4, 16000), (258, 3, 8), (259, 3, 1), (262, 3, 2), (273, 4, 8), (274, 3, 4),
           (277, 3, 3), (278, 4, 16000), (279, 4, 100)]
ifd = struct.pack('<H', len(entries))
for tag, kind, value in entries:
    ifd += struct.pack('<HHIHH', tag, kind, 1, value, 0) if kind == 3 else struct.pack('<HHII', tag, kind, 1, value)
open(sys.argv[1], 'wb').write(b'II*\0' + struct.pack('<I', 108) + bytes(100) + ifd + bytes(4))
PY
  measure "forged 16000^2 TIFF" "$cli" info "$work/forged.tif"
fi
echo "WebP, HEIF:"
measure "animated 16383^2 canvas" "$cli" info "$data/webp/huge-canvas.webp"
have vips && measure "  the same, vips" vips copy "$data/webp/huge-canvas.webp" "$work/out.v"
measure "HEIF grid claiming 16000^2" "$cli" info "$data/heif/grid-short.heic"
have heif-convert && measure "  the same, heif-convert" heif-convert "$data/heif/grid-short.heic" "$work/out.png"
