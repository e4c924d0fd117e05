#!/usr/bin/python3
"""Writes the hand-made seeds of the fuzz corpora (tests/fuzz/corpus/<target>/made-*) and copies the
chosen small files of the shared test data (tests/fuzz/corpus/<target>/data-*).

Usage: scripts/make-fuzz-seeds.py [TESTDATA_DIR]   (default ../shared/testdata next to the repository)
Needs Pillow with WebP and libtiff (Debian: python3-pil). Reproducers of faults the fuzzer found are
kept in the corpus as crash-*; this script neither writes nor removes them.
"""
import io
import shutil
import struct
import sys
import zipfile
from pathlib import Path

from PIL import Image

here = Path(__file__).resolve().parent.parent
corpus = here / "tests" / "fuzz" / "corpus"
testdata = Path(sys.argv[1]) if len(sys.argv) > 1 else here.parent / "shared" / "testdata"


def put(target, name, data):
    folder = corpus / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data.encode("utf-8") if isinstance(data, str) else data)


def copy(target, relative):
    src = testdata / relative
    put(target, "data-" + src.name, src.read_bytes())


def picture(mode, size=(7, 5)):
    """A small picture with a gradient, so that every row and column differs."""
    w, h = size
    img = Image.new("RGBA", size)
    img.putdata([(x * 255 // max(1, w - 1), y * 255 // max(1, h - 1), (x + y) * 20 % 256,
                  255 if (x + y) % 3 else (x * 40) % 256) for y in range(h) for x in range(w)])
    return img.convert(mode) if mode != "RGBA" else img


def saved(img, fmt, **options):
    out = io.BytesIO()
    img.save(out, fmt, **options)
    return out.getvalue()


def bmp(width, height, bpp, pixels, palette=b"", compression=0):
    """A BMP with a BITMAPINFOHEADER; height < 0 stores rows top-down."""
    header_size = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bpp, compression, len(pixels), 2835, 2835,
                       len(palette) // 4, 0)
    return b"BM" + struct.pack("<IHHI", header_size + len(pixels), 0, 0, header_size) + info + palette + pixels


def decode_seeds():
    for name in ["pngsuite/basn6a08.png", "pngsuite/basi0g01.png", "pngsuite/tbbn3p08.png",
                 "pngsuite/basn4a16.png", "pngsuite/s01n3p01.png", "pngsuite/xc9n2c08.png",
                 "pngsuite/xcrn0g04.png", "gimp-icon-64-rgba16.png", "skimage-multipage-rgb.tif"]:
        copy("decode", "formats/" + name)
    for name in ["truncated-header-only.jpg", "wide-20000x1.jpg", "png-crashers/badcrc.png",
                 "png-crashers/huge_iCCP_chunk.png", "png-crashers/bad_iCCP.png"] + [
                 "png-crashers/huge_%s_chunk.png" % c for c in ["tEXt", "zTXt", "iTXt", "sPLT", "pCAL", "sCAL"]]:
        copy("decode", "bad/" + name)
    rgb, rgba = picture("RGB"), picture("RGBA")
    put("decode", "made-baseline.jpg", saved(rgb, "JPEG", quality=80))
    put("decode", "made-progressive.jpg", saved(rgb, "JPEG", quality=80, progressive=True))
    put("decode", "made-grey.jpg", saved(picture("L"), "JPEG"))
    put("decode", "made-cmyk.jpg", saved(picture("CMYK"), "JPEG"))
    exif = Image.Exif()
    exif[0x0112] = 6  # orientation: turn a quarter to the right
    put("decode", "made-orientation-6.jpg", saved(rgb, "JPEG", exif=exif.tobytes()))
    put("decode", "made-palette.gif", saved(rgba.convert("P"), "GIF", transparency=0))
    frames = [picture("P", (6, 4)), picture("P", (3, 2))]
    put("decode", "made-animated.gif", saved(frames[0], "GIF", save_all=True, append_images=frames[1:]))
    put("decode", "made-lossy.webp", saved(rgb, "WEBP", quality=50))
    put("decode", "made-lossless-alpha.webp", saved(rgba, "WEBP", lossless=True))
    put("decode", "made-animated.webp", saved(rgba, "WEBP", save_all=True, append_images=[rgba.rotate(90)]))
    put("decode", "made-rgb.tif", saved(rgb, "TIFF"))
    put("decode", "made-rgba-lzw.tif", saved(rgba, "TIFF", compression="tiff_lzw"))
    put("decode", "made-grey16.tif", saved(picture("L").convert("I").point(lambda v: v * 257).convert("I;16"), "TIFF"))
    put("decode", "made-palette-deflate.tif", saved(rgb.convert("P"), "TIFF", compression="tiff_adobe_deflate"))
    put("decode", "made-24.bmp", saved(rgb, "BMP"))
    put("decode", "made-8-palette.bmp", saved(rgb.convert("P"), "BMP"))
    put("decode", "made-1.bmp", saved(picture("1"), "BMP"))
    # 32 bits with alpha, top-down; and 8-bit run-length coded with a delta and an early end.
    put("decode", "made-32-topdown.bmp", bmp(2, -2, 32, bytes([10, 20, 30, 128, 0, 0, 255, 255] * 2)))
    grey = b"".join(bytes([i, i, i, 0]) for i in range(4))
    rle = bytes([3, 1, 0, 3, 2, 0, 1, 0, 2, 1, 1, 0, 0, 0, 0, 1])
    put("decode", "made-rle8.bmp", bmp(4, 3, 8, rle, grey, compression=1))


