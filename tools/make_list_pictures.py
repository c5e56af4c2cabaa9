#!/usr/bin/env python3
"""Draws the settings lists' pictures into resources/pictures (no libraries needed):
2001 the test card the video dialog compresses when no frame is given (320x240),
2002 the effect icon, 2003 the video settings icon and 2200 the sound settings icon (64x48 each)."""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "resources", "pictures")


def write_png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) +
                  chunk(b"IEND", b""))


BARS = [(235, 235, 235), (235, 235, 16), (16, 235, 235), (16, 235, 16), (235, 16, 235), (235, 16, 16),
        (16, 16, 235)]


def test_card(x, y):
    w, h = 320, 240
    cx, cy = w / 2, h / 2
    r = math.hypot(x - cx, y - cy)
    if 86 <= r <= 90:
        return (255, 255, 255, 255)
    if y < 150:
        colour = BARS[x * len(BARS) // w]
        if r < 86 and 60 <= y < 120 and abs(x - cx) < 60:
            # a sweep of hues inside the circle shows colour shifts at once
            hue = (x - cx + 60) / 120.0
            colour = tuple(int(127 + 127 * math.cos(2 * math.pi * (hue - k / 3.0))) for k in range(3))
        return colour + (255,)
    if y < 170:
        return (0, 0, 0, 255) if (x // 8) % 2 else (255, 255, 255, 255)
    if y < 205:
        v = x * 255 // (w - 1)
        return (v, v, v, 255)
    # the finest detail a compressor keeps: one-pixel lines getting closer
    step = 1 + x * 6 // w
    return (255, 255, 255, 255) if (x // step) % 2 else (16, 16, 16, 255)


def film_icon(x, y):
    w, h = 64, 48
    if not (4 <= y < h - 4 and 2 <= x < w - 2):
        return (0, 0, 0, 0)
    if y < 10 or y >= h - 10:
        hole = (x - 2) % 8 in (3, 4, 5) and (y in range(6, 9) or y in range(h - 9, h - 6))
        return (250, 250, 250, 255) if hole else (40, 40, 48, 255)
    # the frame: a sky over a hill
    if (x - 40) ** 2 + (y - 36) ** 2 < 15 ** 2 + 60 and y > 24:
        return (70, 150, 70, 255)
    if math.hypot(x - 18, y - 18) < 5:
        return (250, 210, 60, 255)
    return (110, 170, 230, 255)


def sound_icon(x, y):
    w, h = 64, 48
    cy = h / 2
    # the speaker
    if 8 <= x < 16 and abs(y - cy) < 6:
        return (50, 50, 60, 255)
    if 16 <= x < 26 and abs(y - cy) < 6 + (x - 16) * 1.2:
        return (50, 50, 60, 255)
    # the waves
    r = math.hypot(x - 24, y - cy)
    if x > 28 and abs(y - cy) < (x - 24) * 0.9:
        for radius in (12, 20, 28):
            if abs(r - radius) < 1.6:
                return (40, 110, 200, 255)
    return (0, 0, 0, 0)


def effect_icon(x, y):
    w, h = 64, 48
    # the wand: a dark stick from the lower left with a bright tip
    px, py = x - 10, y - 42
    along = (px * 26 - py * 22) / math.hypot(26, 22)
    across = abs(px * 22 + py * 26) / math.hypot(26, 22)
    if across < 2.2 and 0 <= along <= 34:
        return (250, 250, 250, 255) if along > 27 else (45, 40, 55, 255)
    # sparkles around the tip
    for sx, sy, size in ((40, 10, 7), (52, 22, 5), (30, 6, 4), (50, 6, 3)):
        dx, dy = abs(x - sx), abs(y - sy)
        if (dx < 1.2 and dy < size) or (dy < 1.2 and dx < size) or (dx + dy < size * 0.45):
            return (255, 205, 40, 255)
    # the picture the wand changes: left half in colour, right half in greys
    if 14 <= x < 62 and 14 <= y < 46:
        t = (x - 14) / 48.0
        sky = (90 + int(80 * t), 150, 230 - int(60 * t))
        colour = sky if y < 34 else (80, 160, 90)
        if x >= 38:
            grey = sum(colour) // 3
            colour = (grey, grey, grey)
        return colour + (255,)
    return (0, 0, 0, 0)


if __name__ == "__main__":
    write_png(os.path.join(OUT, "2002.png"), 64, 48, effect_icon)
    write_png(os.path.join(OUT, "2001.png"), 320, 240, test_card)
    write_png(os.path.join(OUT, "2003.png"), 64, 48, film_icon)
    write_png(os.path.join(OUT, "2200.png"), 64, 48, sound_icon)
