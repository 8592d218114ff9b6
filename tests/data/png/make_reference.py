#!/usr/bin/python3
# Writes reference.rgba.gz: every valid PngSuite file as Pillow decodes it, for
# the PNG reader's test. Each entry: the file name, NUL, width and height as
# 32-bit little-endian numbers, then RGBA bytes row by row. 16-bit grey, which
# Pillow keeps at 16 bits, is rounded to 8 here (v * 255 / 65535, to nearest);
# the tRNS value of 1-, 2- and 4-bit grey, which Pillow compares unscaled with
# the scaled samples, is scaled here as the format says.
# Run from this folder with Debian's python3-pil: /usr/bin/python3 make_reference.py
import glob
import gzip
import struct

from PIL import Image

with gzip.GzipFile('reference.rgba.gz', 'wb', mtime=0) as out:
    for name in sorted(glob.glob('*.png')):
        if name.startswith('x') or name == 'PngSuite.png':
            continue
        im = Image.open(name)
        im.load()
        if im.mode in ('I', 'I;16', 'I;16B'):
            trns = im.info.get('transparency')
            data = bytearray()
            for v in im.getdata():
                g = (v * 255 + 32767) // 65535
                data += bytes((g, g, g, 0 if v == trns else 255))
        else:
            depth = open(name, 'rb').read()[24]
            if im.mode == 'L' and depth < 8 and 'transparency' in im.info:
                im.info['transparency'] = im.info['transparency'] * 255 // ((1 << depth) - 1)
            data = im.convert('RGBA').tobytes()
        out.write(name.encode() + b'\0' + struct.pack('<II', im.width, im.height) + bytes(data))
