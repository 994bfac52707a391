#!/usr/bin/env python3
"""Draws the file tables' delete icon (a red cross) as a 32 x 32 ICO file.

Run once; the file is committed under app/icons/. Usage: make-delete-icon.py [FOLDER]
"""
import math
import os
import struct
import sys

SIZE = 32
RED = (0xC8, 0x2F, 0x2F, 0xFF)  # RGBA
EDGE = (0x73, 0x1B, 0x1B, 0xFF)


def bar_distance(x, y, angle):
    """Distance of (x, y) from the icon centre's line at `angle`, and along it."""
    cx = cy = SIZE / 2
    dx, dy = x - cx, y - cy
    c, s = math.cos(angle), math.sin(angle)
    return abs(-s * dx + c * dy), abs(c * dx + s * dy)


def covered(x, y):
    for angle in (math.pi / 4, -math.pi / 4):
        across, along = bar_distance(x, y, angle)
        if across <= 3.5 and along <= 12.5:
            return True
    return False


def render():
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            cover = sum(covered(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4) for sy in range(4) for sx in range(4))
            if cover == 0:
                row.append((0, 0, 0, 0))
            else:
                base = RED if cover == 16 else EDGE
                row.append(base[:3] + (min(255, cover * 16),))
        rows.append(row)
    return rows


def ico_bytes(rows):
    """One 32-bit BMP image in an ICO container (bottom-up rows, AND mask all zero)."""
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask = b"\0" * (SIZE * 4)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    image = header + pixels + mask
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 22)
    return directory + image


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "app", "icons")
    with open(os.path.join(folder, "delete.ico"), "wb") as f:
        f.write(ico_bytes(render()))


if __name__ == "__main__":
    main()
