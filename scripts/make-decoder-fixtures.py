#!/usr/bin/env python3
"""Writes the small pictures the readers' tests open (tests/gfx/data/<kind>/) and copies each into the
decode fuzz corpus (tests/fuzz/corpus/decode/fixture-<kind>-<name>).

Run from anywhere; the bitmaps, TIFF and PNG files are written byte by byte here. The WebP files need
cwebp and webpmux, the JPEG files cjpeg (Debian: webp, libjpeg-turbo-progs).
"""
import os
import struct
import subprocess
import tempfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, "tests", "gfx", "data")
CORPUS = os.path.join(ROOT, "tests", "fuzz", "corpus", "decode")


def put(kind, name, data):
    os.makedirs(os.path.join(DATA, kind), exist_ok=True)
    with open(os.path.join(DATA, kind, name), "wb") as f:
        f.write(data)
    with open(os.path.join(CORPUS, "fixture-%s-%s" % (kind, name)), "wb") as f:
        f.write(data)


def tool_output(args, suffix, stdin=None):
    """Runs a tool whose arguments name {out} (and {dir}, a scratch folder); returns what it wrote."""
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "out" + suffix)
        subprocess.run([a.replace("{out}", out).replace("{dir}", d) for a in args], check=True, input=stdin)
        with open(out, "rb") as f:
            return f.read()


# ---- pictures as rows of (r, g, b) ------------------------------------------------------------------

def upright_picture(w=5, h=3):
    """Every pixel a different colour, so that any turn or mirror shows."""
    return [[(40 + 50 * x, 30 + 90 * y, (x * 7 + y * 31) * 5 % 256) for x in range(w)] for y in range(h)]


# Where the upright pixel (y, x) is stored for each Exif/TIFF orientation, with stored height hs and width ws.
STORED_AT = {
    1: lambda y, x, hs, ws: (y, x),
    2: lambda y, x, hs, ws: (y, ws - 1 - x),               # mirrored left to right
    3: lambda y, x, hs, ws: (hs - 1 - y, ws - 1 - x),      # half turn
    4: lambda y, x, hs, ws: (hs - 1 - y, x),               # mirrored top to bottom
    5: lambda y, x, hs, ws: (x, y),                        # transposed
    6: lambda y, x, hs, ws: (hs - 1 - x, y),               # shown turned a quarter to the right
    7: lambda y, x, hs, ws: (hs - 1 - x, ws - 1 - y),      # transversed
    8: lambda y, x, hs, ws: (x, ws - 1 - y),               # shown turned a quarter to the left
}


def stored_for(upright, orientation):
    """The rows a file of the given orientation stores so that a viewer shows `upright`."""
    h, w = len(upright), len(upright[0])
    hs, ws = (h, w) if orientation <= 4 else (w, h)
    stored = [[None] * ws for _ in range(hs)]
    for y in range(h):
        for x in range(w):
            sy, sx = STORED_AT[orientation](y, x, hs, ws)
            stored[sy][sx] = upright[y][x]
    return stored


def rgb_bytes(rows):
    return b"".join(bytes(p) for row in rows for p in row)


# ---- TIFF -------------------------------------------------------------------------------------------

