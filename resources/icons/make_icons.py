#!/usr/bin/env python3
"""Draws the file-table icons (plus, minus, select all, invert selection) as PNG files.

Run from any folder: python3 resources/icons/make_icons.py
Only the standard library is used; shapes are signed-distance outlines, supersampled for smooth edges.
"""
import math
import os
import struct
import zlib

SIZE = 96
SAMPLES = 4  # per axis
STROKE = 7.0
BLUE = (0x1E, 0x6F, 0xD9)
GREEN = (0x2E, 0x9E, 0x4F)
RED = (0xD6, 0x3B, 0x30)


def ring(cx, cy, r, w):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) <= w / 2


def segment(ax, ay, bx, by, w):
    def inside(x, y):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - (ax + t * dx), y - (ay + t * dy)) <= w / 2
    return inside


def box_outline(x0, y0, x1, y1, radius, w):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius

    def inside(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        dist = outside + min(max(qx, qy), 0.0) - radius
        return abs(dist) <= w / 2
    return inside


def lower_left_triangle(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1 and (x - x0) <= (y - y0)


def render(shapes):
    rows = []
    for py in range(SIZE):
        row = bytearray([0])  # filter type 0
        for px in range(SIZE):
            hits = {}
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) / SAMPLES
                    y = py + (sy + 0.5) / SAMPLES
                    for colour, test in shapes:
                        if test(x, y):
                            hits[colour] = hits.get(colour, 0) + 1
                            break
            total = sum(hits.values())
            if total == 0:
                row += bytes((0, 0, 0, 0))
                continue
            colour = max(hits, key=hits.get)
            alpha = round(255 * total / (SAMPLES * SAMPLES))
            row += bytes((*colour, alpha))
        rows.append(bytes(row))
    return b"".join(rows)


def write_png(path, pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    c, r = SIZE / 2, SIZE / 2 - 8
    bar = r * 0.55
    icons = {
        "ic_plus_lined.png": [
            (GREEN, ring(c, c, r, STROKE)),
            (GREEN, segment(c - bar, c, c + bar, c, STROKE)),
            (GREEN, segment(c, c - bar, c, c + bar, STROKE)),
        ],
        "ic_minus_lined.png": [
            (RED, ring(c, c, r, STROKE)),
            (RED, segment(c - bar, c, c + bar, c, STROKE)),
        ],
        "ic_select_all_lined.png": [
            (BLUE, box_outline(12, 12, SIZE - 12, SIZE - 12, 10, STROKE)),
            (BLUE, segment(28, 50, 42, 64, STROKE)),
            (BLUE, segment(42, 64, 70, 34, STROKE)),
        ],
        "ic_invert_selection_lined.png": [
            (BLUE, box_outline(12, 12, SIZE - 12, SIZE - 12, 10, STROKE)),
            (BLUE, segment(22, 22, SIZE - 22, SIZE - 22, STROKE)),
            (BLUE, lower_left_triangle(20, 20, SIZE - 20, SIZE - 20)),
        ],
    }
    folder = os.path.dirname(os.path.abspath(__file__))
    for name, shapes in icons.items():
        write_png(os.path.join(folder, name), render(shapes))


if __name__ == "__main__":
    main()
