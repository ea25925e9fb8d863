#!/usr/bin/env python3
"""Writes the seed corpus of the PNG fuzz target: one small picture of every
colour type and bit depth, with and without transparency, one interlaced,
rows with every filter type. Run from the repository root:
    python3 tests/fuzz/make_png_corpus.py tests/fuzz/corpus/png
The pictures are a few pixels each, so that the fuzzer mutates headers,
palettes and compressed data rather than long runs of pixels."""
import os
import struct
import sys
import zlib

# Samples per pixel of each colour type.
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def sample(x, y, c, depth):
    return (x * 7 + y * 13 + c * 29) % (1 << depth)


def pack_row(width, y, colour_type, depth, x_of=lambda i: i):
    """One row of samples, packed at the depth (MSB first below 8 bits)."""
    values = []
    for i in range(width):
        for c in range(CHANNELS[colour_type]):
            values.append(sample(x_of(i), y, c, depth))
    if depth == 16:
        return b"".join(struct.pack(">H", v) for v in values)
    if depth == 8:
        return bytes(values)
    out, acc, bits = bytearray(), 0, 0
    for v in values:
        acc = (acc << depth) | v
        bits += depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


def scanlines(rows, filter_of):
    return b"".join(bytes([filter_of(y)]) + row for y, row in enumerate(rows))


def png(width, height, colour_type, depth, interlace=False, palette=0, trns=None, filters=False):
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 1 if interlace else 0)
    data = b""
    filter_of = (lambda y: y % 5) if filters else (lambda y: 0)
    if not interlace:
        rows = [pack_row(width, y, colour_type, depth) for y in range(height)]
        data = scanlines(rows, filter_of)
    else:
        # Adam7: seven passes over the pixel grid, each a small picture.
        passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
        for x0, y0, dx, dy in passes:
            xs = list(range(x0, width, dx))
            ys = list(range(y0, height, dy))
            if not xs or not ys:
                continue
            rows = [pack_row(len(xs), y, colour_type, depth, lambda i: xs[i]) for y in ys]
            data += scanlines(rows, filter_of)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
    if palette:
        out += chunk(b"PLTE", bytes((i * 40 + c * 90) % 256 for i in range(palette) for c in range(3)))
    if trns is not None:
        out += chunk(b"tRNS", trns)
    return out + chunk(b"IDAT", zlib.compress(data, 9)) + chunk(b"IEND", b"")


def main(folder):
    os.makedirs(folder, exist_ok=True)
    cases = {}
    for depth in (1, 2, 4, 8, 16):
        cases["grey%d" % depth] = png(5, 3, 0, depth)
    cases["grey8_trns"] = png(4, 2, 0, 8, trns=struct.pack(">H", 7))
    for depth in (1, 2, 4, 8):
        cases["palette%d" % depth] = png(5, 3, 3, depth, palette=1 << depth)
    cases["palette8_trns"] = png(4, 3, 3, 8, palette=20, trns=bytes([0, 128, 255]))
    for depth in (8, 16):
        cases["rgb%d" % depth] = png(4, 3, 2, depth)
        cases["grey_alpha%d" % depth] = png(3, 3, 4, depth)
        cases["rgba%d" % depth] = png(3, 2, 6, depth)
    cases["rgb8_trns"] = png(3, 2, 2, 8, trns=struct.pack(">HHH", 7, 13, 29))
    cases["rgb8_filters"] = png(6, 5, 2, 8, filters=True)
    cases["rgb8_interlaced"] = png(9, 9, 2, 8, interlace=True)
    cases["palette2_interlaced"] = png(9, 5, 3, 2, interlace=True, palette=4)
    for name, data in sorted(cases.items()):
        with open(os.path.join(folder, name + ".png"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fuzz/corpus/png")
