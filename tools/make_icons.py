#!/usr/bin/env python3
"""Draws the program's 16x16 class icons and writes them as Windows bitmaps.

The pictures are defined below as 16 rows of 16 characters (top row first); each character names a
colour of the legend. Writes resources/binaryprop/<Class>_<Category>_<Property>:
  4 bits per pixel (16-colour palette)   -> 246 bytes
  8 bits per pixel (256-colour palette)  -> 1334 bytes
  24 bits per pixel (no palette)         -> 822 bytes
Run from anywhere: python3 tools/make_icons.py   (standard library only)
"""
import os
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "resources", "binaryprop")

# The classic 16-colour palette (index -> RGB).
VGA16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
    (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
    (255, 0, 255), (0, 255, 255), (255, 255, 255),
]

LEGEND = {
    ".": (255, 0, 255),    # background (magenta, the usual transparent key)
    "k": (0, 0, 0),
    "w": (255, 255, 255),
    "g": (128, 128, 128),
    "s": (192, 192, 192),
    "r": (255, 0, 0),
    "R": (128, 0, 0),
    "n": (0, 255, 0),
    "G": (0, 128, 0),
    "b": (0, 0, 255),
    "B": (0, 0, 128),
    "y": (255, 255, 0),
    "Y": (128, 128, 0),
    "c": (0, 255, 255),
    "C": (0, 128, 128),
    "m": (128, 0, 128),
}

ICONS = {
    # Classification: two bins with items sorted into them.
    ("ArrangeQuestion", "catQuestion", "Icon", 4): [
        "................",
        ".rr..........bb.",
        ".rr..........bb.",
        "................",
        "....rr....bb....",
        "....rr....bb....",
        "................",
        ".kkkkkk..kkkkkk.",
        ".kwwwwk..kwwwwk.",
        ".kwrrwk..kwbbwk.",
        ".kwrrwk..kwbbwk.",
        ".kwwwwk..kwwwwk.",
        ".kwrrwk..kwbbwk.",
        ".kwrrwk..kwbbwk.",
        ".kwwwwk..kwwwwk.",
        ".kkkkkk..kkkkkk.",
    ],
    # Matching: left and right columns joined by lines.
    ("BindQuestion", "catQuestion", "Icon", 4): [
        "................",
        ".GGG........BBB.",
        ".GnG........BbB.",
        ".GGGk......kBBB.",
        ".....kk..kk.....",
        ".......kk.......",
        ".....kk..kk.....",
        ".GGGk......kBBB.",
        ".GnG........BbB.",
        ".GGG........BBB.",
        "................",
        ".GGGkkkkkkkkBBB.",
        ".GnG........BbB.",
        ".GGG........BBB.",
        "................",
        "................",
    ],
    # Ordering: bars of growing length with an arrow.
    ("SequenceQuestion", "catQuestion", "Icon", 4): [
        "................",
        "..k.............",
        ".kkk..yyy.......",
        "k.k.k.yyy.......",
        "..k.............",
        "..k...yyyyyy....",
        "..k...yyyyyy....",
        "..k.............",
        "..k...yyyyyyyy..",
        "..k...yyyyyyyy..",
        "..k.............",
        "k.k.k.YYYYYYYYYY",
        ".kkk..YYYYYYYYYY",
        "..k.............",
        "................",
        "................",
    ],
    # Typed answer: an input line with a caret.
    ("SimpleQuestion", "catQuestion", "Icon", 4): [
        "................",
        "................",
        "................",
        "................",
        "kkkkkkkkkkkkkkkk",
        "kwwwwwwwwwwwwwwk",
        "kwbbwbwbbwkwwwwk",
        "kwbwwbwbwwkwwwwk",
        "kwbbwbwbbwkwwwwk",
        "kwwwwwwwwwkwwwwk",
        "kwwwwwwwwwwwwwwk",
        "kkkkkkkkkkkkkkkk",
        "................",
        "................",
        "................",
        "................",
    ],
    # Choice: a list of boxes, one ticked.
    ("TestQuestion", "catQuestion", "Icon", 4): [
        "................",
        ".kkkkk..........",
        ".kwwwk.gggggggg.",
        ".kwwwk..........",
        ".kkkkk..........",
        "..........G.....",
        ".kkkkk...GG.....",
        ".kwwGk.gGgggggg.",
        ".kGwGkGG........",
        ".kkGGGk.........",
        "...G............",
        ".kkkkk..........",
        ".kwwwk.gggggggg.",
        ".kwwwk..........",
        ".kkkkk..........",
        "................",
    ],
    # Test: a sheet with lines and a tick.
    ("vkTest", "catStoredObject", "Icon16", 8): [
        "..kkkkkkkkkk....",
        "..kwwwwwwwwkk...",
        "..kwwwwwwwwkwk..",
        "..kwbbbbbwwkkkk.",
        "..kwwwwwwwwwwwk.",
        "..kwbbbbbbbbwwk.",
        "..kwwwwwwwwwwwk.",
        "..kwbbbbbbwwwwk.",
        "..kwwwwwwwwwwGk.",
        "..kwbbbbbwwwGGk.",
        "..kwwwwwwwwGGwk.",
        "..kwGwwwwwGGwwk.",
        "..kwGGwwwGGwwwk.",
        "..kwwGGwGGwwwwk.",
        "..kwwwGGGwwwwwk.",
        "..kkkkkkkkkkkkk.",
    ],
    # Directory: a yellow folder.
    ("Dir", "catStoredObject", "Icon16", 24): [
        "................",
        "................",
        ".kkkkk..........",
        "kyyyyyk.........",
        "kyyyyyykkkkkkkk.",
        "kyyyyyyyyyyyyyyk",
        "kYYYYYYYYYYYYYYk",
        "kYyyyyyyyyyyyyyk",
        "kYyyyyyyyyyyyyyk",
        "kYyyyyyyyyyyyyyk",
        "kYyyyyyyyyyyyyyk",
        "kYyyyyyyyyyyyyyk",
        "kYyyyyyyyyyyyyyk",
        "kYYYYYYYYYYYYYYk",
        ".kkkkkkkkkkkkkk.",
        "................",
    ],
    # Work (archived attempt): a sheet with a score ring.
    ("vkArcTest", "catStoredObject", "Icon16", 24): [
        "..kkkkkkkkkk....",
        "..kwwwwwwwwkk...",
        "..kwggggwwwkwk..",
        "..kwwwwwwwwkkkk.",
        "..kwggggggwwwwk.",
        "..kwwwwwwwwwwwk.",
        "..kwggggwwwwwwk.",
        "..kwwwwwwrrrrwk.",
        "..kwwwwwrwwwwrk.",
        "..kwwwwrwwwwwwr.",
        "..kwwwwrwwRRwwr.",
        "..kwwwwrwwRRwwr.",
        "..kwwwwrwwwwwwr.",
        "..kwwwwwrwwwwrk.",
        "..kwwwwwwrrrrwk.",
        "..kkkkkkkkkkkkk.",
    ],
    # Profile collection: stacked cards.
    ("vkTestProfileCollection", "catStoredObject", "Icon16", 24): [
        "................",
        "......kkkkkkkkk.",
        "......kcccccccck",
        "......kcccccccck",
        "...kkkkkkkkkccck",
        "...kmmmmmmmkccck",
        "...kmmmmmmmkccck",
        "kkkkkkkkkmmkkkkk",
        "kwwwwwwwkmmk....",
        "kwbbbbwwkmmk....",
        "kwwwwwwwkkkk....",
        "kwbbbwwwk.......",
        "kwwwwwwwk.......",
        "kwbbbbbwk.......",
        "kwwwwwwwk.......",
        "kkkkkkkkk.......",
    ],
    # Stored question: a question mark on a sheet.
    ("StoredQuestion", "catStoredObject", "Icon16", 24): [
        "..kkkkkkkkkk....",
        "..kwwwwwwwwkk...",
        "..kwwwwwwwwkwk..",
        "..kwwwBBBwwkkkk.",
        "..kwwBBwBBwwwwk.",
        "..kwwBBwwBBwwwk.",
        "..kwwwwwwBBwwwk.",
        "..kwwwwwBBwwwwk.",
        "..kwwwwBBwwwwwk.",
        "..kwwwwBBwwwwwk.",
        "..kwwwwwwwwwwwk.",
        "..kwwwwBBwwwwwk.",
        "..kwwwwBBwwwwwk.",
        "..kwwwwwwwwwwwk.",
        "..kwwwwwwwwwwwk.",
        "..kkkkkkkkkkkkk.",
    ],
}


