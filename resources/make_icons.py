#!/usr/bin/python3
"""Makes the installed icon sizes from povorot.ico (32 x 32) into icons/: whole
multiples by repeating pixels, so the drawing stays crisp; 16 and 48 by smooth
scaling. Run from this folder with Debian's python3-pil."""
import os

from PIL import Image

source = Image.open('povorot.ico')
source.size = (32, 32)
icon = source.convert('RGBA')
for side in (16, 32, 48, 64, 128, 256):
    if side % 32 == 0:
        scaled = icon.resize((side, side), Image.NEAREST)
    else:
        scaled = icon.resize((96, 96), Image.NEAREST).resize((side, side), Image.LANCZOS)
    os.makedirs('icons', exist_ok=True)
    scaled.save(f'icons/povorot-{side}.png', optimize=True)
