#!/usr/bin/env python3
"""Draws the 32 x 32 icons of the preset configurations (mail, print, phone, web) as RGBA
PNG files into the folder given, from simple shapes sampled 4 x 4 per pixel."""
import math
import os
import struct
import sys
import zlib

SIZE = 32
SUB = 4


def write_png(path, pixels):
    rows = b"".join(b"\0" + bytes(v for px in pixels[y] for v in px) for y in range(SIZE))
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def render(shade):
    """shade(x, y) -> (r, g, b, a) or None at a point in pixel units; averaged per pixel."""
    pixels = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SUB):
                for sx in range(SUB):
                    c = shade(px + (sx + 0.5) / SUB, py + (sy + 0.5) / SUB)
                    if c is not None:
                        a = c[3] / 255.0
                        for i in range(3):
                            acc[i] += c[i] * a
                        acc[3] += a
            n = SUB * SUB
            alpha = acc[3] / n
            if acc[3] > 0:
                row.append(tuple(round(acc[i] / acc[3]) for i in range(3)) + (round(alpha * 255),))
            else:
                row.append((0, 0, 0, 0))
        pixels.append(row)
    return pixels


def inside_rect(x, y, x0, y0, x1, y1):
    return x0 <= x < x1 and y0 <= y < y1


def near_segment(x, y, ax, ay, bx, by, width):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy)) <= width / 2


def mail(x, y):
    if not inside_rect(x, y, 2, 7, 30, 26):
        return None
    if not inside_rect(x, y, 3.5, 8.5, 28.5, 24.5):
        return (60, 70, 90, 255)
    if near_segment(x, y, 3.5, 8.5, 16, 17.5, 1.6) or near_segment(x, y, 28.5, 8.5, 16, 17.5, 1.6):
        return (60, 70, 90, 255)
    return (250, 246, 232, 255)


def printer(x, y):
    if inside_rect(x, y, 9, 3, 23, 13):
        return (255, 255, 255, 255) if inside_rect(x, y, 10, 4, 22, 13) else (90, 90, 90, 255)
    if inside_rect(x, y, 3, 12, 29, 24):
        if inside_rect(x, y, 24, 14, 27, 16):
            return (60, 200, 80, 255)
        return (70, 75, 85, 255) if not inside_rect(x, y, 4, 13, 28, 23) else (150, 155, 165, 255)
    if inside_rect(x, y, 8, 21, 24, 30):
        if inside_rect(x, y, 9, 21, 23, 29):
            return (40, 40, 40, 255) if int(y) in (24, 26) and 11 <= x < 21 else (255, 255, 255, 255)
        return (90, 90, 90, 255)
    return None


def phone(x, y):
    x0, y0, x1, y1, r = 9, 2, 23, 30, 3
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    if math.hypot(x - cx, y - cy) > r:
        return None
    if inside_rect(x, y, 10.5, 5.5, 21.5, 24.5):
        return (70, 140, 230, 255) if y > 8 else (120, 180, 250, 255)
    if math.hypot(x - 16, y - 27.2) < 1.4:
        return (200, 200, 200, 255)
    return (35, 35, 40, 255)


def web(x, y):
    dx, dy = x - 16, y - 16
    d = math.hypot(dx, dy)
    if d > 14:
        return None
    if d > 12.8:
        return (20, 70, 140, 255)
    line = (abs(dx) < 0.6 or abs(dy) < 0.6 or abs(abs(dy) - 7) < 0.6 or
            abs(math.hypot(dx * 2.0, dy) - 13.0) < 1.0)
    if line:
        return (235, 245, 255, 255)
    return (40, 120, 210, 255)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    for name, shade in (("mail", mail), ("print", printer), ("phone", phone), ("web", web)):
        write_png(os.path.join(out, name + ".png"), render(shade))


if __name__ == "__main__":
    main()
