#!/usr/bin/env python3
"""Draws povorot.ico and demo/1.bmp. Run from this folder; needs only Python 3."""
import math
import struct

# The standard 16-colour palette.
PALETTE = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
           (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
           (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def icon():
    w = h = 32
    index = [[0] * w for _ in range(h)]
    transparent = [[1] * w for _ in range(h)]
    cx = cy = 15.5
    c, s = math.cos(math.radians(30)), math.sin(math.radians(30))
    for y in range(h):
        for x in range(w):
            dx, dy = x - cx, y - cy
            r = math.hypot(dx, dy)
            a = math.degrees(math.atan2(dy, dx)) % 360
            u, v = dx * c + dy * s, -dx * s + dy * c
            if max(abs(u), abs(v)) <= 8.5:  # the turned square with its outline
                index[y][x] = 11 if max(abs(u), abs(v)) <= 7.2 else 1
                transparent[y][x] = 0
            elif 11.5 <= r <= 14.5 and a <= 300:  # the arc
                index[y][x] = 12 if r < 14 else 4
                transparent[y][x] = 0
    ex, ey = cx + 13 * math.cos(math.radians(300)), cy + 13 * math.sin(math.radians(300))
    t = math.radians(390)
    for y in range(h):
        for x in range(w):  # the arrow head at the arc's end
            px, py = x - ex, y - ey
            along = px * math.cos(t) + py * math.sin(t)
            across = -px * math.sin(t) + py * math.cos(t)
            if 0 <= along <= 6 and abs(across) <= (6 - along) * 0.9:
                index[y][x] = 12
                transparent[y][x] = 0
    colours = b"".join(bytes((index[y][x] << 4) | index[y][x + 1] for x in range(0, w, 2))
                       for y in range(h - 1, -1, -1))
    mask = b""
    for y in range(h - 1, -1, -1):
        row = bytearray(4)
        for x in range(w):
            if transparent[y][x]:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(row)
    header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 4, 0, len(colours) + len(mask), 0, 0, 16, 0)
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    image = header + palette + colours + mask
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", w, h, 16, 0, 1, 4, len(image), 22)
    with open("povorot.ico", "wb") as f:
        f.write(directory + image)


def demo():
    w, h = 160, 120
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            r, g, b = int(90 + 80 * y / h), int(150 + 60 * y / h), 255  # sky
            if y > 80 + 8 * math.sin(x / 18):
                r, g, b = 40, int(140 + 40 * math.sin(x / 9)), 50  # hill
            if 60 <= x < 100 and 45 <= y < 85:
                r, g, b = 200, 40, 40  # house
            if 70 <= x < 80 and 65 <= y < 85:
                r, g, b = 90, 50, 20  # door
            if 85 <= x < 95 and 55 <= y < 65:
                r, g, b = 250, 240, 120  # window
            if math.hypot(x - 30, y - 22) < 12:
                r, g, b = 255, 220, 0  # sun
            if 20 <= y < 45 and abs(x - 80) <= (y - 20) * 0.9 + 0.5:
                r, g, b = 120, 30, 30  # roof
            row += bytes((b, g, r))
        row += b"\0" * ((4 - len(row) % 4) % 4)
        rows.append(bytes(row))
    data = b"".join(reversed(rows))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    header += struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 3780, 3780, 0, 0)
    with open("demo/1.bmp", "wb") as f:
        f.write(header + data)


if __name__ == "__main__":
    icon()
    demo()
