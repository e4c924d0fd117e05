// Saving: encoder by extension, the proposed name, and writes that mark the file and never lose one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/document/dpi_marks.h"
#include "app/document/save_rules.h"
#include "gfx/codec.h"
#include "tests/app/file_test_util.h"

using namespace app;
using gfx::codec::Format;
namespace fs = std::filesystem;

namespace {

gfx::ImageRef image(int w, int h) {
  // Opaque noise, so no encoder can shrink it to a few bytes.
  std::vector<uint32_t> px(size_t(w) * size_t(h));
  uint32_t seed = 1;
  // Unsigned overflow wraps by definition, and the fixed seed gives the same picture on every run.
  // The shift leaves 24 bits, so alpha stays FF: the first seed, 1015568748, becomes pixel
  // FF3C8859.
  for (auto& p : px) p = 0xFF000000u | ((seed = seed * 1664525u + 1013904223u) >> 8);
  return gfx::Image::copyOf(px.data(), w, h, size_t(w) * 4, gfx::PixelLayout::BGRA_Premul);
}

// Built from the byte range, not from a C string, so zero bytes inside a picture survive the
// comparison with a file's content.
std::string asString(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

TEST(SaveRules, EncodingByExtension) {
  struct Case {
    const char* file;
    bool ok;
    Format format;
    int quality;
  };
  // Only the last dot of the file name counts, not one in a folder's name. ".png" is accepted
  // although std::filesystem sees no extension in it. The quality of PNG is its own save level,
  // not the 80 of the others.
  const Case cases[] = {
      {"/p/a.jpg", true, Format::Jpeg, 80},
      {"/p/a.JPEG", true, Format::Jpeg, 80},
      {"a.Png", true, Format::Png, kPngSaveLevel},
      {"a.webp", true, Format::WebP, 80},
      {".png", true, Format::Png, kPngSaveLevel},
      {"anim.gif", false, {}, 0},
      {"a.bmp", false, {}, 0},
      {"noext", false, {}, 0},
      {"a.jpg.txt", false, {}, 0},
      {"dir.png/file", false, {}, 0},
      {"a.", false, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // New for each case, so a message left by an earlier one cannot satisfy the check.
    std::string error;
    const auto enc = encodingForFile(c.file, &error);
    // Stops the test on a mismatch, because the branch below reads through enc.
    ASSERT_EQ(enc.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(enc->format, c.format);
      EXPECT_EQ(enc->quality, c.quality);
    } else {
      EXPECT_EQ(error, "Invalid extension");
    }
  }
}

TEST(SaveRules, ProposedName) {
  struct Case {
    const char* source;
    const char* folder;
    const char* name;
    int filter;
  };
  // "_PV" goes before the last dot, so "archive.tar.gz" becomes "archive.tar_PV.gz", and the
  // extension turns lower-case. Filter 1 goes with the JPEG names, 2 with everything else, even a
  // name without an extension.
  const Case cases[] = {
      {"/pics/photo.bmp", "/pics", "photo_PV.png", 2},  // no bitmap writer: PNG
      {"/x/scan.JPEG", "/x", "scan_PV.jpeg", 1},
      {"/x/photo.jpg", "/x", "photo_PV.jpg", 1},
      {"/x/anim.gif", "/x", "anim_PV.gif", 2},  // proposed, though saving it will fail
      {"/x/a.webp", "/x", "a_PV.webp", 2},
      {"/x/archive.tar.gz", "/x", "archive.tar_PV.gz", 2},
      {"/x/noext", "/x", "noext_PV", 2},
      {"", "", "Pictaverne_image.png", 2},  // pasted or built-in picture
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const ProposedSave p = proposeSaveName(c.source);
    EXPECT_EQ(p.folder, fs::path(c.folder));
    EXPECT_EQ(p.fileName, c.name);
    EXPECT_EQ(p.filterIndex, c.filter);
  }
}

TEST(SaveRules, WritesMarkedFiles) {
  apptest::TempDir dir;
  const auto img = image(16, 12);
  std::string error;

  ASSERT_TRUE(encodeAndWrite(*img, dir / "a.JPG", &error)) << error;
  // Encodes the same picture again, so this relies on the encoder giving identical bytes for
  // identical input.
  EXPECT_EQ(apptest::readAll(dir / "a.JPG"), asString(addJpegDpiMarks(gfx::codec::encode(*img, Format::Jpeg, 80))));

  ASSERT_TRUE(encodeAndWrite(*img, dir / "b.png", &error)) << error;
  const std::string png = apptest::readAll(dir / "b.png");
  EXPECT_EQ(png, asString(addPngDpiMarks(gfx::codec::encode(*img, Format::Png, kPngSaveLevel))));
  // The mark starts at 33, behind signature and IHDR; 4 more bytes skip its length field and reach
  // its type.
  EXPECT_EQ(png.substr(33 + 4, 4), "pHYs");

  ASSERT_TRUE(encodeAndWrite(*img, dir / "c.webp", &error)) << error;  // no mark for WebP
  EXPECT_EQ(apptest::readAll(dir / "c.webp"), asString(gfx::codec::encode(*img, Format::WebP, 80)));
  const auto decoded = gfx::codec::decodeFile(dir / "c.webp");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded.image->width(), 16);

  EXPECT_FALSE(encodeAndWrite(*img, dir / "anim_PV.gif", &error));
  EXPECT_EQ(error, "Invalid extension");
  EXPECT_FALSE(fs::exists(dir / "anim_PV.gif"));
  // One file for each of the three successful saves: neither they nor the refused GIF leave
  // anything else in the folder.
  EXPECT_EQ(apptest::fileCount(dir.path()), 3u);
}

TEST(SaveRules, FailuresKeepTheOldFile) {
  apptest::TempDir dir;
  const auto file = dir / "old.png";
  apptest::writeAll(file, "previous picture");
  std::string error;
  {
    // Lives only inside these braces, so the later saves run without the limit. The noise holds
    // about 270000 bytes of colour, which no lossless encoder brings under 1000.
    apptest::FileSizeLimit limit(1000);  // the new picture is far larger: the write stops halfway
    EXPECT_FALSE(encodeAndWrite(*image(300, 300), file, &error));
  }
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(apptest::readAll(file), "previous picture");
  // Besides the old content being kept, the interrupted write leaves no partial file beside it.
  EXPECT_EQ(apptest::fileCount(dir.path()), 1u);

  // An encoder that gives nothing is an error, and nothing is written.
  const auto tooWide = image(20000, 1);  // beyond WebP's 16383-pixel limit
  // Makes sure the encoder really returns nothing here; otherwise the failure below could have
  // another cause.
  ASSERT_TRUE(gfx::codec::encode(*tooWide, Format::WebP, 80).empty());
  // Still holds the message of the failed write above, which would satisfy the next check on its
  // own.
  error.clear();
  EXPECT_FALSE(encodeAndWrite(*tooWide, dir / "old.webp", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(fs::exists(dir / "old.webp"));

  // The folder "missing" does not exist, and a save is expected to fail, not to create it.
  EXPECT_FALSE(encodeAndWrite(*image(4, 4), dir / "missing" / "x.jpg", &error));
  EXPECT_FALSE(error.empty());

  // An encoder short of memory, in any format: said as such, and the old file stays.
  for (const char* name : {"old.png", "old.jpg", "old.webp"}) {
    SCOPED_TRACE(name);
    // Written anew in each round, since old.jpg and old.webp do not exist yet and the last check
    // needs known content to find again.
    apptest::writeAll(dir / name, "previous picture");
    const gfx::codec::EncodeFault fault(1);
    EXPECT_FALSE(encodeAndWrite(*image(300, 300), dir / name, &error));
    // The exact text matters: running out of memory must not be reported like the empty result
    // above, whichever encoder it hits.
    EXPECT_EQ(error, "Not enough memory");
    EXPECT_EQ(apptest::readAll(dir / name), "previous picture");
  }
}

}  // namespace
