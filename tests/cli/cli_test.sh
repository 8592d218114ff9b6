#!/usr/bin/env bash
# The command-line tool end to end: exit codes, messages, and that it writes what
# the window would. Usage: cli_test.sh POVOROT_CLI DATA_DIR
set -u
cli=$1
data=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/check.sh"

# The first line of `info`: kind, size, depth and compression.
kind_of() { "$cli" info "$1" | head -1; }

out=$(kind_of "$data/bmp/g/pal4rle.bmp"); check "info rle4" "bitmap 127x64 4 BI_RLE4" "$out"
out=$(kind_of "$data/metafiles/wmf-libwmf-ant.wmf"); check "info wmf" "metafile 211x137 - WMF" "$out"

"$cli" convert "$data/bmp/g/pal8rle.bmp" "$work/copy.bmp"
check "convert keeps rle bytes" "0" "$(cmp -s "$data/bmp/g/pal8rle.bmp" "$work/copy.bmp"; echo $?)"

"$cli" info "$data/bmp/b/badplanes.bmp" 2>"$work/err"; code=$?
check "invalid exit code" "1" "$code"
check "invalid message" "Bitmap image is not valid." "$(cat "$work/err")"

"$cli" info "$work/picture.xyz" 2>"$work/err"; code=$?
check "unknown extension exit code" "1" "$code"
check "unknown extension message" "Unknown picture file extension (.xyz)" "$(cat "$work/err")"

# Saving under a name of no format written is refused, nothing written.
for name in out.xcf out; do
  "$cli" convert "$data/bmp/g/rgb24.bmp" "$work/$name" 2>"$work/err"; code=$?
  check "save as $name: exit code" "1" "$code"
  check "save as $name: message" "yes" "$(grep -q "they are saved as .bmp" "$work/err" && echo yes || cat "$work/err")"
  check "save as $name: nothing written" "no" "$([ -e "$work/$name" ] && echo yes || echo no)"
done
# A PNG named .jpg (as downloads often are) opens as what it is.
cp "$data/png/basn2c08.png" "$work/download.jpg"
check "content decides" "bitmap 32x32 24 PNG" "$(kind_of "$work/download.jpg")"
"$cli" info 2>/dev/null; check "usage exit code" "2" "$?"

"$cli" render "$data/ico/bmp-24bpp-mask.ico" "$work/icon.bmp"
check "render icon" "bitmap 32x32 24 BI_RGB" "$(kind_of "$work/icon.bmp")"

# Rotations are repeatable, and the trace goes where --log says.
"$cli" rotate "$data/bmp/g/pal8.bmp" "$work/r1.bmp" --angle 30 --log "$work/a.log"
"$cli" rotate "$data/bmp/g/pal8.bmp" "$work/r2.bmp" --angle 30 --log "$work/b.log"
check "rotate picture repeatable" "0" "$(cmp -s "$work/r1.bmp" "$work/r2.bmp"; echo $?)"
check "rotate trace repeatable" "0" "$(cmp -s "$work/a.log" "$work/b.log"; echo $?)"
check "rotate result" "bitmap 127x64 24 BI_RGB" "$(kind_of "$work/r1.bmp")"
check "trace starts with the separator" "-----------------------------------------------" "$(head -c 47 "$work/a.log")"

LC_ALL=C "$cli" rotate "$data/bmp/g/pal8.bmp" "$work/r3.bmp" --angle 30.5.1 --log "$work/c.log" 2>"$work/err"; code=$?
check "bad angle exit code" "2" "$code"
check "bad angle message" "'30.5.1' is not a valid floating point value." "$(cat "$work/err")"
check "bad angle logs nothing" "1" "$([ -e "$work/c.log" ]; echo $?)"
# The angle reads with "." or "," under any locale; the trace keeps the locale's.
locales=(C.UTF-8)
locale -a 2>/dev/null | grep -qi '^ru_RU.utf' && locales+=(ru_RU.UTF-8)  # where the system has it
for locale in "${locales[@]}"; do
  for angle in 30.5 30,5; do
    LC_ALL=$locale "$cli" rotate "$data/bmp/g/pal8.bmp" "$work/a-$angle.bmp" --angle "$angle" --no-log 2>"$work/err"
    check "angle $angle under $locale" "0" "$(cmp -s "$work/a-$angle.bmp" "$work/a-30.5.bmp"; echo $?)"
  done
