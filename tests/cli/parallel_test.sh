#!/usr/bin/env bash
# The README's one-host recipe for a large tree, run through GNU parallel over
# 50 small files and a broken one: every output equals the batch form's, and
# the broken file is named with its exit code. Usage: parallel_test.sh
# POVOROT_CLI DATA_DIR
set -u
cli=$(realpath "$1")
data=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/check.sh"
command -v parallel > /dev/null || { echo "FAILED GNU parallel is missing (scripts/install_deps.sh build)"; exit 1; }

# A tree of 50 pictures of distinct names, and a broken one.
samples=("$data/bmp/g/rgb24.bmp" "$data/bmp/g/pal8.bmp" "$data/png/basn2c08.png" "$data/png/basn6a08.png")
mkdir -p "$work/photos"
for i in $(seq 1 50); do
  folder="$work/photos/set$((i % 4))/part$((i % 3))"
  sample=${samples[$((i % 4))]}
  mkdir -p "$folder"
  cp "$sample" "$folder/p$i.${sample##*.}"
done
printf 'BMxx' > "$work/photos/set1/broken.bmp"

# The recipe, as the README gives it (--will-cite only quiets parallel's notice).
(cd "$work/photos" && find . -type f \( -iname '*.bmp' -o -iname '*.png' \) -print0 |
  PATH="$(dirname "$cli"):$PATH" parallel --will-cite -0 -j 2 --tag --joblog ../turned.log \
    'mkdir -p ../turned/{//} && povorot-cli rotate {} ../turned/{} --angle 30 --no-log') > "$work/out" 2>&1
code=$?
check "parallel counts the failed file" "1" "$code"
check "the broken file is named with its message" "./set1/broken.bmp	Stream read error." "$(cat "$work/out")"
check "the job log holds its exit code" "1" \
  "$(awk -F'\t' '$9 ~ /broken.bmp/ {print $7}' "$work/turned.log")"
check "the job log holds every file" "52" "$(wc -l < "$work/turned.log")"

# The batch form over the same files, each into one folder under its own name.
mkdir "$work/batch"
find "$work/photos" -type f -name 'p*' -print0 | xargs -0 "$cli" rotate --angle 30 --no-log --out-dir "$work/batch"
same=0
while IFS= read -r -d '' f; do
  cmp -s "$f" "$work/batch/$(basename "$f")" && same=$((same + 1))
done < <(find "$work/turned" -type f -print0)
check "every output equals the batch form's" "50" "$same"
check "the tree is mirrored" "$(cd "$work/photos" && find . -type f -name 'p*' | sort)" "$(cd "$work/turned" && find . -type f | sort)"

finish
