#!/usr/bin/env python3
"""Draws the 3D-LUT tool's curve-chart backgrounds as PNG files.

h-hue_background.png: x is the hue (0..360 degrees), y the hue shift (+60 at the top, -60 at the
bottom); a pixel shows the hue it shifts to. sat-hue_background.png: x is the hue, y the saturation
(100 at the top, 0 at the bottom). Both are kept light so the curves stay readable.

Run once; the files are committed under tools/lut3d/background/. Usage: make-lut3d-backgrounds.py [FOLDER]
"""
import colorsys
import os
import struct
import sys
import zlib

WIDTH = 360
HEIGHT = 120


def png(path, rows):
    """Writes 8-bit RGB rows (lists of (r, g, b)) as a PNG file."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)
    raw = b''.join(b'\x00' + bytes(c for px in row for c in px) for row in rows)
    header = struct.pack('>IIBBBBB', len(rows[0]), len(rows), 8, 2, 0, 0, 0)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 9)) +
                chunk(b'IEND', b''))


def colour(hue_degrees, saturation):
    r, g, b = colorsys.hsv_to_rgb((hue_degrees % 360.0) / 360.0, saturation, 1.0)
    return tuple(int(round(255 * c)) for c in (r, g, b))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'tools',
                                                                  'lut3d', 'background')
    os.makedirs(folder, exist_ok=True)
    shift = []
    saturation = []
    for y in range(HEIGHT):
        delta = 60.0 - (y + 0.5) * 120.0 / HEIGHT
        level = 1.0 - (y + 0.5) / HEIGHT
        shift.append([colour((x + 0.5) * 360.0 / WIDTH + delta, 0.45) for x in range(WIDTH)])
        saturation.append([colour((x + 0.5) * 360.0 / WIDTH, 0.6 * level) for x in range(WIDTH)])
    png(os.path.join(folder, 'h-hue_background.png'), shift)
    png(os.path.join(folder, 'sat-hue_background.png'), saturation)


if __name__ == '__main__':
    main()
