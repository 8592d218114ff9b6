#!/usr/bin/env bash
# What a turn keeps and what it costs, for each spreading: a detailed picture
# turned by A and back by -A (A = 10, 30, 45), its centre against the
# original as PSNR, beside libvips' and Pillow's bilinear and bicubic turns doing
# the same (each skipped when missing); a flat grey picture's interior after 45
# degrees; the alpha inside a turn onto transparency; and the time of a
# 6000 x 4000 JPEG -> JPEG turn, smooth and sharp over exact and against the
# peers' bicubic, in the same run; and the exact turn of a 6000 x 4000 BMP at
# quarter turns and near 0 over its time at 30 degrees. Needs Python 3 with Pillow and NumPy
# (scripts/install_deps.sh peers). Usage: bench/spreading.sh BUILD_DIR (a
# Release build with POVOROT_BUILD_BENCH=ON).
set -euo pipefail
build=${1:?build folder}
python=/usr/bin/python3
if ! "$python" -c "import PIL, numpy" 2> /dev/null; then
  echo "Pillow or NumPy missing: nothing measured (scripts/install_deps.sh peers)"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cli=$build/cli/povorot-cli
"$build/bench/make_picture" "$work/detail.bmp" 2560 1600 detail
"$cli" convert "$work/detail.bmp" "$work/detail.png"

"$python" - "$cli" "$work" <<'PY'
import numpy as np, shutil, subprocess, sys
from PIL import Image
cli, work = sys.argv[1], sys.argv[2]
src = f"{work}/detail.png"
A = np.asarray(Image.open(src).convert("RGB")).astype(float)
h, w, _ = A.shape
def psnr(path):
    b = np.asarray(Image.open(path).convert("RGB")).astype(float)
    c = (slice(h // 4, 3 * h // 4), slice(w // 4, 3 * w // 4))
    return 10 * np.log10(255 ** 2 / np.mean((A[c] - b[c]) ** 2))
def ours(mode, angle, inp, out, *extra):
    subprocess.run([cli, "rotate", inp, out, "--angle", str(angle), "--spread", mode, "--no-log", *extra], check=True)
def vips(interp, angle, inp, out):
    c, s = np.cos(np.radians(angle)), np.sin(np.radians(angle))
    subprocess.run(["vips", "affine", inp, out, f"{c} {-s} {s} {c}", "--interpolate", interp,
                    "--idx", str(-(w // 2)), "--idy", str(-(h // 2)), "--odx", str(w // 2), "--ody", str(h // 2),
                    "--oarea", f"0 0 {w} {h}"], check=True)
def pillow(resample, angle, inp, out):
    Image.open(inp).rotate(-angle, resample=resample).save(out)
turners = {f"povorot {m}": (lambda m: lambda a, i, o: ours(m, a, i, o))(m) for m in ("exact", "smooth", "sharp")}
if shutil.which("vips"):
    turners["vips bilinear"] = lambda a, i, o: vips("bilinear", a, i, o)
    turners["vips bicubic"] = lambda a, i, o: vips("bicubic", a, i, o)
turners["Pillow BILINEAR"] = lambda a, i, o: pillow(Image.BILINEAR, a, i, o)
turners["Pillow BICUBIC"] = lambda a, i, o: pillow(Image.BICUBIC, a, i, o)
print("Round trip (turn by A, back by -A), PSNR of the centre in dB, 2560 x 1600:")
print("  " + " ".join(f"{name:>16}" for name in turners))
for angle in (10, 30, 45):
    row = []
    for name, turn in turners.items():
        turn(angle, src, f"{work}/a.png")
        turn(-angle, f"{work}/a.png", f"{work}/b.png")
        row.append(psnr(f"{work}/b.png"))
    print(f"{angle:>2} " + " ".join(f"{v:16.2f}" for v in row))

Image.new("RGB", (800, 600), (128, 128, 128)).save(f"{work}/grey.png")
for mode in ("exact", "smooth", "sharp"):
    ours(mode, 45, f"{work}/grey.png", f"{work}/g.png")
    g = np.asarray(Image.open(f"{work}/g.png").convert("L"))[200:400, 250:550]
    ours(mode, 30, src, f"{work}/t.png", "--background", "transparent")
    alpha = np.asarray(Image.open(f"{work}/t.png"))[..., 3][h // 4:3 * h // 4, w // 4:3 * w // 4]
    print(f"{mode:>6}: flat grey 128 by 45 degrees, interior {g.min()}..{g.max()} (sd {g.std():.2f}); "
          f"onto transparency by 30, centre alpha below 255: {np.mean(alpha < 255) * 100:.1f}%")
PY

"$build/bench/make_picture" "$work/photo.bmp" 6000 4000 photo
"$cli" convert "$work/photo.bmp" "$work/photo.jpg"
rm "$work/photo.bmp"
args=(-N --warmup 1 --runs 5 --export-json "$work/r.json")
for mode in exact smooth sharp; do
  args+=(-n "$mode" "$cli rotate $work/photo.jpg $work/$mode.jpg --angle 30 --spread $mode --no-log")
done
if command -v vips > /dev/null; then
  args+=(-n "vips bicubic" "vips affine $work/photo.jpg $work/vips.jpg \"0.8660254 -0.5 0.5 0.8660254\" --interpolate bicubic --idx -3000 --idy -2000 --odx 3000 --ody 2000 --oarea \"0 0 6000 4000\"")
fi
args+=(-n "Pillow BICUBIC" "$python -c \"from PIL import Image; Image.open('$work/photo.jpg').rotate(-30, resample=Image.BICUBIC).save('$work/pillow.jpg', quality=92)\"")
hyperfine "${args[@]}" > /dev/null
"$python" - "$work/r.json" <<'PY'
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"6000 x 4000 JPEG -> JPEG by 30 degrees, every core: exact {r['exact']:.2f} s, "
      f"smooth {r['smooth']:.2f} s ({r['smooth'] / r['exact']:.2f}x exact), sharp {r['sharp']:.2f} s")
for peer in ("vips bicubic", "Pillow BICUBIC"):
    if peer in r:
        print(f"  sharp / {peer}: {r['sharp'] / r[peer]:.2f} ({r[peer]:.2f} s)")
PY

"$cli" convert "$work/photo.jpg" "$work/photo.bmp"
args=(-N --warmup 1 --runs 5 --export-json "$work/q.json")
for angle in 30 0.001 90 180 270; do
  args+=(-n "$angle" "$cli rotate $work/photo.bmp $work/q.bmp --angle $angle --no-log")
done
hyperfine "${args[@]}" > /dev/null
"$python" - "$work/q.json" <<'PY'
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
print("6000 x 4000 BMP -> BMP, exact, over 30 degrees (" + f"{r['30']:.2f} s): " +
      ", ".join(f"{a}: {r[a] / r['30']:.2f}" for a in ("0.001", "90", "180", "270")))
PY