done
# Many files at once: each as a single rotation makes it; a broken one is
# named and the rest go on; without a trace no log is written.
mkdir -p "$work/many" "$work/one"
cp "$data/bmp/g/pal8.bmp" "$work/a.bmp"; cp "$data/bmp/g/rgb24.bmp" "$work/b.bmp"
printf 'BMxx' > "$work/broken.bmp"
"$cli" rotate --angle 30 --out-dir "$work/many" --no-log "$work/a.bmp" "$work/broken.bmp" "$work/b.bmp" 2>"$work/err"; code=$?
check "batch exit code" "1" "$code"
check "batch names the broken file" "$work/broken.bmp: Stream read error." "$(cat "$work/err")"
"$cli" rotate "$work/a.bmp" "$work/one/a.bmp" --angle 30 --log "$work/one.log"
check "batch turns as one rotation" "0" "$(cmp -s "$work/many/a.bmp" "$work/one/a.bmp"; echo $?)"
check "batch turns every good file" "bitmap 127x64 24 BI_RGB" "$(kind_of "$work/many/b.bmp")"
check "no log, no trace" "1" "$([ -e "$(dirname "$cli")/log.dat" ]; echo $?)"
"$cli" rotate --angle 30 --out-dir "$work/many" --log "$work/batch.log" "$work/a.bmp" "$work/b.bmp"
check "traced batch, file by file" "2" "$(grep -c -- '^-----' "$work/batch.log")"
# A batch that would lose a picture is refused before any work, naming why.
mkdir -p "$work/d1" "$work/d2" "$work/batch"
cp "$work/a.bmp" "$work/d1/x.bmp"; cp "$work/b.bmp" "$work/d2/x.bmp"; cp "$work/a.bmp" "$work/own.bmp"
before=$(md5sum "$work/a.bmp" "$work/own.bmp" "$work/d1/x.bmp")
refused() {  # label, expected text in the message, then the rotate arguments
  local label=$1 words=$2; shift 2
  "$cli" rotate --angle 30 --no-log "$@" 2>"$work/err"; code=$?
  check "$label: exit code" "2" "$code"
  check "$label: message" "yes" "$(grep -q -- "$words" "$work/err" && echo yes || echo "no: $(cat "$work/err")")"
}
refused "empty out folder" "--out-dir is empty" --out-dir "" "$work/a.bmp"
refused "missing out folder" "$work/nowhere does not exist" --out-dir "$work/nowhere" "$work/a.bmp"
refused "out folder a file" "$work/a.bmp is not a folder" --out-dir "$work/a.bmp" "$work/own.bmp"
refused "two inputs, one output" "$work/d1/x.bmp and $work/d2/x.bmp would both write" --out-dir "$work/batch" "$work/d1/x.bmp" "$work/d2/x.bmp"
refused "output replaces its input" "would replace the input $work/own.bmp" --out-dir "$work" "$work/own.bmp"
check "refused batches change nothing" "$before" "$(md5sum "$work/a.bmp" "$work/own.bmp" "$work/d1/x.bmp")"
check "refused batches write nothing" "" "$(ls "$work/batch")"
# One input listed twice (however spelt) is turned once: the traced batch logs one turn.
"$cli" rotate --angle 30 --out-dir "$work/batch" --log "$work/twice.log" "$work/a.bmp" "$work/../$(basename "$work")/a.bmp"
check "an input listed twice turns once" "1" "$(grep -c -- '^-----' "$work/twice.log")"
check "turned once is the one turn" "0" "$(cmp -s "$work/batch/a.bmp" "$work/many/a.bmp"; echo $?)"
# Failures print with Linux line ends: a 60 x 60-thousand-pixel RLE8 header past
# the pixel cap gives the two-line out-of-memory message.
printf 'BM\x3c\x00\x00\x00\x00\x00\x00\x00\x3a\x00\x00\x00\x28\x00\x00\x00\x60\xea\x00\x00\x60\xea\x00\x00''\x01\x00\x08\x00\x01\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00''\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01' > "$work/huge.bmp"
"$cli" info "$work/huge.bmp" 2>"$work/err"
check "out of memory, Linux line ends" "System Error.  Code: 12.|Cannot allocate memory." "$(paste -sd'|' "$work/err")"
"$cli" rotate "$work/a.bmp" "$work/x.bmp" --angle 30 --no-log --log "$work/x.log" 2>/dev/null; code=$?
check "--log with --no-log" "2" "$code"
# The whole picture kept, on a transparent background; a wrong canvas is a usage error.
"$cli" rotate "$work/b.bmp" "$work/whole.png" --angle 30 --canvas expand --background transparent --no-log
check "expanded and transparent" "bitmap 143x120 32 PNG" "$(kind_of "$work/whole.png")"
"$cli" rotate "$work/b.bmp" "$work/cut.bmp" --angle 30 --canvas crop --background '#ffffff' --no-log
check "cropped" "bitmap 67x34 24 BI_RGB" "$(kind_of "$work/cut.bmp")"
# The smooth and sharp spreadings trace nothing; a wrong one is a usage error.
for spread in smooth sharp; do
  "$cli" rotate "$work/b.bmp" "$work/$spread.bmp" --angle 30 --spread "$spread" --log "$work/$spread.log"
  check "$spread turns" "bitmap 127x64 24 BI_RGB" "$(kind_of "$work/$spread.bmp")"
  check "$spread traces nothing" "no log" "$([ -e "$work/$spread.log" ] && echo log || echo no log)"
