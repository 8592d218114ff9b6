#!/usr/bin/env bash
# Real camera photos (JPEG) turned by 30 degrees into JPEG on the same canvas,
# exact (--no-log) and sharp, against the codec's own floor in the same run:
# libjpeg-turbo's `djpeg | cjpeg` pipe at the photo's own quality and chroma
# sampling (what povorot writes), and libvips' `vips affine` bicubic at that
# quality. Then peak memory, in copies of the 24-bit picture. Each peer is
# skipped when it is not installed (scripts/install_deps.sh peers).
#
# Usage: bench/photos.sh BUILD_DIR [PHOTO.jpg ...] (a Release build), with
# BASELINE=path/to/povorot-cli to time another build beside it. Without
# photos, the 4 to 15 MP photos of Debian's plasma-workspace-wallpapers: the
# installed package's, or the package fetched with apt-get download and
# unpacked (not installed) into ~/.cache/povorot-bench.
set -uo pipefail
build=${1:?build folder}
shift
cli=$build/cli/povorot-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
have() { command -v "$1" > /dev/null; }

photos=("$@")
if [ ${#photos[@]} -eq 0 ]; then
  wallpapers=/usr/share/wallpapers
  if [ ! -d "$wallpapers/SafeLanding" ]; then
    cache=${XDG_CACHE_HOME:-$HOME/.cache}/povorot-bench
    if [ ! -d "$cache/usr/share/wallpapers/SafeLanding" ]; then
      mkdir -p "$cache"
      (cd "$cache" && apt-get download plasma-workspace-wallpapers > /dev/null 2>&1 &&
        dpkg -x plasma-workspace-wallpapers_*.deb . && rm -f plasma-workspace-wallpapers_*.deb) ||
        { echo "no photos given, and plasma-workspace-wallpapers could not be fetched" >&2; exit 1; }
    fi
    wallpapers=$cache/usr/share/wallpapers
  fi
  # Baseline 4:2:0, 4:2:2 and progressive 4:4:4 at 14.7 MP; 4:4:4 and 4:2:0 at 4.1 MP.
  for name in SafeLanding/contents/images/5120x2880.jpg Shell/contents/images/5120x2880.jpg \
    Volna/contents/images/5120x2880.jpg Path/contents/images/2560x1600.jpg BytheWater/contents/images/2560x1600.jpg; do
    photos+=("$wallpapers/$name")
  done
fi

# The photo's size, quality and sampling as povorot reads them (and writes them back).
facts() {
  "$cli" info "$1" | head -2 | tr '\n' ' '
}

# timed LABEL=COMMAND ...: each command run once to warm up, then seven
# times in turn with the others, so that the machine's slower and faster
# moments fall on all of them alike; the median wall-clock time of each, in
# seconds, goes to $work/LABEL.
timed() {
  local pair
  for pair in "$@"; do bash -c "${pair#*=}" > /dev/null 2>&1; done
  for _ in 1 2 3 4 5 6 7; do
    for pair in "$@"; do
      local start end
      start=$(date +%s.%N)
      bash -c "${pair#*=}" > /dev/null 2>&1
      end=$(date +%s.%N)
      awk -v a="$start" -v b="$end" 'BEGIN { print b - a }' >> "$work/${pair%%=*}.all"
    done
  done
  for pair in "$@"; do
    sort -g "$work/${pair%%=*}.all" | sed -n 4p > "$work/${pair%%=*}"
    rm "$work/${pair%%=*}.all"
  done
}
value() { cat "$work/$1"; }
ratio() { awk -v a="$(value "$1")" -v b="$(value "$2")" 'BEGIN { printf "%.2f", a / b }'; }
peak_mb() { /usr/bin/time -f "%M" "$@" 2>&1 > /dev/null | tail -1 | awk '{ printf "%.0f", $1 / 1024 }'; }

for photo in "${photos[@]}"; do
  [ -f "$photo" ] || { echo "$photo: no such file" >&2; continue; }
  line=$(facts "$photo")
  size=$(echo "$line" | grep -o '[0-9]*x[0-9]*' | head -1)
  w=${size%x*}
  h=${size#*x}
  quality=$(echo "$line" | grep -o 'quality [0-9]*' | awk '{ print $2 }')
  quality=${quality:-92}
  sampling=$(echo "$line" | grep -o '4:[0-9]:[0-9]')
  case "$sampling" in
    4:4:4) cjpeg_sample=1x1 vips_sample=off ;;
    4:2:2) cjpeg_sample=2x1 vips_sample=auto ;;
    *) cjpeg_sample=2x2 vips_sample=on ;;
  esac
  name=$(basename "$photo")
  case "$photo" in */wallpapers/*/contents/*) name=$(echo "$photo" | sed 's|.*/wallpapers/\([^/]*\)/.*|\1|')/$name ;; esac
  echo "$name: $line"
  runs=("exact=$cli rotate '$photo' '$work/exact.jpg' --angle 30 --no-log"
    "sharp=$cli rotate '$photo' '$work/sharp.jpg' --angle 30 --spread sharp")
  if [ -n "${BASELINE:-}" ]; then
    runs+=("exact0=$BASELINE rotate '$photo' '$work/exact0.jpg' --angle 30 --no-log"
      "sharp0=$BASELINE rotate '$photo' '$work/sharp0.jpg' --angle 30 --spread sharp")
  fi
  have djpeg && have cjpeg &&
    runs+=("pipe=djpeg '$photo' | cjpeg -quality $quality -sample $cjpeg_sample > '$work/pipe.jpg'")
  if have vips; then
    cx=$((w / 2))
    cy=$((h / 2))
    runs+=("vips=vips affine '$photo' '$work/vips.jpg[Q=$quality,subsample-mode=$vips_sample]' \
      '0.8660254 -0.5 0.5 0.8660254' --interpolate bicubic --idx -$cx --idy -$cy --odx $cx --ody $cy --oarea '0 0 $w $h'")
  fi
  timed "${runs[@]}"
  printf '  povorot exact --no-log %6.3f s, sharp %6.3f s\n' "$(value exact)" "$(value sharp)"
  if [ -n "${BASELINE:-}" ]; then
    printf '  baseline exact %6.3f s, sharp %6.3f s: exact %sx, sharp %sx the baseline\n' "$(value exact0)" \
      "$(value sharp0)" "$(ratio exact exact0)" "$(ratio sharp sharp0)"
  fi
  if [ -f "$work/pipe" ]; then
    printf '  djpeg | cjpeg -quality %s -sample %s %6.3f s: exact %sx, sharp %sx the pipe\n' "$quality" \
      "$cjpeg_sample" "$(value pipe)" "$(ratio exact pipe)" "$(ratio sharp pipe)"
  fi
  [ -f "$work/vips" ] && printf '  vips affine bicubic %6.3f s: sharp %sx vips\n' "$(value vips)" "$(ratio sharp vips)"
  copy=$((w * h * 3))
  for spreading in exact sharp; do
    for who in povorot ${BASELINE:+baseline}; do
      tool=$cli
      [ "$who" = baseline ] && tool=$BASELINE
      mb=$(peak_mb "$tool" rotate "$photo" "$work/peak.jpg" --angle 30 --no-log --spread "$spreading")
      awk -v mb="$mb" -v c="$copy" -v s="$spreading" -v who="$who" \
        'BEGIN { printf "  peak memory, %s, %s: %d MB, %.2f copies of the 24-bit picture\n", who, s, mb, mb * 1048576 / c }'
    done
  done
done