def tiff(rows, orientation, floats=False):
    """Little-endian RGB TIFF, one uncompressed strip; 8-bit samples or 32-bit floats in 0..1."""
    h, w = len(rows), len(rows[0])
    if floats:
        pixels = b"".join(struct.pack("<3f", *(c / 255 for c in p)) for row in rows for p in row)
    else:
        pixels = rgb_bytes(rows)
    bits = 32 if floats else 8
    count = 12 if floats else 11
    extra_at = 8 + 2 + 12 * count + 4  # three bit depths, then three sample formats, then the pixels
    pixels_at = extra_at + 12
    short, long_ = 3, 4
    entries = [(256, short, 1, w), (257, short, 1, h), (258, short, 3, extra_at), (259, short, 1, 1),
               (262, short, 1, 2), (273, long_, 1, pixels_at), (274, short, 1, orientation), (277, short, 1, 3),
               (278, short, 1, h), (279, long_, 1, len(pixels)), (284, short, 1, 1)]
    if floats:
        entries.append((339, short, 3, extra_at + 6))
    assert len(entries) == count
    out = b"II*\0" + struct.pack("<IH", 8, count)
    for tag, kind, n, value in entries:
        if kind == short and n == 1:
            out += struct.pack("<HHIHH", tag, kind, n, value, 0)
        else:  # a long, or the offset of values that do not fit in four bytes
            out += struct.pack("<HHII", tag, kind, n, value)
    out += struct.pack("<I", 0) + struct.pack("<3H", bits, bits, bits) + struct.pack("<3H", 3, 3, 3)
    assert len(out) == pixels_at
    return out + pixels


# ---- PNG --------------------------------------------------------------------------------------------

def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def png_rgb(rows, before_idat=b"", after_idat=b""):
    h, w = len(rows), len(rows[0])
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in rows)
    ihdr = struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + before_idat + png_chunk(b"IDAT", zlib.compress(raw)) +
            after_idat + png_chunk(b"IEND", b""))


def exif_tiff(orientation, big_endian=True):
    """An Exif block as PNG and WebP hold it: a TIFF header and one directory with the orientation."""
    if big_endian:
        return b"MM\0*" + struct.pack(">IH", 8, 1) + struct.pack(">HHIHH", 0x0112, 3, 1, orientation, 0) + b"\0" * 4
    return b"II*\0" + struct.pack("<IH", 8, 1) + struct.pack("<HHIHH", 0x0112, 3, 1, orientation, 0) + b"\0" * 4


# ---- WebP -------------------------------------------------------------------------------------------

def ppm(rows):
    return b"P6\n%d %d\n255\n" % (len(rows[0]), len(rows)) + rgb_bytes(rows)


def webp_lossless(rows, exif=None):
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, "in.png")
        with open(src, "wb") as f:
            f.write(png_rgb(rows))
        plain = os.path.join(d, "plain.webp")
        subprocess.run(["cwebp", "-quiet", "-lossless", "-exact", src, "-o", plain], check=True)
        if exif is None:
            with open(plain, "rb") as f:
                return f.read()
        blob = os.path.join(d, "exif.bin")
        with open(blob, "wb") as f:
            f.write(exif)
        out = os.path.join(d, "out.webp")
        subprocess.run(["webpmux", "-set", "exif", blob, plain, "-o", out], check=True, capture_output=True)
        with open(out, "rb") as f:
            return f.read()


# ---- JPEG -------------------------------------------------------------------------------------------

def cjpeg(rows, *options, scans=None):
    args = ["cjpeg", "-quality", "90"] + list(options)
    with tempfile.TemporaryDirectory() as d:
        if scans:
            script = os.path.join(d, "scans.txt")
            with open(script, "w") as f:
                f.write(scans)
            args += ["-scans", script]
        return subprocess.run(args, input=ppm(rows), check=True, capture_output=True).stdout


def jpeg_scans(data):
    """(start of its header, end of its coded data) of every scan of a JPEG file."""
    scans, at = [], 2
    while at + 4 <= len(data):
        assert data[at] == 0xFF
        marker = data[at + 1]
        if marker == 0xD9:
            break
        length = struct.unpack(">H", data[at + 2:at + 4])[0]
        end = at + 2 + length
        if marker == 0xDA:  # coded data run to the next marker that is not a stuffed byte or a restart
            while not (data[end] == 0xFF and data[end + 1] != 0 and not 0xD0 <= data[end + 1] <= 0xD7):
                end += 1
            scans.append((at, end))
        at = end
    return scans