done
"$cli" rotate "$work/b.bmp" "$work/x.bmp" --angle 30 --spread soft 2>/dev/null; code=$?
check "unknown spreading" "2" "$code"
"$cli" rotate "$work/b.bmp" "$work/x.bmp" --angle 30 --canvas round 2>/dev/null; code=$?
check "unknown canvas" "2" "$code"
# Transparency into a format without alpha is refused before any work; into a
# BMP it is kept in a version 5 header.
"$cli" rotate "$work/b.bmp" "$work/clear.jpg" --angle 30 --background transparent --no-log 2>"$work/err"; code=$?
check "transparent JPEG: exit code" "2" "$code"
check "transparent JPEG: message" "povorot-cli: $work/clear.jpg cannot hold transparency: a transparent background is saved as .bmp, .ico, .png, .heic, .heif, .avif, .webp, .tif, .tiff, .gif or .jxl" "$(cat "$work/err")"
check "transparent JPEG: nothing written" "no" "$([ -e "$work/clear.jpg" ] && echo yes || echo no)"
"$cli" rotate "$work/b.bmp" "$work/clear.bmp" --angle 30 --background transparent --no-log
check "transparent BMP" "bitmap 127x64 32 BI_BITFIELDS" "$(kind_of "$work/clear.bmp")"
check "transparent BMP: version 5 header" "124" "$(od -An -tu4 -j14 -N4 "$work/clear.bmp" | tr -d ' ')"
# A log that fails says it was the log, not the picture.
if [ -e /dev/full ]; then
  "$cli" rotate "$data/bmp/g/pal8.bmp" "$work/r4.bmp" --angle 30 --log /dev/full 2>"$work/err"; code=$?
  check "failed log exit code" "1" "$code"
  check "failed log names the log" "Stream write error.|/dev/full" "$(paste -sd'|' "$work/err")"
fi
mkfifo "$work/fifo.log"
"$cli" rotate "$data/bmp/g/pal8.bmp" "$work/r5.bmp" --angle 30 --log "$work/fifo.log" 2>"$work/err"; code=$?
check "pipe as the log is refused" "1|Cannot create file $work/fifo.log." "$code|$(cat "$work/err")"

