#!/usr/bin/env bash
# Turning a photo-sized JPEG by 30 degrees on the same canvas with a black
# background, whole process, against the peers installed here (libvips' vips,
# Pillow, Debian's ImageMagick; each skipped when missing), on every core and
# pinned to one. Ratios are povorot's time over the peer's, measured in the
# same run. Usage: bench/peers.sh BUILD_DIR [WIDTH HEIGHT] (a Release build
# with POVOROT_BUILD_BENCH=ON).
set -euo pipefail
build=${1:?build folder}
width=${2:-6000}
height=${3:-4000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cli=$build/cli/povorot-cli
"$build/bench/make_picture" "$work/photo.bmp" "$width" "$height" photo
"$cli" convert "$work/photo.bmp" "$work/photo.jpg"
rm "$work/photo.bmp"
cx=$((width / 2))
cy=$((height / 2))

# Each peer turns clockwise on screen about the centre, keeps the size, fills black.
peers=()
if command -v vips > /dev/null; then
  # vips' output is JPEG quality 92, as ours, or PNG at its default settings.
  peers+=("vips|vips affine $work/photo.jpg $work/vips.EXT \"0.8660254 -0.5 0.5 0.8660254\" --idx -$cx --idy -$cy --odx $cx --ody $cy --oarea \"0 0 $width $height\"")
fi
python=$(command -v /usr/bin/python3 || true)
if [ -n "$python" ] && "$python" -c "import PIL" 2> /dev/null; then
  peers+=("pillow|$python -c \"from PIL import Image; Image.open('$work/photo.jpg').rotate(-30, resample=Image.BILINEAR).save('$work/pillow.EXT', quality=92)\"")
fi
if [ -x /usr/bin/convert ] && /usr/bin/convert -version 2> /dev/null | grep -q ImageMagick; then
  peers+=("imagemagick|/usr/bin/convert $work/photo.jpg -virtual-pixel black -distort SRT 30 -quality 92 $work/im.EXT")
fi
[ ${#peers[@]} -gt 0 ] || echo "no peer installed: nothing to compare with"

compare() {  # extension, pin prefix, label
  local ext=$1 pin=$2 label=$3
  local args=(-N --warmup 1 --runs 5 --export-json "$work/r.json"
              -n povorot "$pin$cli rotate $work/photo.jpg $work/ours.$ext --angle 30 --log $work/trace.log")
  for p in "${peers[@]}"; do
    local cmd=${p#*|}
    args+=(-n "${p%%|*}" "$pin${cmd//.EXT/.$ext}")
  done
  hyperfine "${args[@]}" > /dev/null
  python3 - "$work/r.json" "$label" <<'PY'
import json, sys
r = {x['command']: x for x in json.load(open(sys.argv[1]))['results']}
ours = r.pop('povorot')
cpu = lambda x: x['user'] + x['system']
print(f"{sys.argv[2]}: povorot {ours['median']:.2f} s wall, {cpu(ours):.2f} s CPU")
for name, x in r.items():
    print(f"  / {name}: {x['median']:.2f} s wall, {cpu(x):.2f} s CPU; ratio {ours['median']/x['median']:.2f} wall, "
          f"{cpu(ours)/cpu(x):.2f} CPU")
PY
}

shell_peak() {  # peak resident memory of one run, in MB
  /usr/bin/time -f "%M" bash -c "$1" 2>&1 > /dev/null | tail -1 | awk '{printf "%.0f", $1 / 1024}'
}

for ext in jpg png; do
  kind=$([ "$ext" = jpg ] && echo JPEG || echo PNG)
  compare "$ext" "" "${width}x$height JPEG -> $kind, every core"
  compare "$ext" "taskset -c 0 " "${width}x$height JPEG -> $kind, one core"
done
copy_mb=$((width * height * 3 / 1048576))
echo "peak memory, JPEG -> JPEG (a full 24-bit copy is $copy_mb MB): povorot" \
  "$(shell_peak "$cli rotate $work/photo.jpg $work/ours.jpg --angle 30 --log $work/trace.log") MB"
for p in "${peers[@]}"; do
  cmd=${p#*|}
  echo "  ${p%%|*} $(shell_peak "${cmd//.EXT/.jpg}") MB"
done
echo "peak memory, JPEG -> PNG: povorot" \
  "$(shell_peak "$cli rotate $work/photo.jpg $work/ours.png --angle 30 --log $work/trace.log") MB"
# The peers interpolate other pixels, which deflate differently: the size that
# compares is Pillow's writer (adaptive filters, zlib level 6) on our pixels.
if [ -n "$python" ] && "$python" -c "import PIL" 2> /dev/null; then
  "$python" -c "from PIL import Image; Image.open('$work/ours.png').save('$work/same.png')"
  mb() { stat -c %s "$1" | awk '{printf "%.1f", $1 / 1048576}'; }
  echo "PNG size: povorot $(mb "$work/ours.png") MB, the same pixels by Pillow's writer $(mb "$work/same.png") MB"
fi
