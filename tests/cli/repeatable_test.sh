#!/usr/bin/env bash
# One input, one output, every time: pictures turned and saved in every output
# format, traced and not, again on one core and on every core with another
# process busy, give the first run's bytes and trace. Usage:
# repeatable_test.sh POVOROT_CLI DATA_DIR
set -u
cli=$1
data=$2
work=$(mktemp -d)
busy=""
trap '[ -n "$busy" ] && kill "$busy"; rm -rf "$work"' EXIT
. "$(dirname "$0")/check.sh"

# A mid-sized picture (752 x 752, several bands of every encoder) from a
# photo turned four times onto a larger canvas, black corners and all.
cp "$data/jpeg/ljt-testorig.jpg" "$work/mid0.jpg"
for i in 1 2 3 4; do
  "$cli" rotate "$work/mid$((i - 1)).$([ $i = 1 ] && echo jpg || echo bmp)" "$work/mid$i.bmp" --angle 45 --canvas expand --no-log
done

# turn NAME IN OUT-EXTENSION [OPTIONS]: the output and trace, as NAME.
turn() {
  local name=$1 in=$2 ext=$3
  shift 3
  rm -f "$work/$name.log"
  "$cli" rotate "$in" "$work/$name.$ext" --angle 30 "$@" 2>"$work/err"
  [ -s "$work/err" ] && cat "$work/err"
}

runs() {  # IN EXTENSION, then the options
  local in=$1 ext=$2 tag
  shift 2
  tag=$(basename "$in")-$ext-$(echo "$*" | tr -c 'a-z0-9\n' '_')
  turn first "$in" "$ext" "$@"
  taskset -c 0 true 2>/dev/null && { taskset -c 0 "$cli" rotate "$in" "$work/one.$ext" --angle 30 "$@" 2>/dev/null; \
    check "$tag: one core" "0" "$(cmp -s "$work/first.$ext" "$work/one.$ext"; echo $?)"; }
  turn again "$in" "$ext" "$@"
  check "$tag: again, under load" "0" "$(cmp -s "$work/first.$ext" "$work/again.$ext"; echo $?)"
}

(while :; do :; done) &
busy=$!
for ext in png bmp jpg tif webp gif heic avif jxl; do
  for in in "$data/bmp/g/rgb24.bmp" "$data/png/basn6a08.png"; do
    runs "$in" "$ext" --no-log
    rm -f "$work/first.log" "$work/again.log"
    "$cli" rotate "$in" "$work/first.$ext" --angle 30 --log "$work/first.log"
    "$cli" rotate "$in" "$work/again.$ext" --angle 30 --log "$work/again.log"
    check "$(basename "$in")-$ext traced: picture" "0" "$(cmp -s "$work/first.$ext" "$work/again.$ext"; echo $?)"
    check "$(basename "$in")-$ext traced: trace" "0" "$(cmp -s "$work/first.log" "$work/again.log"; echo $?)"
  done
done
for ext in png bmp jpg tif webp gif; do
  runs "$work/mid4.bmp" "$ext" --no-log
  runs "$work/mid4.bmp" "$ext" --spread sharp
done
finish
