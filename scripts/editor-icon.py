#!/usr/bin/env python3
"""Draws sndbank-editor's icon: the bars of a sound's waveform, as the
editor draws them, and the red mark of a sound that plays, on a dark tile.
The build runs it; nothing drawn is kept in the repository.

    editor-icon.py FOLDER

writes into FOLDER sndbank-editor.svg, sndbank-editor-SIZE.png for each
size a desktop asks for, and sndbank-editor.ico (PNG images inside) for the
Windows exe. Python alone: no image library is needed.
"""
import os
import struct
import sys
import zlib

SIZES = [16, 24, 32, 48, 64, 128, 256]
TILE = (36, 40, 52)
WAVE = (90, 170, 255)
MARK = (255, 60, 60)
# The shapes, in a square of side 1.
MARGIN, RADIUS = 0.06, 0.18
BAR_HEIGHTS = [0.16, 0.34, 0.56, 0.30, 0.46, 0.24, 0.38, 0.18, 0.08]
BAR_WIDTH, BAR_STEP, BARS_LEFT = 0.052, 0.076, 0.195
MARK_X, MARK_WIDTH, MARK_TOP, MARK_BOTTOM = 0.605, 0.034, 0.17, 0.83


def bars():
    """Each bar as (left, top, right, bottom)."""
    return [(BARS_LEFT + i * BAR_STEP, 0.5 - h / 2,
             BARS_LEFT + i * BAR_STEP + BAR_WIDTH, 0.5 + h / 2)
            for i, h in enumerate(BAR_HEIGHTS)]


def in_tile(x, y):
    lo, hi = MARGIN, 1 - MARGIN
    if not (lo <= x <= hi and lo <= y <= hi):
        return False
    cx = min(max(x, lo + RADIUS), hi - RADIUS)
    cy = min(max(y, lo + RADIUS), hi - RADIUS)
    return (x - cx) ** 2 + (y - cy) ** 2 <= RADIUS ** 2


def column_shapes(x):
    """What a vertical line at x crosses, each as (top, bottom, colour),
    the mark first, as it is drawn over the bars."""
    shapes = []
    if MARK_X <= x <= MARK_X + MARK_WIDTH:
        shapes.append((MARK_TOP, MARK_BOTTOM, MARK))
    shapes += [(top, bottom, WAVE) for left, top, right, bottom in bars()
               if left <= x <= right]
    return shapes


def render(size, samples):
    """RGBA rows, each pixel the average of samples x samples points."""
    points = [(i + 0.5) / (size * samples) for i in range(size * samples)]
    columns = [column_shapes(x) for x in points]
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r = g = b = a = 0
            for y in points[py * samples:(py + 1) * samples]:
                for sx in range(px * samples, (px + 1) * samples):
                    if not in_tile(points[sx], y):
                        continue
                    c = next((colour for top, bottom, colour in columns[sx]
                              if top <= y <= bottom), TILE)
                    r, g, b, a = r + c[0], g + c[1], b + c[2], a + 1
            n = samples * samples
            row += bytes([r // a, g // a, b // a, 255 * a // n] if a
                         else [0, 0, 0, 0])
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    """An ICO file of PNG images, which Windows Vista and later read."""
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for size, image in images:
        side = 0 if size >= 256 else size  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32,
                               len(image), offset + len(data))
        data += image
    return head + entries + data


def svg():
    def hex_colour(c):
        return "#%02x%02x%02x" % c
    side = 1 - 2 * MARGIN
    shapes = ['<rect x="%g" y="%g" width="%g" height="%g" rx="%g" fill="%s"/>'
              % (MARGIN, MARGIN, side, side, RADIUS, hex_colour(TILE))]
    for left, top, right, bottom in bars():
        shapes.append('<rect x="%g" y="%g" width="%g" height="%g" fill="%s"/>'
                      % (left, top, right - left, bottom - top,
                         hex_colour(WAVE)))
    shapes.append('<rect x="%g" y="%g" width="%g" height="%g" fill="%s"/>'
                  % (MARK_X, MARK_TOP, MARK_WIDTH, MARK_BOTTOM - MARK_TOP,
                     hex_colour(MARK)))
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" '
            'viewBox="0 0 1 1">\n  ' + "\n  ".join(shapes) + "\n</svg>\n")


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    images = []
    for size in SIZES:
        image = png(size, render(size, 3 if size > 64 else 6))
        with open(os.path.join(folder, "sndbank-editor-%d.png" % size),
                  "wb") as file:
            file.write(image)
        if size in (16, 24, 32, 48, 256):
            images.append((size, image))
    with open(os.path.join(folder, "sndbank-editor.ico"), "wb") as file:
        file.write(ico(images))
    with open(os.path.join(folder, "sndbank-editor.svg"), "w") as file:
        file.write(svg())


if __name__ == "__main__":
    main()
