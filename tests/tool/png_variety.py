#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Says whether a PNG screenshot shows a picture rather than a blank page.

Usage: png_variety.py FILE.png
Decodes the PNG (8-bit RGB or RGBA, as browsers write them) with zlib alone,
then prints the number of distinct colours and the share of pixels that
differ from the most common one; exits 1 when the picture is blank.
"""
import struct
import sys
import zlib
from collections import Counter


def decode(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, width, height, channels = 8, b"", 0, 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace != 0:
                raise ValueError("unsupported PNG: depth %d, colour type %d" % (depth, colour))
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        filt, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            upleft = previous[i - channels] if i >= channels else 0
            if filt == 1:
                line[i] = (line[i] + left) & 0xFF
            elif filt == 2:
                line[i] = (line[i] + up) & 0xFF
            elif filt == 3:
                line[i] = (line[i] + ((left + up) >> 1)) & 0xFF
            elif filt == 4:
                p = left + up - upleft
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upleft)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else upleft)
                line[i] = (line[i] + pred) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def main():
    width, height, channels, rows = decode(sys.argv[1])
    colours = Counter()
    for row in rows[::2]:
        for x in range(0, len(row), channels * 2):
            colours[row[x:x + 3]] += 1
    total = sum(colours.values())
    common = colours.most_common(1)[0][1]
    other = 1.0 - common / total
    print("%dx%d, %d colours, %.1f%% of pixels not the background" % (width, height, len(colours), 100 * other))
    if len(colours) < 16 or other < 0.02:
        print("FAIL: the screenshot is blank")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