def cube_seeds():
    copy("cube", "luts/obs-original-1d-32.cube")
    copy("cube", "bad/cube-huge-size.cube")
    copy("cube", "bad/empty.cube")
    identity = "".join(f"{r} {g} {b}\n" for b in (0, 1) for g in (0, 1) for r in (0, 1))
    put("cube", "made-identity-2.cube", "LUT_3D_SIZE 2\n" + identity)
    put("cube", "made-title-domain-crlf-bom.cube",
        "\ufeffTITLE \"warm\"\r\n# comment\r\nDOMAIN_MIN 0.1 0 0\r\nDOMAIN_MAX 0.9 1 2\r\nlut_3d_size 2\r\n" +
        identity.replace("\n", "\r\n"))
    put("cube", "made-size-1.cube", "LUT_3D_SIZE 1\n0.5 0.25 1e-3\n")
    put("cube", "made-odd-values.cube",
        "LUT_3D_SIZE 2\nLUT_3D_INPUT_RANGE 0 1\n" +
        "nan inf -inf\n1e39 -1e39 1e-50\n\t0.5\t0.5 0.5 extra\n0x1 1,5 +1\n" + identity[:24])
    put("cube", "made-too-few.cube", "LUT_3D_SIZE 3\n" + identity)
    put("cube", "made-resized.cube", "LUT_3D_SIZE 3\n" + identity + "LUT_3D_SIZE 1\n")
    put("cube", "made-domain-equal.cube", "DOMAIN_MIN 1 1 1\nDOMAIN_MAX 1 1 0\nLUT_3D_SIZE 2\n" + identity)
    put("cube", "made-lone-cr.cube", ("LUT_3D_SIZE 2\n" + identity).replace("\n", "\r"))


def params_seeds():
    def section(c, i, names, values, eol="\r\n"):
        lines = [f"[Effect_{c}_{i}]"] + [f"Name{k + 1}={n}" for k, n in enumerate(names)]
        return eol.join(lines + [f"Value{k + 1}={v}" for k, v in enumerate(values)] + ["", ""])

    head = "\ufeff# Pictaverne Parameters File\r\n# Format: [Effect_Category_Index]\r\n\r\n"
    full = head + "".join(section(c, i, ["Opacity", "Size", "", "Detail", "Colour"], [80, 5, 0, -3, 100])
                          for c in range(10) for i in range(20))
    put("params", "made-full.pvp", full)
    put("params", "made-lf-only.pvp", section(1, 2, ["a", "b", "c", "d", "e"], [1, 2, 3, 4, 5], "\n"))
    put("params", "made-lone-cr.pvp", section(9, 19, ["x"] * 5, [7] * 5, "\r"))
    put("params", "made-integers.pvp",
        "[Effect_0_0]\nValue1=$FFFFFFFF\nValue2=0x7fffffff\nValue3=-2147483648\nValue4=2147483648\n"
        "Value5= +12 \nValue1=12abc\n")
    put("params", "made-odd-sections.pvp",
        "Name1=outside\n[Effect_10_0]\nName1=lost\n[Effect_0_20]\n[Effect_-1_3]\n[Effect_1_2_3]\n[effect_1_2]\n"
        "[Effect_$1_0x2]\nName2 = spaced \n=novalue\nValue6=1\nname1=lower\n[Effect_3_4\nName3=open\n[]\n[\n")
    put("params", "made-names.pvp", "[Effect_4_5]\nName1=a=b=c\nName2=\t\nName3=\u00e9\u2603\nName4=#hash\n")