"$cli" merge "$data/bmp/g/rgb24.bmp" "$work/m.bmp" --from 5,5 --to 10,10 --tolerance 255
check "merge all one colour" "bitmap 127x64 24 BI_RGB" "$(kind_of "$work/m.bmp")"

"$cli" magnify "$data/bmp/g/rgb24.bmp" "$work/z.bmp"
check "magnify size" "bitmap 200x200 24 BI_RGB" "$(kind_of "$work/z.bmp")"

# Metafiles are drawn at their own size, and an enhanced one saved under a .wmf
# name becomes a placeable Windows metafile of the same size.
"$cli" render "$data/metafiles/wmf-libwmf-ant.wmf" "$work/ant.bmp" 2>"$work/err"
check "render metafile" "bitmap 211x137 24 BI_RGB" "$(kind_of "$work/ant.bmp")"
check "render metafile is quiet" "" "$(cat "$work/err")"
"$cli" convert "$data/metafiles/emf-xform-test-124.emf" "$work/x.WMF"
check "emf as wmf" "metafile 157x111 - WMF" "$(kind_of "$work/x.WMF")"
"$cli" convert "$data/metafiles/emf-xform-test-124.emf" "$work/x.emf"
check "emf as emf" "0" "$(cmp -s "$data/metafiles/emf-xform-test-124.emf" "$work/x.emf"; echo $?)"
# A file with EMF and EMF+ records draws its EMF ones unless --emfplus asks,
# on render and convert alike; other commands do not take it.
dual="$data/metafiles/emf-printerref-EA-test-file-101.emf"
"$cli" render "$dual" "$work/dual.png"
"$cli" render "$dual" "$work/dual+.png" --emfplus
"$cli" convert "$dual" "$work/dual+.bmp" --emfplus
check "--emfplus draws other records" "1" "$(cmp -s "$work/dual.png" "$work/dual+.png"; echo $?)"
"$cli" convert "$work/dual+.png" "$work/dual+.png.bmp"
check "render and convert draw alike" "0" "$(cmp -s "$work/dual+.bmp" "$work/dual+.png.bmp"; echo $?)"
# One whose only drawing is EMF+ draws it unasked, as the dual one asked.
"$cli" render "$data/metafiles/emfplus-only-printerref.emf" "$work/only.png"
check "EMF+ alone draws" "0" "$(cmp -s "$work/only.png" "$work/dual+.png"; echo $?)"
"$cli" rotate "$dual" "$work/x.bmp" --angle 30 --no-log --emfplus 2>/dev/null; code=$?
check "--emfplus on rotate" "2" "$code"

# PNG and JPEG in and out by extension; icons and metafiles turn as their drawings.
"$cli" convert "$data/jpeg/ljt-testorig.jpg" "$work/photo.png"
check "jpeg to png" "bitmap 227x149 24 PNG" "$(kind_of "$work/photo.png")"
"$cli" rotate "$work/photo.png" "$work/turned.png" --angle 12 --log "$work/p.log"
"$cli" rotate "$data/jpeg/ljt-testorig.jpg" "$work/turned.bmp" --angle 12 --log "$work/q.log"
"$cli" convert "$work/turned.png" "$work/turned-back.bmp"
check "png rotation is the jpeg rotation" "0" "$(cmp -s "$work/turned.bmp" "$work/turned-back.bmp"; echo $?)"
"$cli" convert "$data/png/basn6a08.png" "$work/alpha.jpg"
check "png with alpha to jpeg" "bitmap 32x32 24 JPEG" "$(kind_of "$work/alpha.jpg")"
"$cli" rotate "$data/ico/pillow.ico" "$work/icon-turned.png" --angle 30 --log "$work/i.log"
check "icon turns as its drawing" "bitmap 32x32 24 PNG" "$(kind_of "$work/icon-turned.png")"
"$cli" rotate "$data/metafiles/wmf-libwmf-ant.wmf" "$work/ant-turned.bmp" --angle 30 --log "$work/w.log"
check "metafile turns as its drawing" "bitmap 211x137 24 BI_RGB" "$(kind_of "$work/ant-turned.bmp")"
"$cli" convert "$data/ico/pillow.ico" "$work/icon-as.bmp"
check "icon saved as bmp is a bitmap" "bitmap 32x32 24 BI_RGB" "$(kind_of "$work/icon-as.bmp")"
"$cli" convert "$data/png/xcrn0g04.png" "$work/never.bmp" 2>"$work/err"; code=$?
check "broken png exit code" "1" "$code"
check "broken png writes nothing" "1" "$([ -e "$work/never.bmp" ]; echo $?)"

