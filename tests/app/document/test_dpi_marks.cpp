// The 300-dpi marks: exact bytes in the right place, foreign readers agree, broken files left alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/document/dpi_marks.h"
#include "gfx/codec.h"
#include "gfx/image.h"
#include "tests/app/file_test_util.h"

using namespace app;
using Bytes = std::vector<uint8_t>;

namespace {

// A whole segment with marker and length already in it, so the tests splice it in as it stands;
// passing it through seg() would give it a second header.
const Bytes kExif300 = {0xFF, 0xE1, 0x00, 0x4A, 0x45, 0x78, 0x69, 0x66, 0x00, 0x00, 0x49, 0x49, 0x2A, 0x00, 0x08, 0x00,
                        0x00, 0x00, 0x03, 0x00, 0x1A, 0x01, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x32, 0x00, 0x00, 0x00,
                        0x1B, 0x01, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x3A, 0x00, 0x00, 0x00, 0x28, 0x01, 0x03, 0x00,
                        0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x01, 0x00, 0x00,
                        0x01, 0x00, 0x00, 0x00, 0x2C, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
// A whole chunk of 21 bytes: 9 of data, as its length field says, plus 12 for length, type and
// checksum. Changing a data byte means recomputing the last four.
const Bytes kPhys300 = {0x00, 0x00, 0x00, 0x09, 'p',  'H',  'Y',  's',  0x00, 0x00, 0x2E,
                        0x23, 0x00, 0x00, 0x2E, 0x23, 0x01, 0x78, 0xA5, 0x3F, 0x76};

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A marker segment: FF, marker, big-endian length counting itself, payload.
Bytes seg(uint8_t marker, const Bytes& payload) {
  // The two length bytes count, the marker's two do not: a 65-byte payload gives 67, written 00
  // 43, and an empty one gives 2, the smallest valid length.
  const size_t len = payload.size() + 2;
  return cat({{0xFF, marker, uint8_t(len >> 8), uint8_t(len)}, payload});
}

// Stops at the terminating NUL and leaves it out, so zero bytes have to be joined on as a list of
// their own, as kApp0 does after "JFIF".
Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

const Bytes kSoi = {0xFF, 0xD8};
const Bytes kApp0 = seg(0xE0, cat({text("JFIF"), {0, 1, 1, 0, 0, 1, 0, 1, 0, 0}}));
// Shares marker E1 with kXmp, so only the start of the payload tells the one to drop from the one
// to keep.
const Bytes kOldExif = seg(0xE1, cat({text("Exif"), {0, 0}, text("II*\0junk")}));
const Bytes kXmp = seg(0xE1, text("http://ns.adobe.com/xap/1.0/\0<x/>"));
// Starts with the first marker that is no application segment. From there on the expected files
// repeat the input byte for byte.
const Bytes kDqtAndRest = cat({seg(0xDB, Bytes(65, 1)), {0xFF, 0xDA, 0x00, 0x02, 0x12, 0x34, 0xFF, 0xD9}});

gfx::ImageRef tinyImage() {
  std::vector<uint32_t> px(8 * 6);
  // The largest product, 47 * 0x050A0F, stays below 0x1000000, so the colour never spills into the
  // alpha byte. With alpha at FF, premultiplied and plain colours are the same.
  for (size_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000u | uint32_t(i * 0x050A0F);
  return gfx::Image::copyOf(px.data(), 8, 6, 8 * 4, gfx::PixelLayout::BGRA_Premul);
}

// Chunk types of a PNG in file order (empty when the walk breaks).
std::vector<std::string> pngChunks(const Bytes& png) {
  std::vector<std::string> types;
  // Starts behind the 8-byte signature. Asking for 12 more bytes keeps the length and type reads
  // inside the buffer and still admits an empty last chunk such as IEND.
  for (size_t pos = 8; pos + 12 <= png.size();) {
    const size_t n = size_t(png[pos]) << 24 | size_t(png[pos + 1]) << 16 | size_t(png[pos + 2]) << 8 | png[pos + 3];
    types.emplace_back(reinterpret_cast<const char*>(&png[pos + 4]), 4);
    // IHDR has 13 data bytes, so the walk goes from 8 to 33, the offset where the PNG tests expect
    // the mark.
    pos += n + 12;
  }
  return types;
}

// No value means the tool is not installed, which lets a test skip. An empty string means it
// printed nothing or could not be started. The arguments reach the shell as they are, so callers
// quote what needs it.
std::optional<std::string> runTool(const std::string& tool, const std::string& args) {
  if (std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) != 0) return std::nullopt;
  // The exit status and error output are dropped; a tool that fails shows up as a mismatch in the
  // text compared.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((tool + " " + args + " 2>/dev/null").c_str(), "r"), ::pclose);
  std::string out;
  char buf[256];
  while (pipe && std::fgets(buf, sizeof buf, pipe.get())) out += buf;
  return out;
}

TEST(JpegDpiMarks, SegmentPlacement) {
  struct Case {
    const char* name;
    Bytes in, expected;
  };
  // The mark goes behind the first APP0. Without one it goes before the first marker that is no
  // application segment, not simply behind SOI: in the short APP1 case both small segments stay
  // ahead of it.
  const std::vector<Case> cases = {
      {"after APP0; old Exif dropped, XMP kept", cat({kSoi, kApp0, kOldExif, kXmp, kDqtAndRest}),
       cat({kSoi, kApp0, kExif300, kXmp, kDqtAndRest})},
      {"DQT first: right after SOI", cat({kSoi, kDqtAndRest}), cat({kSoi, kExif300, kDqtAndRest})},
      {"Exif only: replaced in place", cat({kSoi, kOldExif, kDqtAndRest}), cat({kSoi, kExif300, kDqtAndRest})},
      {"XMP before APP0: new segment after APP0", cat({kSoi, kXmp, kApp0, kDqtAndRest}),
       cat({kSoi, kXmp, kApp0, kExif300, kDqtAndRest})},
      {"second APP0 gets no second segment", cat({kSoi, kApp0, kApp0, kDqtAndRest}),
       cat({kSoi, kApp0, kExif300, kApp0, kDqtAndRest})},
      {"short APP1 copied", cat({kSoi, seg(0xE1, {1, 2, 3}), seg(0xE1, {}), kDqtAndRest}),
       cat({kSoi, seg(0xE1, {1, 2, 3}), seg(0xE1, {}), kExif300, kDqtAndRest})},
      {"Exif after the first other marker stays", cat({kSoi, kDqtAndRest, kOldExif}),
       cat({kSoi, kExif300, kDqtAndRest, kOldExif})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(addJpegDpiMarks(c.in), c.expected);
  }
}

TEST(JpegDpiMarks, BrokenInputUnchanged) {
  const Bytes good = cat({kSoi, kApp0, kOldExif, kXmp, kDqtAndRest});
  const std::vector<Bytes> cases = {
      {},
      {0xFF},
      {0xFF, 0xD9, 0xFF, 0xDB},
      {0x89, 'P', 'N', 'G'},
      kSoi,
      cat({kSoi, kApp0}),                                  // no image data after the header
      cat({kSoi, {0xFF, 0xE0, 0x00, 0x01}, kDqtAndRest}),  // length below 2
      cat({kSoi, {0xFF, 0xE1, 0xFF, 0xFF, 0x45, 0x78}}),   // length past the end
      cat({kSoi, {0xFF, 0xE0, 0x00}}),                     // length cut off
      cat({kSoi, kApp0, {0x00}}),                          // odd byte at the end
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(addJpegDpiMarks(cases[i]), cases[i]);
  }
  // Every cut inside the application segments leaves the bytes alone.
  const size_t appEnd = kSoi.size() + kApp0.size() + kOldExif.size() + kXmp.size();
  // The last cut, at appEnd + 1, keeps only the FF of the next marker. One byte more would
  // complete that marker, and this loop claims nothing about that.
  for (size_t n = 0; n < appEnd + 2; ++n) {
    const Bytes cut(good.begin(), good.begin() + ptrdiff_t(n));
    EXPECT_EQ(addJpegDpiMarks(cut), cut) << "cut at " << n;
  }
}

TEST(JpegDpiMarks, EncodedPictureReads300Dpi) {
  const Bytes jpeg = gfx::codec::encode(*tinyImage(), gfx::codec::Format::Jpeg, 80);
  ASSERT_GT(jpeg.size(), 20u);
  ASSERT_EQ(jpeg[3], 0xE0);  // the encoder starts with a JFIF header
  // SOI and the APP0 marker take 4 bytes and the length counts itself: a length of 16 puts the end
  // of the header at 20.
  const size_t app0End = 4 + (size_t(jpeg[4]) << 8 | jpeg[5]);
  const Bytes marked = addJpegDpiMarks(jpeg);
  EXPECT_EQ(marked, cat({Bytes(jpeg.begin(), jpeg.begin() + ptrdiff_t(app0End)), kExif300,
                         Bytes(jpeg.begin() + ptrdiff_t(app0End), jpeg.end())}));
  EXPECT_TRUE(gfx::codec::decode(marked, "marked.jpg"));

  apptest::TempDir dir;
  const auto file = dir / "marked.jpg";
  apptest::writeAll(file, std::string(marked.begin(), marked.end()));
  const auto out = runTool("exiftool", "-s3 -EXIF:XResolution -EXIF:YResolution -EXIF:ResolutionUnit " + file.string());
  // The byte comparison and the decode have run by now, so only the foreign reader's opinion is
  // skipped.
  if (!out) GTEST_SKIP() << "exiftool not installed";
  EXPECT_EQ(*out, "300\n300\ninches\n");
}

TEST(PngDpiMarks, ChunkAfterIhdr) {
  const Bytes png = gfx::codec::encode(*tinyImage(), gfx::codec::Format::Png, 6);
  // 33 is the signature's 8 bytes plus IHDR's 25; the slices below need at least that much.
  ASSERT_GT(png.size(), 33u);
  const auto before = pngChunks(png);
  ASSERT_EQ(before.front(), "IHDR");
  // A pHYs from the encoder would be replaced, and the plain insertion expected below would no
  // longer match.
  ASSERT_EQ(std::count(before.begin(), before.end(), "pHYs"), 0);  // the encoder writes none of its own

  const Bytes marked = addPngDpiMarks(png);
  EXPECT_EQ(marked, cat({Bytes(png.begin(), png.begin() + 33), kPhys300, Bytes(png.begin() + 33, png.end())}));
  EXPECT_TRUE(gfx::codec::decode(marked, "marked.png"));
  // Marking twice still leaves one pHYs, in the same place.
  EXPECT_EQ(addPngDpiMarks(marked), marked);

  // A foreign pHYs further on is replaced by ours.
  const Bytes other = {0, 0, 0, 9, 'p', 'H', 'Y', 's', 0, 0, 0, 72, 0, 0, 0, 72, 0, 1, 2, 3, 4};
  // The foreign chunk's checksum is just 1 to 4, so the match below shows it is dropped for its
  // type, whatever its checksum.
  const Bytes withOther = cat({Bytes(png.begin(), png.begin() + 33), other, Bytes(png.begin() + 33, png.end())});
  EXPECT_EQ(addPngDpiMarks(withOther), marked);

  apptest::TempDir dir;
  const auto file = dir / "marked.png";
  apptest::writeAll(file, std::string(marked.begin(), marked.end()));
  // PNG stores whole pixels per metre: 300 dpi is 11811.02, kept as 11811, which reads back as
  // 299.9994. Hence the rounding.
  const auto out = runTool(
      "identify",
      "-units PixelsPerInch -format \"%[fx:round(resolution.x)] %[fx:round(resolution.y)]\" " + file.string());
  if (!out) GTEST_SKIP() << "ImageMagick not installed";
  // No line break here, unlike exiftool's output: the format string prints none.
  EXPECT_EQ(*out, "300 300");
}

TEST(PngDpiMarks, BrokenInputUnchanged) {
  const Bytes png = gfx::codec::encode(*tinyImage(), gfx::codec::Format::Png, 6);
  // 45 leaves room for signature, IHDR and IEND, so every index and cut below lies inside the
  // file.
  ASSERT_GT(png.size(), 45u);
  Bytes hugeLength = png;
  // Bytes 8 to 11 are the first chunk's length, now 4294967295; adding the 12 framing bytes to
  // that would wrap around in 32 bits.
  hugeLength[8] = hugeLength[9] = hugeLength[10] = hugeLength[11] = 0xFF;
  Bytes notIhdrFirst = png;
  // Offset 12 is the first letter of the first chunk's type. Types are case-sensitive, so "iHDR"
  // is no header.
  notIhdrFirst[12] = 'i';
  Bytes badSignature = png;
  badSignature[1] = 'J';
  Bytes badLaterLength = png;
  badLaterLength[33] = 0x7F;  // the chunk after IHDR claims 2 GB
  const std::vector<Bytes> cases = {
      {},
      Bytes(png.begin(), png.begin() + 8),
      Bytes(png.begin(), png.begin() + 20),  // inside IHDR
      Bytes(png.begin(), png.end() - 12),    // IEND missing
      Bytes(png.begin(), png.end() - 5),     // IEND cut
      hugeLength,
      notIhdrFirst,
      badSignature,
      badLaterLength,
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(addPngDpiMarks(cases[i]), cases[i]);
  }
  // Bytes after IEND ride along untouched.
  const Bytes trailing = cat({png, {1, 2, 3}});
  // Three bytes are too few for a chunk, yet the file does not count as broken: what follows IEND
  // is not read as chunks.
  EXPECT_EQ(addPngDpiMarks(trailing), cat({addPngDpiMarks(png), {1, 2, 3}}));
}

}  // namespace
