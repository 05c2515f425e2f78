#!/usr/bin/env python3
"""Draws resources/tray-color.png: a warm crescent with a small spark.

32 x 32 RGBA, anti-aliased by 8 x 8 supersampling. A thin dark rim keeps
the light glyph visible on light panels. Standard library only, so the
output is the same on every machine:  python3 tools/make_tray_icon.py
"""
import math
import struct
import sys
import zlib
from pathlib import Path

SIZE = 32
SAMPLES = 8

OUTER = (15.0, 17.0, 13.0)  # centre x, centre y, radius of the moon disc
BITE = (21.5, 11.0, 10.0)  # the disc that cuts the crescent out of it
SPARK = (24.0, 8.0)  # centre of the four-point spark in the bite
RIM = 0.9  # rim width in pixels

TOP = (255, 190, 64)  # amber at the upper left
BOTTOM = (232, 74, 52)  # red-orange at the lower right
RIM_COLOUR = (120, 40, 16)


def circle(x, y, c):
    return math.hypot(x - c[0], y - c[1]) - c[2]


def crescent(x, y):
    """Signed distance: negative inside the crescent."""
    return max(circle(x, y, OUTER), -circle(x, y, BITE))


def spark(x, y, grow=0.0):
    """Inside test for a four-point star made of two thin diamonds."""
    dx, dy = abs(x - SPARK[0]), abs(y - SPARK[1])
    long_arm, short_arm = 5.5 + grow, 1.5 + grow
    return dx / long_arm + dy / short_arm <= 1 or dx / short_arm + dy / long_arm <= 1


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def pixel(px, py):
    fill = rim = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = px + (sx + 0.5) / SAMPLES
            y = py + (sy + 0.5) / SAMPLES
            d = crescent(x, y)
            if d <= 0 or spark(x, y):
                fill += 1
            elif d <= RIM or spark(x, y, RIM):
                rim += 1
    n = SAMPLES * SAMPLES
    fill_a, rim_a = fill / n, rim / n * 0.45
    t = min(1.0, max(0.0, ((px + 0.5) * 0.45 + (py + 0.5)) / (SIZE * 1.45)))
    colour = mix(TOP, BOTTOM, t)
    alpha = fill_a + rim_a
    if alpha == 0:
        return (0, 0, 0, 0)
    rgb = tuple((colour[i] * fill_a + RIM_COLOUR[i] * rim_a) / alpha for i in range(3))
    return tuple(round(v) for v in rgb) + (round(min(1.0, alpha) * 255),)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(rows):
    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "resources" / "tray-color.png"
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    out.write_bytes(png(rows))
    print(f"{out}: {out.stat().st_size} bytes")


if __name__ == "__main__":
    main()