# A command's help is its own part: its usage lines and notes, then what holds for all.
"$cli" convert --help > "$work/help"
check "convert's help: its line" "1" "$(grep -c '^  convert IN OUT' "$work/help")"
check "convert's help: no other command" "0" "$(grep -c '^  rotate \|^  info ' "$work/help")"
check "convert's help: its notes, not rotate's" "1 0" "$(grep -c -- "--background COLOUR (white" "$work/help") $(grep -c "Rotate's OPTIONS" "$work/help")"
check "rotate's help: the words its options take" "1" "$(grep -c -- '--canvas same|expand|crop keeps' <("$cli" rotate --help))"
"$cli" rotate a.bmp b.bmp --angle 30 --spread blurry 2>"$work/err"; code=$?
check "a wrong word: exit code and message" "2 povorot-cli: --spread takes exact, smooth or sharp" "$code $(head -1 "$work/err")"

# A file of no bytes is an empty bitmap only under .bmp; no command makes a
# file of an empty picture, and every output stays as it was.
: > "$work/e.png"; : > "$work/e.bmp"; : > "$work/e.jpg"
cp "$data/png/basn2c08.png" "$work/keep.png"
"$cli" info "$work/e.png" 2>"$work/err"; code=$?
check "empty png: not a png" "1 PNG image is not valid." "$code $(cat "$work/err")"
check "empty bmp: the empty bitmap" "bitmap 0x0 24 -" "$(kind_of "$work/e.bmp")"
for command in "convert IN OUT" "render IN OUT" "rotate IN OUT --angle 30 --no-log" "magnify IN OUT" \
               "merge IN OUT --from 0,0 --to 5,5"; do
  for in in e.png e.bmp e.jpg; do
    set -- $command
    "$cli" "$1" "$work/$in" "$work/keep.png" "${@:4}" 2>"$work/err"; code=$?
    check "$1 of empty $in: exit code" "1" "$code"
    case $in in
      e.bmp) check "$1 of empty $in: names it" "$work/e.bmp holds an empty picture (0 x 0 pixels)" "$(cat "$work/err")" ;;
      *) check "$1 of empty $in: not a picture" "yes" "$(grep -q "image is not valid" "$work/err" && echo yes || cat "$work/err")" ;;
    esac
    check "$1 of empty $in: output kept" "0" "$(cmp -s "$data/png/basn2c08.png" "$work/keep.png"; echo $?)"
  done