def palette256():
    """The 16 classic colours, a 6x6x6 colour cube, then greys (256 entries)."""
    pal = list(VGA16)
    for r in range(6):
        for g in range(6):
            for b in range(6):
                pal.append((r * 51, g * 51, b * 51))
    while len(pal) < 256:
        v = 8 + (len(pal) - 232) * 10
        pal.append((min(v, 255),) * 3)
    return pal


def bmp(rows, bits):
    assert len(rows) == 16 and all(len(r) == 16 for r in rows)
    pixels = [[LEGEND[ch] for ch in row] for row in reversed(rows)]  # bottom-up
    if bits == 24:
        pal = []
        data = b"".join(bytes(c for rgb in row for c in (rgb[2], rgb[1], rgb[0])) for row in pixels)
    else:
        pal = VGA16 if bits == 4 else palette256()
        index = {rgb: i for i, rgb in reversed(list(enumerate(pal)))}
        data = b""
        for row in pixels:
            idx = [index[rgb] for rgb in row]  # every legend colour is in both palettes
            if bits == 4:
                data += bytes((idx[i] << 4) | idx[i + 1] for i in range(0, 16, 2))
            else:
                data += bytes(idx)
    stride = ((16 * bits + 31) // 32) * 4
    assert len(data) == stride * 16
    pal_bytes = b"".join(bytes((b, g, r, 0)) for r, g, b in pal)
    offset = 14 + 40 + len(pal_bytes)
    info = struct.pack("<IiiHHIIiiII", 40, 16, 16, 1, bits, 0, len(data), 0, 0, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    return head + info + pal_bytes + data


EXPECTED_SIZE = {4: 246, 8: 1334, 24: 822}


def main():
    os.makedirs(OUT, exist_ok=True)
    for (cls, cat, prop, bits), rows in ICONS.items():
        data = bmp(rows, bits)
        if len(data) != EXPECTED_SIZE[bits]:
            sys.exit("%s: %d bytes, expected %d" % (cls, len(data), EXPECTED_SIZE[bits]))
        with open(os.path.join(OUT, "%s_%s_%s" % (cls, cat, prop)), "wb") as f:
            f.write(data)
        print("%s_%s_%s: %d bits, %d bytes" % (cls, cat, prop, bits, len(data)))


if __name__ == "__main__":
    main()
