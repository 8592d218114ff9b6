#!/usr/bin/python3
"""Writes small pictures of each format's corners into fuzz/seeds/FORMAT/, to
seed the fuzzers beside tests/data. Needs Debian's python3-pil.
Usage: /usr/bin/python3 scripts/make_fuzz_seeds.py"""
import io
import os
import struct

from PIL import Image

root = os.path.join(os.path.dirname(__file__), '..', 'fuzz', 'seeds')


def picture(mode, size=(7, 5)):
    im = Image.new('RGB', size)
    im.putdata([((x * 37) % 256, (y * 51) % 256, ((x + y) * 23) % 256) for y in range(size[1]) for x in range(size[0])])
    if mode == 'P':
        return im.quantize(5)
    if mode == 'I;16':
        return im.convert('I').point(lambda v: v * 257).convert('I;16')
    return im.convert(mode)


def save(folder, name, data):
    os.makedirs(os.path.join(root, folder), exist_ok=True)
    with open(os.path.join(root, folder, name), 'wb') as f:
        f.write(data)


def encoded(im, fmt, **options):
    out = io.BytesIO()
    im.save(out, fmt, **options)
    return out.getvalue()


# PNG: every colour type and depth Pillow writes, interlaced and not, with tRNS.
for mode in ('1', 'L', 'P', 'RGB', 'RGBA', 'LA', 'I;16'):
    for interlace in (0, 1):
        save('png', f'{mode.replace(";", "")}-{interlace}.png', encoded(picture(mode), 'PNG', interlace=interlace))
save('png', 'p-trns.png', encoded(picture('P'), 'PNG', transparency=2))
save('png', 'rgb-trns.png', encoded(picture('RGB'), 'PNG', transparency=(0, 0, 0)))
for bits in (1, 2, 4):
    save('png', f'p{bits}.png', encoded(picture('P'), 'PNG', bits=bits))

# JPEG: baseline and progressive, subsamplings, grey, CMYK, restart markers,
# every EXIF orientation.
for subsampling in (0, 1, 2):
    for progressive in (False, True):
        save('jpeg', f'rgb-{subsampling}-{int(progressive)}.jpg',
             encoded(picture('RGB', (19, 13)), 'JPEG', subsampling=subsampling, progressive=progressive))
save('jpeg', 'grey.jpg', encoded(picture('L', (19, 13)), 'JPEG'))
save('jpeg', 'cmyk.jpg', encoded(picture('CMYK', (19, 13)), 'JPEG'))
save('jpeg', 'restart.jpg', encoded(picture('RGB', (40, 24)), 'JPEG', restart_marker_blocks=1))
for orientation in range(1, 9):
    exif = Image.Exif()
    exif[0x0112] = orientation
    save('jpeg', f'orientation-{orientation}.jpg', encoded(picture('RGB', (9, 5)), 'JPEG', exif=exif.tobytes()))

# BMP: every depth and header Pillow writes, top-down, and run-length files.
for mode in ('1', 'L', 'P', 'RGB', 'RGBA'):
    data = encoded(picture(mode), 'BMP')
    save('bmp', f'{mode}.bmp', data)
    # The same pixels top-down: negative height, rows reversed.
    header = bytearray(data)
    height = struct.unpack_from('<i', header, 22)[0]
    offset = struct.unpack_from('<I', header, 10)[0]
    stride = (len(header) - offset) // height
    rows = [header[offset + i * stride: offset + (i + 1) * stride] for i in range(height)]
    struct.pack_into('<i', header, 22, -height)
    save('bmp', f'{mode}-top-down.bmp', bytes(header[:offset]) + b''.join(reversed(rows)))
# A core (12-byte) header and a run-length 8-bit file, by hand.
core = struct.pack('<IHHHH', 12, 3, 2, 1, 24) + bytes(range(24))
save('bmp', 'core.bmp', b'BM' + struct.pack('<IHHI', 14 + len(core), 0, 0, 26) + core)
rle = bytes([2, 1, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1])
info = struct.pack('<IiiHHIIiiII', 40, 3, 2, 1, 8, 1, len(rle), 0, 0, 4, 0) + bytes(16)
save('bmp', 'rle8.bmp', b'BM' + struct.pack('<IHHI', 14 + len(info) + len(rle), 0, 0, 14 + len(info)) + info + rle)

# ICO: several entries of several depths, PNG entries, and a core header entry.
save('ico', 'several.ico', encoded(picture('RGBA', (64, 64)), 'ICO', sizes=[(16, 16), (32, 32), (48, 48)]))
save('ico', 'png-entry.ico', encoded(picture('RGBA', (256, 256)), 'ICO', sizes=[(256, 256)]))
for bits, mode in ((1, '1'), (8, 'P'), (24, 'RGB'), (32, 'RGBA')):
    bmp = encoded(picture(mode, (8, 8)), 'BMP')
    dib = bytearray(bmp[14:])
    struct.pack_into('<i', dib, 8, 16)  # colour rows and mask rows
    dib += bytes(4 * 8)                  # the AND mask
    entry = struct.pack('<BBBBHHII', 8, 8, 0, 0, 1, bits, len(dib), 22)
    save('ico', f'dib-{bits}.ico', struct.pack('<HHH', 0, 1, 1) + entry + bytes(dib))