done
mkdir -p "$work/empties"
"$cli" rotate --angle 30 --no-log --out-dir "$work/empties" "$work/e.bmp" "$data/bmp/g/pal8.bmp" 2>"$work/err"; code=$?
check "batch with an empty input: exit code" "1" "$code"
check "batch with an empty input: named" "yes" "$(grep -q "e.bmp holds an empty picture" "$work/err" && echo yes || cat "$work/err")"
check "batch with an empty input: the rest turned, nothing for it" "pal8.bmp" "$(ls "$work/empties")"
# Alpha into JPEG is laid over white, or over --background; never transparent.
"$cli" convert "$data/png/basn6a08.png" "$work/flat.jpg" --background transparent 2>/dev/null; code=$?
check "convert to jpeg, transparent: refused" "2 no" "$code $([ -e "$work/flat.jpg" ] && echo yes || echo no)"
"$cli" convert "$data/png/basn6a08.png" "$work/flat.jpg" --background '#102030'
check "convert to jpeg over a colour" "bitmap 32x32 24 JPEG" "$(kind_of "$work/flat.jpg")"
# Quality: a JPEG keeps its own unless asked; a choice the format lacks, or
# a quality that is no whole number from 1 to 100, is a wrong command line.
"$cli" convert "$data/jpeg/made-444-progressive.jpg" "$work/kept.jpg"
check "a jpeg keeps its quality" "Compression: baseline, quality 90, 4:4:4" "$("$cli" info "$work/kept.jpg" | sed -n 2p)"
"$cli" convert "$data/jpeg/made-444-progressive.jpg" "$work/asked.jpg" --quality 40
check "a quality asked for" "Compression: baseline, quality 40, 4:4:4" "$("$cli" info "$work/asked.jpg" | sed -n 2p)"
for wrong in "--quality 0" "--quality 101" "--quality 5x" "--lossless --quality 50"; do
  # shellcheck disable=SC2086
  "$cli" convert "$data/png/basn2c08.png" "$work/q.webp" $wrong 2>/dev/null; check "quality $wrong exit code" "2" "$?"
done
"$cli" convert "$data/png/basn2c08.png" "$work/q.png" --quality 50 2>"$work/err"; code=$?
check "no quality for png" "2 --quality applies to .jpg, .jpeg, .heic, .heif, .avif, .webp or .jxl files" "$code $(cat "$work/err")"
"$cli" convert "$data/png/basn2c08.png" "$work/q.jpg" --lossless 2>/dev/null; check "no lossless jpeg" "2" "$?"
check "nothing written when refused" "no" "$([ -e "$work/q.png" ] || [ -e "$work/q.jpg" ] && echo yes || echo no)"
# Angles: a wrong text or one past ten million degrees is a wrong command line.
for angle in abc inf 1e16 -10000000.5; do
  "$cli" rotate "$data/bmp/g/pal8.bmp" "$work/far.bmp" --angle "$angle" --no-log 2>"$work/err"; code=$?
  check "angle $angle: exit code" "2" "$code"
  check "angle $angle: nothing written" "1" "$([ -e "$work/far.bmp" ]; echo $?)"
done
check "angle past the range: message" "The angle must lie between -10000000 and 10000000 degrees." "$(cat "$work/err")"
"$cli" rotate "$data/bmp/g/pal8.bmp" "$work/far.bmp" --angle -1e7 --no-log
check "angle at the range's end turns" "bitmap 127x64 24 BI_RGB" "$(kind_of "$work/far.bmp")"

# Without its drawing module the tool still does everything but draw metafiles.
cp "$cli" "$work/lone-cli"
"$work/lone-cli" render "$data/metafiles/wmf-libwmf-ant.wmf" "$work/lone.bmp" 2>"$work/err"; code=$?
check "missing module exit code" "1" "$code"
check "missing module message" "Metafiles cannot be drawn:" "$(cut -c1-26 "$work/err")"
check "missing module writes nothing" "1" "$([ -e "$work/lone.bmp" ]; echo $?)"
"$work/lone-cli" convert "$data/jpeg/ljt-testorig.jpg" "$work/lone.png"
check "missing module still converts" "bitmap 227x149 24 PNG" "$(kind_of "$work/lone.png")"
check "no Qt library" "0" "$(ldd "$cli" | grep -ci qt)"
# Nor any codec library: each format's is loaded with its module, at its first file.
check "no codec library" "" "$(ldd "$cli" | grep -oE 'lib(heif|x265|de265|dav1d|aom|jxl|hwy|brotli|tiff|webp|gif|imagequant|lcms2|deflate|gomp)[^ ]*' | tr '\n' ' ')"
"$work/lone-cli" convert "$data/tiff/made-rgb-lzw.tif" "$work/lone-tiff.png" 2>"$work/err"; code=$?
check "missing codec module: exit code" "1" "$code"
check "missing codec module: message" "TIFF pictures cannot be opened or saved:" "$(cut -c1-40 "$work/err" | head -1)"

finish