def textured_picture(w=48, h=32):
    """Edges and noise-like texture, so that every scan carries data."""
    return [[((x * 37 + y * 11) % 256, (x * y * 5 + 60) % 256, (x * 13 ^ y * 29) % 256) for x in range(w)]
            for y in range(h)]


class BitWriter:
    """Bits packed from the lowest bit of each byte up, as the lossless WebP bitstream stores them."""

    def __init__(self):
        self.value, self.count = 0, 0

    def put(self, value, bits):
        assert 0 <= value < (1 << bits)
        self.value |= value << self.count
        self.count += bits

    def bytes(self):
        return self.value.to_bytes((self.count + 7) // 8, "little")


def vp8l_simple_code(w, symbols):
    """A prefix code given as its one or two symbols: none costs a bit to read if there is one."""
    w.put(1, 1)  # simple code
    w.put(len(symbols) - 1, 1)
    w.put(1, 1)  # the first symbol takes 8 bits
    for s in symbols:
        w.put(s, 8)


def vp8l_one_colour_palette(width, height, colour, rows):
    """A lossless WebP (no alpha claimed) with a colour-index transform whose palette holds one colour.

    With at most two colours each index takes one bit, eight to a coded pixel; `rows` gives each row's
    indices, and an index of 1 lies past the palette.
    """
    assert width <= 8 and all(len(r) == width for r in rows)
    w = BitWriter()
    w.put(0x2F, 8)
    w.put(width - 1, 14)
    w.put(height - 1, 14)
    w.put(0, 1)  # alpha is not used
    w.put(0, 3)  # version
    w.put(1, 1)  # a transform:
    w.put(3, 2)  # colour indexing
    w.put(0, 8)  # one colour; the palette is a 1 x 1 picture of its own
    w.put(0, 1)  # no colour cache
    a, r, g, b = (colour >> 24) & 255, (colour >> 16) & 255, (colour >> 8) & 255, colour & 255
    for symbols in ([g], [r], [b], [a], [0]):  # green, red, blue, alpha, distance
        vp8l_simple_code(w, symbols)
    w.put(0, 1)  # no more transforms
    w.put(0, 1)  # no colour cache
    w.put(0, 1)  # one prefix code group
    greens = [sum(i << x for x, i in enumerate(row)) for row in rows]
    distinct = sorted(set(greens))
    assert len(distinct) <= 2
    for symbols in (distinct, [0], [0], [0], [0]):
        vp8l_simple_code(w, symbols)
    for g in greens:  # one coded pixel a row; with two symbols the smaller reads as bit 0
        if len(distinct) == 2:
            w.put(distinct.index(g), 1)
    data = w.bytes()
    chunk = b"VP8L" + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")
    return b"RIFF" + struct.pack("<I", 4 + len(chunk)) + b"WEBP" + chunk


# ---- BMP --------------------------------------------------------------------------------------------

def bmp(width, height, bpp, pixels, palette=(), compression=0, masks=()):
    """A BMP with a 40-byte header, bit-field masks after it, then the palette (0xRRGGBB words)."""
    extra = b"".join(struct.pack("<I", m) for m in masks) + b"".join(struct.pack("<I", c) for c in palette)
    offset = 14 + 40 + len(extra)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bpp, compression, len(pixels), 2835, 2835,
                       len(palette), 0)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + extra + pixels


RLE_PALETTE = (0x000000, 0xFF0000, 0x00FF00, 0x0000FF)


# ---- the fixtures -----------------------------------------------------------------------------------

def orientation_fixtures():
    upright = upright_picture()
    put("orientation", "upright.png", png_rgb(upright))
    for o in range(1, 9):
        put("orientation", "tiff-orientation-%d.tif" % o, tiff(stored_for(upright, o), o))
    put("orientation", "tiff-float-orientation-6.tif", tiff(stored_for(upright, 6), 6, floats=True))
    turned = stored_for(upright, 6)
    put("orientation", "png-exif-orientation-6.png", png_rgb(turned, before_idat=png_chunk(b"eXIf", exif_tiff(6))))
    put("orientation", "png-exif-after-pixels-orientation-8.png",
        png_rgb(stored_for(upright, 8), after_idat=png_chunk(b"eXIf", exif_tiff(8, big_endian=False))))
    put("orientation", "webp-exif-orientation-6.webp", webp_lossless(turned, exif_tiff(6)))


