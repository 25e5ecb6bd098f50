#!/usr/bin/env python3
"""Draws velk's application icon: a test sheet with answer lines and a green check mark on a blue
rounded square. Writes resources/icons/velk.svg (the scalable picture) and
resources/icons/velk-<size>.png at 16, 32, 48, 64, 128 and 256 pixels, both from the one
description of the shapes below (the PNGs are rendered here, 4 x 4 samples a pixel), and
packaging/windows/velk.ico, the Windows programs' icon (the same PNGs in one icon file).
Run from anywhere: python3 tools/make_app_icon.py   (standard library only)
"""
import math
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "resources", "icons")
SIZES = [16, 32, 48, 64, 128, 256]

# The design in a 256-unit square.
BACK = (30, 86, 170)          # the rounded square
BACK_EDGE = (16, 52, 112)
PAPER = (255, 255, 255)
FOLD = (200, 212, 230)
LINE = (150, 160, 175)
CHECK = (0, 176, 64)
BOX = (120, 132, 150)

RADIUS = 44
SQUARE = (8, 8, 248, 248)
SHEET = (60, 32, 196, 224)     # left, top, right, bottom
FOLD_SIZE = 36
LINES = [(84, 92, 172), (84, 124, 172), (84, 156, 150)]   # x0, y, x1 (answer lines)
LINE_WIDTH = 9
BOXES = [(70, 86), (70, 118), (70, 150)]                 # small answer boxes (x, y), 12 units
CHECK_POINTS = [(104, 170), (140, 206), (214, 116)]
CHECK_WIDTH = 26


def inside_rounded(x, y, rect, r):
    l, t, rr, b = rect
    if x < l or x > rr or y < t or y > b:
        return False
    cx = min(max(x, l + r), rr - r)
    cy = min(max(y, t + r), b - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_sheet(x, y):
    l, t, r, b = SHEET
    if x < l or x > r or y < t or y > b:
        return None
    # The folded corner at the top right.
    if x - (r - FOLD_SIZE) > y - t:
        return "cut"
    if x > r - FOLD_SIZE and y < t + FOLD_SIZE:
        return "fold"
    return "paper"


def segment_distance(px, py, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / float(dx * dx + dy * dy)))
    qx, qy = ax + t * dx, ay + t * dy
    return math.hypot(px - qx, py - qy)


def colour_at(x, y):
    """The colour of the design at a point (256-unit coordinates), or None outside it."""
    for a, b in zip(CHECK_POINTS, CHECK_POINTS[1:]):
        if segment_distance(x, y, a, b) <= CHECK_WIDTH / 2:
            return CHECK
    sheet = inside_sheet(x, y)
    if sheet == "fold":
        return FOLD
    if sheet == "paper":
        for bx, by in BOXES:
            if bx <= x <= bx + 12 and by <= y <= by + 12:
                inner = bx + 2.5 <= x <= bx + 9.5 and by + 2.5 <= y <= by + 9.5
                return PAPER if inner else BOX
        for x0, ly, x1 in LINES:
            if x0 <= x <= x1 and abs(y - ly - 6) <= LINE_WIDTH / 2:
                return LINE
        return PAPER
    if inside_rounded(x, y, SQUARE, RADIUS):
        edge = not inside_rounded(x, y, (SQUARE[0] + 6, SQUARE[1] + 6, SQUARE[2] - 6, SQUARE[3] - 6), RADIUS - 6)
        return BACK_EDGE if edge else BACK
    return None


def render(size):
    samples = 4
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r = g = b = a = 0
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) * 256.0 / size
                    y = (py + (sy + 0.5) / samples) * 256.0 / size
                    c = colour_at(x, y)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        a += 1
            n = samples * samples
            if a:
                row += bytes((r // a, g // a, b // a, round(255 * a / n)))
            else:
                row += bytes((0, 0, 0, 0))
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def hexcolour(c):
    return "#%02x%02x%02x" % c


def svg():
    l, t, r, b = SHEET
    parts = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">',
        '  <title>velk</title>',
        '  <rect x="%d" y="%d" width="%d" height="%d" rx="%d" fill="%s"/>' % (
            SQUARE[0], SQUARE[1], SQUARE[2] - SQUARE[0], SQUARE[3] - SQUARE[1], RADIUS, hexcolour(BACK_EDGE)),
        '  <rect x="%d" y="%d" width="%d" height="%d" rx="%d" fill="%s"/>' % (
            SQUARE[0] + 6, SQUARE[1] + 6, SQUARE[2] - SQUARE[0] - 12, SQUARE[3] - SQUARE[1] - 12, RADIUS - 6,
            hexcolour(BACK)),
        '  <polygon points="%d,%d %d,%d %d,%d %d,%d %d,%d" fill="%s"/>' % (
            l, t, r - FOLD_SIZE, t, r, t + FOLD_SIZE, r, b, l, b, hexcolour(PAPER)),
        '  <polygon points="%d,%d %d,%d %d,%d" fill="%s"/>' % (
            r - FOLD_SIZE, t, r - FOLD_SIZE, t + FOLD_SIZE, r, t + FOLD_SIZE, hexcolour(FOLD)),
    ]
    for bx, by in BOXES:
        parts.append('  <rect x="%.1f" y="%.1f" width="9.5" height="9.5" fill="none" stroke="%s" stroke-width="2.5"/>'
                     % (bx + 1.25, by + 1.25, hexcolour(BOX)))
    for x0, ly, x1 in LINES:
        parts.append('  <rect x="%d" y="%.1f" width="%d" height="%d" fill="%s"/>' % (
            x0, ly + 6 - LINE_WIDTH / 2, x1 - x0, LINE_WIDTH, hexcolour(LINE)))
    points = " ".join("%d,%d" % p for p in CHECK_POINTS)
    parts.append('  <polyline points="%s" fill="none" stroke="%s" stroke-width="%d" stroke-linecap="round" '
                 'stroke-linejoin="round"/>' % (points, hexcolour(CHECK), CHECK_WIDTH))
    parts.append('</svg>')
    return "\n".join(parts) + "\n"


def main():
    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, "velk.svg"), "w", encoding="ascii", newline="\n") as f:
        f.write(svg())
    pngs = []
    for size in SIZES:
        pngs.append(png(size, render(size)))
        with open(os.path.join(OUT, "velk-%d.png" % size), "wb") as f:
            f.write(pngs[-1])
    with open(os.path.join(ROOT, "packaging", "windows", "velk.ico"), "wb") as f:
        f.write(ico(list(zip(SIZES, pngs))))


def ico(images):
    """An icon file whose images are PNGs (read by Windows Vista and later)."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        side = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


if __name__ == "__main__":
    main()
