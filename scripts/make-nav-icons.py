#!/usr/bin/env python3
"""Draws the viewer's navigation icons (back, forward, up, home) and the FEC page's delete icon
(a red cross) as 32 x 32 ICO files.

Run once; the files are committed under app/icons/. Usage: make-nav-icons.py [FOLDER]
"""
import os
import struct
import sys

SIZE = 32
BLUE = (0x2F, 0x6F, 0xC8, 0xFF)   # RGBA
EDGE = (0x1B, 0x3F, 0x73, 0xFF)
RED = (0xD0, 0x2B, 0x2B, 0xFF)
RED_EDGE = (0x80, 0x1A, 0x1A, 0xFF)


def inside(poly, x, y):
    """Even-odd rule point-in-polygon test."""
    hit = False
    n = len(poly)
    for i in range(n):
        x1, y1 = poly[i]
        x2, y2 = poly[(i + 1) % n]
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            hit = not hit
    return hit


def render(polys, fill=BLUE, edge=EDGE):
    """RGBA rows, top row first, 4x4 supersampled coverage, darker rim."""
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            cover = 0
            for sy in range(4):
                for sx in range(4):
                    px, py = x + (sx + 0.5) / 4, y + (sy + 0.5) / 4
                    if any(inside(p, px, py) for p in polys):
                        cover += 1
            if cover == 0:
                row.append((0, 0, 0, 0))
            else:
                base = fill if cover == 16 else edge
                row.append(base[:3] + (min(255, cover * 16),))
        rows.append(row)
    return rows


def ico_bytes(rows):
    """One 32-bit BMP image in an ICO container (bottom-up rows, AND mask all zero)."""
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask = b"\0" * (SIZE * 4)  # 32 bits a row, padded to 4 bytes
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    image = header + pixels + mask
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 22)
    return directory + image


def arrow_left():
    return [[(3, 16), (15, 4), (15, 11), (29, 11), (29, 21), (15, 21), (15, 28)]]


def mirror_x(polys):
    return [[(SIZE - x, y) for (x, y) in p] for p in polys]


def rotate_up(polys):
    # Left arrow turned a quarter clockwise: its tip points up.
    return [[(SIZE - y, x) for (x, y) in p] for p in polys]


def house():
    roof = [(16, 3), (30, 16), (26, 16), (26, 29), (19, 29), (19, 20), (13, 20), (13, 29), (6, 29), (6, 16), (2, 16)]
    return [roof]


def cross():
    # Two bars of width about 6 from corner to corner.
    return [[(5, 9), (9, 5), (27, 23), (23, 27)], [(23, 5), (27, 9), (9, 27), (5, 23)]]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "app", "icons")
    icons = {
        "arrow-back.ico": arrow_left(),
        "arrow-forward.ico": mirror_x(arrow_left()),
        "arrow-up.ico": rotate_up(arrow_left()),
        "home.ico": house(),
    }
    for name, polys in icons.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(ico_bytes(render(polys)))
    with open(os.path.join(folder, "delete.ico"), "wb") as f:
        f.write(ico_bytes(render(cross(), RED, RED_EDGE)))


if __name__ == "__main__":
    main()