def jpeg_end_fixtures():
    rows = textured_picture()
    baseline = cjpeg(rows)
    progressive = cjpeg(rows, "-progressive")
    assert baseline.endswith(b"\xff\xd9") and progressive.endswith(b"\xff\xd9")
    put("jpeg-end", "baseline.jpg", baseline)
    put("jpeg-end", "progressive.jpg", progressive)
    put("jpeg-end", "baseline-no-end-marker.jpg", baseline[:-2])
    put("jpeg-end", "progressive-no-end-marker.jpg", progressive[:-2])
    # A few bytes short of the scan data's end, and a whole scan short of the progression's.
    start, end = jpeg_scans(baseline)[0]
    put("jpeg-end", "baseline-cut-in-scan.jpg", baseline[:end - 8])
    scans = jpeg_scans(progressive)
    put("jpeg-end", "progressive-cut-in-last-scan.jpg", progressive[:scans[-1][1] - 8])
    put("jpeg-end", "progressive-cut-between-scans.jpg", progressive[:scans[-2][1]])
    # Codings whose own data cannot show that nothing is missing.
    put("jpeg-end", "arithmetic-no-end-marker.jpg", cjpeg(rows, "-arithmetic")[:-2])
    one_by_one = "0;\n1;\n2;\n"
    put("jpeg-end", "scan-per-component-no-end-marker.jpg", cjpeg(rows, scans=one_by_one)[:-2])


def bmp_fixtures():
    # 32 bits: red 7 bits, green 18, blue 7; two pixels, all ones then the top bit of each field.
    words = [0xFFFFFFFF, (1 << 31) | (1 << 24) | (1 << 6)]
    put("bmp", "fields-7-18-7.bmp", bmp(2, 1, 32, b"".join(struct.pack("<I", w) for w in words), compression=3,
                                        masks=(0xFE000000, 0x01FFFF80, 0x0000007F)))
    # Runs that overrun their 4-pixel rows: what passes the row's end is dropped.
    put("bmp", "rle8-run-overruns-row.bmp",
        bmp(4, 2, 8, bytes([6, 1, 0, 0, 2, 2, 3, 3, 0, 1]), RLE_PALETTE, compression=1))
    put("bmp", "rle8-runs-past-row-without-end-of-line.bmp",
        bmp(4, 2, 8, bytes([5, 1, 3, 2, 0, 1]), RLE_PALETTE, compression=1))
    put("bmp", "rle4-literal-overruns-row.bmp",
        bmp(3, 1, 4, bytes([0, 5, 0x12, 0x31, 0x20, 0, 0, 1]), RLE_PALETTE, compression=2))
    put("bmp", "rle8-move-past-row-end.bmp",
        bmp(2, 2, 8, bytes([2, 1, 0, 2, 3, 0, 0, 0, 2, 3, 0, 1]), RLE_PALETTE, compression=1))


def webp_palette_fixtures():
    colour = 0xFF336699
    put("webp", "palette-index-past-palette.webp",
        vp8l_one_colour_palette(4, 2, colour, [[0, 0, 0, 0], [0, 1, 0, 1]]))
    put("webp", "palette-indices-within-palette.webp",
        vp8l_one_colour_palette(4, 2, colour, [[0, 0, 0, 0], [0, 0, 0, 0]]))


def main():
    os.makedirs(CORPUS, exist_ok=True)
    orientation_fixtures()
    jpeg_end_fixtures()
    bmp_fixtures()
    webp_palette_fixtures()


if __name__ == "__main__":
    main()
