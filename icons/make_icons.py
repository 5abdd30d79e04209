#!/usr/bin/env python3
"""Draws the product icon (a pomelo slice with a leaf) and writes the bundle icons.

Run from anywhere: `python3 icons/make_icons.py`. Writes 32x32.png, 128x128.png, 128x128@2x.png,
icon.icns and icon.ico beside this script. Standard library only.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

RIND = (0xF2, 0xB1, 0x3C)
PITH = (0xFF, 0xF4, 0xDC)
FLESH = (0xF7, 0x8F, 0x8A)
LEAF = (0x3E, 0x8E, 0x4F)


def colour_at(x, y):
    """The icon at (x, y) in the unit square; None is transparent."""
    cx, cy = x - 0.5, y - 0.56
    r = math.hypot(cx, cy)
    # A leaf above the fruit: an ellipse turned by 30 degrees.
    lx, ly = x - 0.63, y - 0.14
    turn = math.radians(-30)
    u = lx * math.cos(turn) - ly * math.sin(turn)
    v = lx * math.sin(turn) + ly * math.cos(turn)
    if (u / 0.17) ** 2 + (v / 0.07) ** 2 <= 1:
        return LEAF
    if r > 0.40:
        return None
    if r > 0.35:
        return RIND
    if r > 0.31:
        return PITH
    # Eight segments of flesh with pith between them.
    angle = (math.atan2(cy, cx) + math.pi) % (math.pi / 4)
    edge = min(angle, math.pi / 4 - angle) * r
    if edge < 0.012 or r < 0.03:
        return PITH
    return FLESH


def render(size, samples=4):
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size)
                    if c is not None:
                        acc[0] += c[0]
                        acc[1] += c[1]
                        acc[2] += c[2]
                        acc[3] += 1
            n = acc[3]
            if n == 0:
                row += b"\0\0\0\0"
            else:
                row += bytes((acc[0] // n, acc[1] // n, acc[2] // n, 255 * n // (samples * samples)))
        rows.append(bytes(row))
    return rows


def png(size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\0" + row for row in render(size))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def icns(pngs):
    # PNG-carrying entries: icp5 32x32, ic07 128x128, ic13 128x128@2x (256 pixels).
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in pngs)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def ico(pngs):
    header = struct.pack("<HHH", 0, 1, len(pngs))
    offset = 6 + 16 * len(pngs)
    entries, images = b"", b""
    for size, data in pngs:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        images += data
        offset += len(data)
    return header + entries + images


def main():
    p32, p128, p256 = png(32), png(128), png(256)
    files = {
        "32x32.png": p32,
        "128x128.png": p128,
        "128x128@2x.png": p256,
        "icon.icns": icns([(b"icp5", p32), (b"ic07", p128), (b"ic13", p256)]),
        "icon.ico": ico([(32, p32), (128, p128), (256, p256)]),
    }
    for name, data in files.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
