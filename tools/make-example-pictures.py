#!/usr/bin/env python3
"""Draws the small pictures of the examples (PNG with the standard library; JPEG from the PNG with
ImageMagick's convert when it is installed)."""
import os
import struct
import subprocess
import sys
import zlib

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "examples")


def png(path, width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def triangle(x, y):
    # A right triangle with legs 3 and 4 on a light grid.
    if y >= 60 - (x * 60) // 80 and x < 80 and y < 60:
        return (40, 110, 200)
    return (235, 235, 235) if (x // 10 + y // 10) % 2 else (250, 250, 250)


def flag(x, y):
    # Three horizontal stripes.
    return (255, 255, 255) if y < 20 else (0, 57, 166) if y < 40 else (213, 43, 30)


def sun(x, y):
    dx, dy = x - 40, y - 30
    if dx * dx + dy * dy < 18 * 18:
        return (250, 200, 30)
    return (130, 190, 240)


png(os.path.join(OUT, "triangle.png"), 80, 60, triangle)
png(os.path.join(OUT, "flag.png"), 60, 60, flag)
sun_png = os.path.join(OUT, "sun-source.png")
png(sun_png, 80, 60, sun)
try:
    subprocess.run(["/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert", sun_png, "-quality", "85", os.path.join(OUT, "sun.jpg")], check=True)
finally:
    os.remove(sun_png)
