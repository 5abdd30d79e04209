#!/usr/bin/env python3
"""Decodes a PNG into the program's built-in RGBA pixels: embed_icon.py IN.png OUT.cpp.

Standard library only; handles 8-bit RGB and RGBA, non-interlaced, every filter type.
"""
import struct
import sys
import zlib


def decode(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("embed_icon: not a PNG file")
    pos, idat, head = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            head = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = head
    if depth != 8 or colour not in (2, 6) or interlace:
        sys.exit("embed_icon: only 8-bit RGB or RGBA PNGs without interlacing are supported")
    channels = 4 if colour == 6 else 3
    stride = width * channels
    raw = zlib.decompress(idat)
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        prev = line
    pixels = bytearray()
    for row in rows:
        for x in range(width):
            px = row[x * channels:(x + 1) * channels]
            pixels += px if channels == 4 else px + b"\xff"
    return width, height, bytes(pixels)


def main():
    width, height, pixels = decode(open(sys.argv[1], "rb").read())
    lines = [", ".join(str(b) for b in pixels[i:i + 16]) for i in range(0, len(pixels), 16)]
    with open(sys.argv[2], "w") as out:
        out.write("// Generated from %s by config/embed_icon.py.\n" % sys.argv[1].split("/")[-1])
        out.write('#include "config/app_config.hpp"\n\nnamespace pomelark {\n\n')
        out.write("const std::uint32_t WINDOW_ICON_WIDTH = %d;\n" % width)
        out.write("const std::uint32_t WINDOW_ICON_HEIGHT = %d;\n" % height)
        out.write("alignas(4) const std::uint8_t WINDOW_ICON_PIXELS[%d] = {\n    %s};\n" %
                  (len(pixels), ",\n    ".join(lines)))
        out.write("\n}  // namespace pomelark\n")


if __name__ == "__main__":
    main()
