#!/usr/bin/env bash
# Builds the fuzzers with clang, ASan and UBSan and runs one, seeded with the
# sample files. Findings land in fuzz/findings/. Usage: scripts/fuzz.sh TARGET SECONDS
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?target: bmp_fuzzer, ico_fuzzer, png_fuzzer, jpeg_fuzzer, heif_fuzzer, webp_fuzzer, tiff_fuzzer, gif_fuzzer, jxl_fuzzer, metafile_reader_fuzzer, metafile_player_fuzzer or emfplus_fuzzer}
seconds=${2:-60}
scripts/install_deps.sh fuzz
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPOVOROT_BUILD_FUZZ=ON -DPOVOROT_BUILD_GUI=ON -DBUILD_TESTING=OFF > /dev/null
cmake --build build-fuzz -j"$(nproc)" --target "$target"
# Small files of each format's corners (depths, headers, orientations, entries).
[ -d fuzz/seeds ] || /usr/bin/python3 scripts/make_fuzz_seeds.py
case "$target" in
  bmp_fuzzer) seeds=(tests/data/bmp/g tests/data/bmp/q tests/data/bmp/b fuzz/seeds/bmp) ;;
  ico_fuzzer) seeds=(tests/data/ico fuzz/seeds/ico) ;;
  png_fuzzer) seeds=(tests/data/png fuzz/seeds/png) ;;
  jpeg_fuzzer) seeds=(tests/data/jpeg fuzz/seeds/jpeg) ;;
  heif_fuzzer) seeds=(tests/data/heif) ;;
  webp_fuzzer) seeds=(tests/data/webp) ;;
  tiff_fuzzer) seeds=(tests/data/tiff) ;;
  gif_fuzzer) seeds=(tests/data/gif) ;;
  jxl_fuzzer) seeds=(tests/data/jxl) ;;
  metafile_reader_fuzzer | metafile_player_fuzzer | emfplus_fuzzer) seeds=(tests/data/metafiles) ;;
esac
extra=()
# fontconfig keeps the font patterns Qt asks it for; that growth is not a leak of ours.
if [ "$target" = metafile_player_fuzzer ] || [ "$target" = emfplus_fuzzer ]; then
  extra=(-detect_leaks=0)
  export ASAN_OPTIONS=detect_leaks=0
fi
corpus=fuzz/corpus/$target
mkdir -p "$corpus" fuzz/findings
exec build-fuzz/fuzz/"$target" "$corpus" "${seeds[@]}" -max_total_time="$seconds" \
  -rss_limit_mb=4096 -max_len=300000 -artifact_prefix=fuzz/findings/ -print_final_stats=1 "${extra[@]}"
