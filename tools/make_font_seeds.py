#!/usr/bin/env python3
"""Writes the seed inputs of the font fuzz targets (each far below 20 KB):

fuzz/corpus/fonttt/     a TrueType face built here (three glyphs: .notdef,
                        a square 'A', a triangle 'B'), the same face with its
                        table directory cut off, and the first 4 KB of a
                        DejaVu face (its tables lie beyond: a face FreeType
                        refuses);
fuzz/corpus/font1252/   glyph sheets in the target's input layout (see
                        fuzz/fuzz_font1252.cpp) with text to lay out.

    make_font_seeds.py [repo root] [DejaVu face]
"""
import os
import struct
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
dejavu = sys.argv[2] if len(sys.argv) > 2 else "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def simple_glyph(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    out = struct.pack(">hhhhh", 1, min(xs), min(ys), max(xs), max(ys))
    out += struct.pack(">H", len(points) - 1) + struct.pack(">H", 0)
    out += bytes([1] * len(points))  # on-curve, two-byte coordinates
    last = 0
    for x in xs:
        out += struct.pack(">h", x - last)
        last = x
    last = 0
    for y in ys:
        out += struct.pack(">h", y - last)
        last = y
    return out + b"\0" * (-len(out) % 4)


def tiny_face():
    glyphs = [b"", simple_glyph([(100, 0), (100, 700), (500, 700), (500, 0)]),
              simple_glyph([(50, 0), (300, 700), (550, 0)])]
    count = len(glyphs)
    glyf = b"".join(glyphs)
    offsets = [0]
    for g in glyphs:
        offsets.append(offsets[-1] + len(g))
    loca = b"".join(struct.pack(">H", o // 2) for o in offsets)
    head = struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0x000B, 1000, 0, 0,
                       0, 0, 550, 700, 0, 8, 2, 0, 0)
    hhea = struct.pack(">IhhhHhhhhhhhhhhhH", 0x00010000, 800, -200, 90, 600, 0, 0, 550, 1, 0, 0, 0, 0, 0, 0, 0, count)
    maxp = struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, count, 4, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0)
    hmtx = struct.pack(">Hh", 500, 0) + struct.pack(">Hh", 600, 100) + struct.pack(">Hh", 600, 50)
    # cmap: Windows Unicode BMP, format 4; 'A' and 'B' to glyphs 1 and 2.
    segments = [(0x41, 0x42, (1 - 0x41) & 0xFFFF), (0xFFFF, 0xFFFF, 1)]
    seg2 = len(segments) * 2
    sub = struct.pack(">HHHHHHH", 4, 16 + 8 * len(segments), 0, seg2, 4, 1, 0)
    sub += b"".join(struct.pack(">H", s[1]) for s in segments) + struct.pack(">H", 0)
    sub += b"".join(struct.pack(">H", s[0]) for s in segments)
    sub += b"".join(struct.pack(">H", s[2]) for s in segments)
    sub += b"".join(struct.pack(">H", 0) for s in segments)
    cmap = struct.pack(">HHHHI", 0, 1, 3, 1, 12) + sub
    name = struct.pack(">HHH", 0, 0, 6)
    post = struct.pack(">IIhhIIIII", 0x00030000, 0, -100, 50, 0, 0, 0, 0, 0)
    tables = {b"cmap": cmap, b"glyf": glyf, b"head": head, b"hhea": hhea, b"hmtx": hmtx, b"loca": loca,
              b"maxp": maxp, b"name": name, b"post": post}
    tags = sorted(tables)
    out = struct.pack(">IHHHH", 0x00010000, len(tags), 128, 3, len(tags) * 16 - 128)
    offset = 12 + 16 * len(tags)
    body = b""
    for tag in tags:
        data = tables[tag]
        out += tag + struct.pack(">III", checksum(data), offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    return out + body


def sheet(fmt, width, height, cells, text, order_flag=0):
    """fuzz_font1252 input: format, width - 1, height - 2, flags, then the
    pixels row by row, then the text."""
    bpp = 4 if fmt == 0 else 1
    pixels = bytearray(width * height * bpp)
    for start, length in cells:
        for x in range(start, start + length):
            for c in range(bpp):
                pixels[x * bpp + c] = 255
    for y in range(1, height):
        for x in range(width):
            for c in range(bpp):
                pixels[(y * width + x) * bpp + c] = (x * 7 + y * 13) & 0xFF if c < 3 or bpp == 1 else 255
    return bytes([fmt, width - 1, height - 2, order_flag]) + bytes(pixels) + text


def write(folder, name, data):
    path = os.path.join(root, "fuzz", "corpus", folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


face = tiny_face()
write("fonttt", "tiny_face.ttf", face)
write("fonttt", "tiny_face_cut.ttf", face[:40])
with open(dejavu, "rb") as f:
    write("fonttt", "dejavu_first_4k.ttf", f.read(4096))

write("font1252", "grey_cells.bin",
      sheet(1, 48, 10, [(0, 3), (4, 5), (10, 2), (13, 6), (20, 4), (25, 8), (34, 3)],
            "Hi, caf\xc3\xa9 \xe2\x82\xac!\nwell-known \xe2\x80\xa2 \xe6\x97\xa5".encode("latin-1")))
write("font1252", "bgra_digits.bin",
      sheet(0, 40, 8, [(0, 3), (4, 3), (8, 3), (12, 3), (16, 3), (20, 3), (24, 3), (28, 3), (32, 3), (36, 3)],
            b"0123/456\n789", 1))
write("font1252", "no_markers.bin", sheet(1, 16, 6, [], b"text \xc3("))
# Malformed UTF-8 that libunibreak's own decoder cannot take.
write("font1252", "malformed_text.bin", sheet(1, 16, 6, [(0, 3), (5, 4)], b"\xff\xef\xff\xff\xff\xff\xff\xff\x7f A-B"))
