#!/usr/bin/env python3
"""Writes the small hostile files the readers' tests open (one folder per reader under tests/*/data/bombs).

Each file declares far more than it holds. Run from the repository root; needs ImageMagick's convert and
img2webp only for the JPEG and WebP files (which are made from real encoder output, then patched).
"""
import os
import struct
import subprocess
import tempfile
import zipfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def put(rel, data):
    path = os.path.join(ROOT, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def bmp_rle8(w, h, stream):
    palette = struct.pack("<II", 0x000000, 0xFFFFFF)
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(stream), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 1, len(stream), 2835, 2835, 2, 0)
    return header + info + palette + stream


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def png(w, h, colour_type, idat, extra=b""):
    ihdr = struct.pack(">IIBBBBB", w, h, 8, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + extra + png_chunk(b"IDAT", idat) +
            png_chunk(b"IEND", b""))


def gif(screen_w, screen_h, frame_w, frame_h):
    head = b"GIF89a" + struct.pack("<HHBBB", screen_w, screen_h, 0x80, 0, 0) + b"\x00\x00\x00\xff\xff\xff"
    frame = b"\x2c" + struct.pack("<HHHHB", 0, 0, frame_w, frame_h, 0)
    # Minimum code size 2: clear, index 0, end of information.
    return head + frame + b"\x02\x02\x44\x01\x00" + b"\x3b"


def tiff_deflate(w, h, strip):
    entries = [(256, 4, w), (257, 4, h), (258, 3, 8), (259, 3, 8), (262, 3, 1), (273, 4, 0), (277, 3, 1),
               (278, 4, h), (279, 4, len(strip))]
    ifd_size = 2 + 12 * len(entries) + 4
    data_at = 8 + ifd_size
    out = b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", len(entries))
    for tag, kind, value in entries:
        if tag == 273:
            value = data_at
        packed = struct.pack("<HI", value, 0)[:4] if kind == 3 else struct.pack("<I", value)
        out += struct.pack("<HHI", tag, kind, 1) + packed
    return out + b"\x00\x00\x00\x00" + strip


def jpeg_with_size(src, w, h):
    data = bytearray(src)
    for i in range(2, len(data) - 9):
        if data[i] == 0xFF and data[i + 1] in (0xC0, 0xC2):
            data[i + 5:i + 7] = struct.pack(">H", h)
            data[i + 7:i + 9] = struct.pack(">H", w)
            return bytes(data)
    raise RuntimeError("no frame header")


def tool_output(args, suffix):
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "out" + suffix)
        subprocess.run([a.replace("{out}", out).replace("{dir}", d) for a in args], check=True)
        with open(out, "rb") as f:
            return f.read()


def main():
    g = "tests/gfx/data/bombs"
    runs = b"\xff\x01" * 450
    put(g + "/bmp/rle8-32767x16383.bmp", bmp_rle8(32767, 16383, runs + b"\x00\x01"))
    put(g + "/bmp/rle8-16000x16000-ends-early.bmp", bmp_rle8(16000, 16000, runs + b"\x00\x01"))
    put(g + "/bmp/rle8-8000x8000-truncated.bmp", bmp_rle8(8000, 8000, runs))

    put(g + "/png/idat-16000x16000-tiny.png", png(16000, 16000, 2, zlib.compress(b"\x00" * 4096, 9)))
    one_pixel = zlib.compress(b"\x00\x00\x00\x00", 9)
    ztxt = png_chunk(b"zTXt", b"Comment\x00\x00" + zlib.compress(b"\x00" * (4 << 20), 9))
    put(g + "/png/ztxt-inflates-4mb-1x1.png", png(1, 1, 2, one_pixel, ztxt))

    put(g + "/gif/screen-16000x16000-frame-1x1.gif", gif(16000, 16000, 1, 1))
    put(g + "/gif/frame-16000x16000-one-code.gif", gif(16000, 16000, 16000, 16000))

    put(g + "/tiff/deflate-16000x16000-tiny-strip.tif", tiff_deflate(16000, 16000, zlib.compress(b"\x00" * 64)))

    base = tool_output(["convert", "-size", "16x16", "xc:gray", "-quality", "90", "{out}"], ".jpg")
    prog = tool_output(["convert", "-size", "16x16", "xc:gray", "-interlace", "JPEG", "{out}"], ".jpg")
    put(g + "/jpeg/baseline-16000x16000-tiny.jpg", jpeg_with_size(base, 16000, 16000))
    put(g + "/jpeg/progressive-16000x16000-tiny.jpg", jpeg_with_size(prog, 16000, 16000))

    with tempfile.TemporaryDirectory() as d:
        frames = []
        for colour in ("red", "blue"):
            frames.append(os.path.join(d, colour + ".png"))
            subprocess.run(["convert", "-size", "1x1", "xc:" + colour, frames[-1]], check=True)
        out = os.path.join(d, "a.webp")
        subprocess.run(["img2webp", "-loop", "0", "-lossless"] + frames + ["-o", out], check=True,
                       capture_output=True)
        with open(out, "rb") as f:
            anim = bytearray(f.read())
    assert anim[12:16] == b"VP8X"
    for w, h, name in ((16000, 16000, "animation-canvas-16000x16000.webp"),
                       (8000, 8000, "animation-canvas-8000x8000-frame-1x1.webp")):
        anim[24:27] = (w - 1).to_bytes(3, "little")
        anim[27:30] = (h - 1).to_bytes(3, "little")
        put(g + "/webp/" + name, bytes(anim))

    # Three 16000 x 16000 grey PNGs whose rows are all zero: each holds its pixels honestly, and the
    # archive deflates them again to a few kilobytes.
    rows = zlib.compress(b"\x00" * (16001 * 16000), 9)
    big = png(16000, 16000, 0, rows)
    path = os.path.join(ROOT, "tests/engine/data/bombs/brushes/three-16000x16000.zip")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for i in range(3):
            info = zipfile.ZipInfo("brush%d.png" % (i + 1), date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, big)

    put("tests/effects/data/bombs/cube/size-256-16-bytes.cube", b"LUT_3D_SIZE 256\n")


if __name__ == "__main__":
    main()
