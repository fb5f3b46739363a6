#!/usr/bin/env python3
"""Cuts the palette of an 8-bit run-length coded (RLE8) BMP file to the colours its pixels use.

usage: compact-bmp-palette.py FILE.bmp   (rewritten in place)

ImageMagick writes all 256 palette entries even when the picture has fewer colours; every entry
costs 4 bytes in each installer. The pixels stay the same: the indices in the runs and in the
literal stretches are renumbered to the shorter palette.
"""
import struct
import sys


def main(path):
    data = open(path, "rb").read()
    pixels_at = struct.unpack_from("<I", data, 10)[0]
    header = list(struct.unpack_from("<IiiHHIIiiII", data, 14))
    if header[0] != 40 or header[4] != 8 or header[5] != 1:
        sys.exit(path + ": not an 8-bit RLE8 bitmap with a 40-byte header")
    colours = header[9] or 256
    palette = data[54:54 + 4 * colours]
    stream = bytearray(data[pixels_at:])
    # Positions of the colour indices: the second byte of a run, the bytes of a literal stretch.
    at, indices = 0, []
    while at + 1 < len(stream):
        count, value = stream[at], stream[at + 1]
        if count > 0:
            indices.append(at + 1)
            at += 2
        elif value < 2:  # end of line, end of picture
            at += 2
        elif value == 2:  # move by dx, dy
            at += 4
        else:
            indices.extend(range(at + 2, at + 2 + value))
            at += 2 + value + (value & 1)
    used = sorted({stream[i] for i in indices})
    renumber = {old: new for new, old in enumerate(used)}
    for i in indices:
        stream[i] = renumber[stream[i]]
    new_palette = b"".join(palette[4 * u:4 * u + 4] for u in used)
    header[9] = header[10] = len(used)
    body = struct.pack("<IiiHHIIiiII", *header) + new_palette + bytes(stream)
    out = b"BM" + struct.pack("<IHHI", 14 + len(body), 0, 0, 14 + 40 + len(new_palette)) + body
    open(path, "wb").write(out)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