def brush_seeds():
    def archive(entries, method=zipfile.ZIP_DEFLATED):
        out = io.BytesIO()
        with zipfile.ZipFile(out, "w", method) as z:
            for name, data in entries:
                if name.endswith("/"):
                    z.writestr(zipfile.ZipInfo(name), b"")
                else:
                    z.writestr(name, data)
        return out.getvalue()

    png = [saved(picture("RGBA", (w, h)), "PNG") for w, h in ((5, 3), (2, 9), (1, 1))]
    grey = saved(picture("L", (4, 4)), "PNG")
    put("brushes", "made-one-stored.zip", archive([("brush.png", png[0])], zipfile.ZIP_STORED))
    put("brushes", "made-folders-and-cases.zip",
        archive([("set/", b""), ("set/a.PNG", png[1]), ("set/b.png", grey), ("readme.txt", b"brushes"),
                 ("c.Png", png[2])]))
    put("brushes", "made-broken-picture.zip", archive([("bad.png", png[0][:40]), ("good.png", png[2])]))
    put("brushes", "made-two-rows.zip", archive([(f"{i}.png", png[i % 3]) for i in range(9)]))
    damaged = bytearray(archive([("a.png", png[0])], zipfile.ZIP_STORED))
    damaged[30 + len("a.png") + 20] ^= 0xFF  # a byte of the stored picture: its checksum no longer matches
    put("brushes", "made-bad-checksum.zip", bytes(damaged))
    put("brushes", "made-empty.zip", archive([]))
    put("brushes", "made-not-a-zip.zip", b"PK\x03\x04 not really")


def text_seeds():
    put("text_file", "made-utf8-bom.txt", "\ufeffline one\r\nline two\rthree\n\nlast")
    put("text_file", "made-utf16le.txt", b"\xff\xfe" + "a\u00e9\U0001F600\r\nb\n".encode("utf-16-le"))
    put("text_file", "made-utf16be.txt", b"\xfe\xff" + "x\u2603\ny".encode("utf-16-be"))
    put("text_file", "made-utf16-lone-surrogates.txt", b"\xff\xfe\x00\xd8A\x00\x00\xdc\x00\xd8")
    put("text_file", "made-utf16-odd-length.txt", b"\xfe\xff\x00a\x00")
    put("text_file", "made-invalid-utf8.txt", b"\xc0\xaf\xed\xa0\x80\xf5\x80\n\xff\r\n\r")
    put("text_file", "made-empty.txt", b"")


def language_seeds():
    put("language_table", "made-crlf.txt", "Open image\r\n      Pen && Ink\r\nProcessing image %d of %d...\r\n")
    put("language_table", "made-unended.txt", "\u4e2d\u6587\nError loading image: \nA\\nB")
    put("language_table", "made-empty-line.txt", "a\n\nb\n")
    put("language_table", "made-nul-and-bom.txt", b"\xef\xbb\xbfa\x00b\n")
    put("language_table", "made-lone-cr.txt", b"a\rb\r\n\xc3(\n")


def number_seeds():
    for i, text in enumerate(["1.5", "-0.0", "  +3e10\t", "nan", "-Infinity", "1e309", "1e-400", "0x10", "1,5",
                              "9223372036854775807", "-9223372036854775808", "9223372036854775808", "+-1",
                              "2.5", "4.9e-324", "1.7976931348623157e308", "-.5", "12", ""]):
        put("numbers", f"made-{i:02d}.txt", text)


decode_seeds()
cube_seeds()
params_seeds()
brush_seeds()
text_seeds()
language_seeds()
number_seeds()
