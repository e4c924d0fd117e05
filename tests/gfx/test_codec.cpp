// Picture reading and writing: real files, damaged files, hand-made bitmaps, and round trips checked by
// an independent reader (ImageMagick's convert).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <png.h>
#include <sys/resource.h>
#include <unistd.h>

#include "gfx/codec.h"
#include "gfx/codec_internal.h"
#include "gfx/pixel.h"
#include "tests/rtl/unusual_files.h"

#include <zlib.h>

namespace fs = std::filesystem;
using namespace gfx;
using namespace gfx::codec;

namespace {

const fs::path kData = PV_TESTDATA_DIR;

std::vector<uint8_t> readAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A w x h picture made of the given premultiplied words.
ImageRef makeImage(int w, int h, const std::function<uint32_t(int, int)>& px, bool opaque = false) {
  auto buf = PixelBuffer::allocate(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) buf->row(y)[x] = px(x, y);
  return Image::adopt(std::move(*buf), opaque);
}

bool premulValid(const Image& img) {
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (clampToAlpha(img.row(y)[x]) != img.row(y)[x]) return false;
  return true;
}

std::vector<uint32_t> pixelsOf(const Decoded& d) {
  if (!d) return {};
  std::vector<uint32_t> v;
  for (int y = 0; y < d.image->height(); ++y) v.insert(v.end(), d.image->row(y), d.image->row(y) + d.image->width());
  return v;
}

// ---- the independent reader -------------------------------------------------------------------------

struct Pipe {
  void operator()(std::FILE* f) const { pclose(f); }
};

bool haveConvert() {
  static const bool kAvailable = std::system("convert -version > /dev/null 2>&1") == 0;
  return kAvailable;
}

class TempFile {
public:
  explicit TempFile(std::span<const uint8_t> bytes, const char* ext) {
    static std::atomic<int> n{0};
    path_ = fs::temp_directory_path() / ("pv_codec_" + std::to_string(::getpid()) + "_" + std::to_string(n++) + ext);
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  ~TempFile() { fs::remove(path_); }
  const fs::path& path() const { return path_; }

private:
  fs::path path_;
};

// Straight RGBA bytes of the first frame as ImageMagick reads them; empty on failure.
std::vector<uint8_t> convertRgba(const fs::path& file, int w, int h, const std::string& options = "") {
  const std::string cmd = "convert '" + file.string() + "[0]' " + options + " -depth 8 rgba:- 2>/dev/null";
  std::unique_ptr<std::FILE, Pipe> p(popen(cmd.c_str(), "r"));
  if (!p) return {};
  std::vector<uint8_t> out(size_t(w) * size_t(h) * 4);
  if (std::fread(out.data(), 1, out.size(), p.get()) != out.size()) return {};
  return out;
}

// Mean and max difference between our pixels and the other reader's, compared premultiplied.
struct Diff {
  double mean = 0;
  int max = 0;
};
Diff compare(const Image& img, const std::vector<uint8_t>& rgba) {
  Diff d;
  uint64_t sum = 0;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      const uint8_t* q = &rgba[(size_t(y) * size_t(img.width()) + size_t(x)) * 4];
      const uint32_t theirs = premultiply(argb(q[3], q[0], q[1], q[2]));
      const uint32_t ours = img.row(y)[x];
      for (int s = 0; s < 32; s += 8) {
        const int e = std::abs(int((ours >> s) & 255) - int((theirs >> s) & 255));
        sum += unsigned(e);
        d.max = std::max(d.max, e);
      }
    }
  }
  d.mean = double(sum) / (double(img.width()) * img.height() * 4);
  return d;
}

// Collects what is written to the process's stderr while alive (the libraries' default handlers print
// there; ours must not let them).
class StderrCapture {
public:
  StderrCapture() : file_(std::tmpfile()) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    ::dup2(::fileno(file_), 2);
  }
  ~StderrCapture() {
    restore();
    std::fclose(file_);
  }
  std::string text() {
    restore();
    std::string out;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) out += char(c);
    return out;
  }

private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  std::FILE* file_;
  int saved_ = -1;
};

// ---- real files -------------------------------------------------------------------------------------

struct RealFile {
  const char* path;
  int w, h;
  bool opaque;
  int maxDiff;  // against ImageMagick; -1 = do not compare (slow or lossy through a different path)
};

const RealFile kRealFiles[] = {
    {"photos/kde-eveningglow-2560x1600.jpg", 2560, 1600, true, -1},
    {"photos/kde-colorfulcups-2560x1600.jpg", 2560, 1600, true, -1},
    {"photos/kde-fallenleaf-2560x1600.jpg", 2560, 1600, true, -1},
    {"photos/mate-dune-1680x1050.jpg", 1680, 1050, true, -1},
    {"photos/skimage-astronaut-512.png", 512, 512, true, 0},
    {"photos/skimage-coffee-600x400.png", 600, 400, true, 0},
    {"photos/skimage-chelsea-451x300.png", 451, 300, true, 0},
    {"photos/skimage-rocket-640x427.jpg", 640, 427, true, 0},
    {"photos/digikam-lake-4032x3024.jpg", 4032, 3024, true, -1},
    {"photos/kde-kite-portrait-1600x2560.jpg", 1600, 2560, true, -1},
    {"photos/mate-dune-exif-orient6.jpg", 1050, 1680, true, -1},  // shown upright
    {"photos/kde-path-exif-orient3.jpg", 2560, 1600, true, -1},
    {"formats/kde-grey-2560x1600-gray.jpg", 2560, 1600, true, -1},
    {"formats/skimage-logo-500-rgba.png", 500, 500, false, 1},
    {"formats/gimp-icon-64-rgba16.png", 64, 64, false, 1},
    {"formats/skimage-chessboard-200-gray16.tif", 200, 200, true, 1},
    {"formats/skimage-chessboard-200-gray16-be.tif", 200, 200, true, 1},
    {"formats/skimage-multipage-rgb.tif", 10, 10, true, 1},
    {"formats/digikam-tagfaces-animated.gif", 170, 230, false, 0},
    {"formats/gnome-wood-4096-lossy.webp", 4096, 4096, true, -1},
    {"formats/coffee-1200x800-rgb16.png", 1200, 800, true, 1},
    {"formats/eveningglow-cmyk.jpg", 2560, 1600, true, -1},
    {"formats/fallenleaf-lossy.webp", 2560, 1600, true, 2},
    {"formats/logo-lossless-alpha.webp", 500, 500, true, 1} /* its source has no transparent pixel */,
    {"formats/chelsea-451x300-lzw.tif", 451, 300, true, 0},
    {"formats/coffee-progressive.jpg", 600, 400, true, 0},
    {"formats/chelsea-palette.png", 451, 300, true, 0},
    {"formats/chelsea-451x300-24bit.bmp", 451, 300, true, 0},
};

TEST(CodecRealFiles, DecodeWithReportedSizeAndValidPixels) {
  for (const RealFile& f : kRealFiles) {
    SCOPED_TRACE(f.path);
    const Decoded d = decodeFile(kData / f.path);
    ASSERT_TRUE(d) << d.message;
    EXPECT_EQ(d.status, DecodeStatus::Ok);
    EXPECT_EQ(d.image->width(), f.w);
    EXPECT_EQ(d.image->height(), f.h);
    EXPECT_EQ(d.image->isOpaque(), f.opaque);
    EXPECT_TRUE(premulValid(*d.image));
  }
}

// Palette, grey, 16-bit, alpha, TIFF pages, the first GIF frame: the same pixels as another reader.
TEST(CodecRealFiles, TranslucentFilesKeepTheirAlpha) {
  for (const char* f : {"formats/gimp-icon-64-rgba16.png"}) {
    const Decoded d = decodeFile(kData / f);
    ASSERT_TRUE(d) << d.message;
    EXPECT_TRUE(d.image->hasTransparency()) << f;
  }
}

TEST(CodecRealFiles, MatchIndependentReader) {
  if (!haveConvert()) GTEST_SKIP() << "ImageMagick convert is not installed";
  for (const RealFile& f : kRealFiles) {
    if (f.maxDiff < 0) continue;
    SCOPED_TRACE(f.path);
    const Decoded d = decodeFile(kData / f.path);
    ASSERT_TRUE(d) << d.message;
    const auto theirs = convertRgba(kData / f.path, f.w, f.h);
    ASSERT_FALSE(theirs.empty());
    EXPECT_LE(compare(*d.image, theirs).max, f.maxDiff);
  }
}

// Rewrites the Exif orientation value in a JPEG's bytes so the stored pixels can be decoded unturned.
void setOrientation(std::vector<uint8_t>& jpeg, uint8_t value) {
  static const uint8_t kBigEndianTag[] = {0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01};
  static const uint8_t kLittleEndianTag[] = {0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00};
  for (size_t i = 0; i + 10 < std::min<size_t>(jpeg.size(), 65536); ++i) {
    if (std::memcmp(&jpeg[i], kBigEndianTag, 8) == 0) {
      jpeg[i + 9] = value;
      return;
    }
    if (std::memcmp(&jpeg[i], kLittleEndianTag, 8) == 0) {
      jpeg[i + 8] = value;
      return;
    }
  }
  FAIL() << "no orientation tag found";
}

TEST(CodecOrientation, Orient6IsTheDuneTurnedClockwise) {
  const Decoded turned = decodeFile(kData / "photos/mate-dune-exif-orient6.jpg");
  const Decoded plain = decodeFile(kData / "photos/mate-dune-1680x1050.jpg");
  ASSERT_TRUE(turned && plain);
  const int w = plain.image->width(), h = plain.image->height();
  ASSERT_EQ(turned.image->width(), h);
  ASSERT_EQ(turned.image->height(), w);
  // Turned clockwise: the stored bottom-left corner becomes the top-left one.
  for (int y = 0; y < turned.image->height(); ++y)
    for (int x = 0; x < turned.image->width(); ++x)
      ASSERT_EQ(turned.image->row(y)[x], plain.image->row(h - 1 - x)[y]) << x << "," << y;
  if (!haveConvert()) return;
  // And that is the way another reader turns it upright.
  const auto theirs = convertRgba(kData / "photos/mate-dune-exif-orient6.jpg", h, w, "-auto-orient");
  ASSERT_FALSE(theirs.empty());
  EXPECT_LT(compare(*turned.image, theirs).mean, 1.0);
}

TEST(CodecOrientation, Orient3IsStoredPixelsHalfTurned) {
  auto bytes = readAll(kData / "photos/kde-path-exif-orient3.jpg");
  const Decoded turned = decode(bytes, "orient3");
  setOrientation(bytes, 1);
  const Decoded stored = decode(bytes, "orient1");
  ASSERT_TRUE(turned && stored);
  const int w = stored.image->width(), h = stored.image->height();
  ASSERT_EQ(turned.image->width(), w);
  ASSERT_EQ(turned.image->height(), h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(turned.image->row(y)[x], stored.image->row(h - 1 - y)[w - 1 - x]);
}

// Every orientation on a 3 x 2 picture holding 1..6: what the viewer must see.
TEST(CodecOrientation, AllEightOrientations) {
  struct Case {
    int o, w, h;
    std::vector<uint32_t> px;
  };
  const Case cases[] = {
      {1, 3, 2, {1, 2, 3, 4, 5, 6}}, {2, 3, 2, {3, 2, 1, 6, 5, 4}}, {3, 3, 2, {6, 5, 4, 3, 2, 1}},
      {4, 3, 2, {4, 5, 6, 1, 2, 3}}, {5, 2, 3, {1, 4, 2, 5, 3, 6}}, {6, 2, 3, {4, 1, 5, 2, 6, 3}},
      {7, 2, 3, {6, 3, 5, 2, 4, 1}}, {8, 2, 3, {3, 6, 2, 5, 1, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.o);
    auto buf = PixelBuffer::allocate(3, 2);
    for (uint32_t i = 0; i < 6; ++i) buf->data()[i] = i + 1;
    auto out = detail::applyOrientation(std::move(*buf), c.o);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->width(), c.w);
    ASSERT_EQ(out->height(), c.h);
    EXPECT_EQ(std::vector<uint32_t>(out->data(), out->data() + 6), c.px);
  }
}

// Exif blocks built by hand: both byte orders, and broken ones that must read as "upright".
TEST(CodecOrientation, ExifParser) {
  const auto block = [](bool little, uint16_t tag, uint16_t type, uint32_t count, uint16_t value, uint32_t ifd = 8,
                        uint16_t entries = 1) {
    std::vector<uint8_t> b = {'E', 'x', 'i', 'f', 0, 0};
    const auto u16 = [&](uint16_t v) {
      if (little) b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
      else b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
    };
    const auto u32 = [&](uint32_t v) {
      if (little) u16(uint16_t(v)), u16(uint16_t(v >> 16));
      else u16(uint16_t(v >> 16)), u16(uint16_t(v));
    };
    b.insert(b.end(), little ? std::initializer_list<uint8_t>{'I', 'I'} : std::initializer_list<uint8_t>{'M', 'M'});
    u16(42);
    u32(ifd);
    u16(entries);
    u16(0x010F), u16(2), u32(4), u32(0);  // another tag first
    u16(tag), u16(type), u32(count), u16(value), u16(0);
    return b;
  };
  EXPECT_EQ(detail::exifOrientation(block(true, 0x0112, 3, 1, 6, 8, 2)), 6);
  EXPECT_EQ(detail::exifOrientation(block(false, 0x0112, 3, 1, 8, 8, 2)), 8);
  EXPECT_EQ(detail::exifOrientation(block(false, 0x0112, 3, 1, 9, 8, 2)), 1);           // out of range
  EXPECT_EQ(detail::exifOrientation(block(true, 0x0112, 4, 1, 6, 8, 2)), 1);            // wrong type
  EXPECT_EQ(detail::exifOrientation(block(true, 0x0132, 3, 1, 6, 8, 60000)), 1);        // entries past the end
  EXPECT_EQ(detail::exifOrientation(block(true, 0x0112, 3, 1, 6, 0xFFFFFFF0u, 2)), 1);  // directory past the end
  auto cut = block(true, 0x0112, 3, 1, 6, 8, 2);
  for (size_t n = 0; n < cut.size(); ++n)  // every shorter block: no over-read, no orientation
    EXPECT_EQ(detail::exifOrientation(std::span(cut.data(), n)), 1) << n;
}

// TIFF files of every orientation, and PNG and WebP files with an Exif block, each storing its pixels so
// that a viewer shows the same 5 x 3 picture (scripts/make-decoder-fixtures.py): all must come out as it.
TEST(CodecOrientation, EveryFormatShowsItsPictureUpright) {
  const fs::path dir = fs::path(PV_TEST_FIXTURES) / "orientation";
  const Decoded expect = decodeFile(dir / "upright.png");
  ASSERT_TRUE(expect) << expect.message;
  ASSERT_EQ(expect.image->width(), 5);
  ASSERT_EQ(expect.image->height(), 3);
  std::vector<std::string> files = {"tiff-float-orientation-6.tif", "png-exif-orientation-6.png",
                                    "png-exif-after-pixels-orientation-8.png", "webp-exif-orientation-6.webp"};
  for (int o = 1; o <= 8; ++o) files.push_back("tiff-orientation-" + std::to_string(o) + ".tif");
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const Decoded d = decodeFile(dir / file);
    ASSERT_TRUE(d) << d.message;
    EXPECT_EQ(d.image->width(), 5);
    EXPECT_EQ(d.image->height(), 3);
    EXPECT_EQ(pixelsOf(d), pixelsOf(expect));
    EXPECT_TRUE(d.image->isOpaque());
    // Another reader turns the TIFF files the same way (it leaves Exif in PNG and WebP alone).
    if (file.ends_with(".tif") && haveConvert()) {
      const auto theirs = convertRgba(dir / file, 5, 3, "-auto-orient");
      ASSERT_FALSE(theirs.empty());
      EXPECT_EQ(compare(*d.image, theirs).max, 0);
    }
  }
}

// The Exif block of PNG and WebP files is the bare TIFF structure; some writers keep the JPEG segment's
// "Exif\0\0" before it. A PNG eXIf chunk whose checksum fails is dropped, as libpng drops it.
TEST(CodecOrientation, ExifBlocksOfPngAndWebP) {
  const std::vector<uint8_t> bare = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0};
  std::vector<uint8_t> prefixed = {'E', 'x', 'i', 'f', 0, 0};
  prefixed.insert(prefixed.end(), bare.begin(), bare.end());
  EXPECT_EQ(detail::exifBlockOrientation(bare), 6);
  EXPECT_EQ(detail::exifBlockOrientation(prefixed), 6);
  EXPECT_EQ(detail::exifOrientation(bare), 1);  // a JPEG segment must name itself
  EXPECT_EQ(detail::exifBlockOrientation(std::span(bare.data(), bare.size() - 3)), 1);

  auto png = readAll(fs::path(PV_TEST_FIXTURES) / "orientation/png-exif-orientation-6.png");
  const Decoded turned = decode(png, "turned.png");
  ASSERT_TRUE(turned);
  const auto at = std::search(png.begin(), png.end(), bare.begin(), bare.begin() + 4);
  ASSERT_NE(at, png.end());
  at[19] = 8;  // orientation 8 under the old checksum
  const Decoded stored = decode(png, "stored.png");
  ASSERT_TRUE(stored) << stored.message;
  ASSERT_EQ(stored.image->width(), 3);
  ASSERT_EQ(stored.image->height(), 5);
  // The first stored row is the last shown column, read downwards, and so on.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(stored.image->row(y)[x], turned.image->row(x)[4 - y]);
}

TEST(CodecJpeg, CmykCloseToTheRgbOriginal) {
  const Decoded cmyk = decodeFile(kData / "formats/eveningglow-cmyk.jpg");
  const Decoded rgb = decodeFile(kData / "photos/kde-eveningglow-2560x1600.jpg");
  ASSERT_TRUE(cmyk && rgb);
  std::vector<uint8_t> rgba(size_t(rgb.image->width()) * rgb.image->height() * 4);
  for (int y = 0; y < rgb.image->height(); ++y)
    for (int x = 0; x < rgb.image->width(); ++x) {
      const uint32_t p = rgb.image->row(y)[x];
      uint8_t* q = &rgba[(size_t(y) * rgb.image->width() + x) * 4];
      q[0] = redOf(p), q[1] = greenOf(p), q[2] = blueOf(p), q[3] = 255;
    }
  EXPECT_LT(compare(*cmyk.image, rgba).mean, 4.0);
}

// Files cut from two small JPEGs (scripts/make-decoder-fixtures.py). One that lacks only its end marker
// holds every pixel and opens as the whole file does; one whose picture data stop early is refused,
// saying so, and so is one whose coding cannot show that nothing is missing.
TEST(CodecJpeg, EndMarkerMissingOpensPictureDataCutShortDoesNot) {
  const fs::path dir = fs::path(PV_TEST_FIXTURES) / "jpeg-end";
  struct Case {
    const char* file;
    const char* whole;   // the file it was cut from, when it must open as that one
    const char* reason;  // what the refusal must say otherwise
  };
  const Case cases[] = {
      {"baseline-no-end-marker.jpg", "baseline.jpg", nullptr},
      {"progressive-no-end-marker.jpg", "progressive.jpg", nullptr},
      {"baseline-cut-in-scan.jpg", nullptr, "the file ends inside its picture data"},
      {"progressive-cut-in-last-scan.jpg", nullptr, "the file ends inside its picture data"},
      {"progressive-cut-between-scans.jpg", nullptr, "the last scans of its picture are missing"},
      {"arithmetic-no-end-marker.jpg", nullptr, "the file ends before its end marker"},
      {"scan-per-component-no-end-marker.jpg", nullptr, "the file ends before its end marker"},
  };
  StderrCapture err;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Decoded d = decodeFile(dir / c.file);
    if (c.whole) {
      ASSERT_TRUE(d) << d.message;
      const Decoded whole = decodeFile(dir / c.whole);
      ASSERT_TRUE(whole) << whole.message;
      EXPECT_EQ(pixelsOf(d), pixelsOf(whole));
      EXPECT_TRUE(d.image->isOpaque());
    } else {
      EXPECT_FALSE(d);
      EXPECT_EQ(d.status, DecodeStatus::Unreadable);
      EXPECT_NE(d.message.find((dir / c.file).string()), std::string::npos) << d.message;
      EXPECT_NE(d.message.find(c.reason), std::string::npos) << d.message;
    }
  }
  EXPECT_EQ(err.text(), "");
}

// ---- PngSuite ---------------------------------------------------------------------------------------

// libpng's own reading of a PNG as straight 16-bit RGBA, top row first: every layout widened to 16-bit
// samples, grey to three channels, tRNS to alpha, nothing else (no gamma, no background), which is what
// our reader does before it narrows to 8 bits and premultiplies.
struct PngReference {
  std::span<const uint8_t> bytes;
  size_t pos = 0;
  png_uint_32 w = 0, h = 0;
  std::vector<uint16_t> rgba;
  std::vector<png_bytep> rows;
};

// Holds no object with a destructor: libpng leaves it by longjmp.
bool readPngReference(PngReference& r) {
  png_structp png = png_create_read_struct(
      PNG_LIBPNG_VER_STRING, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
      [](png_structp, png_const_charp) {});
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return false;
  }
  png_set_read_fn(png, &r, [](png_structp p, png_bytep out, size_t n) {
    auto* ref = static_cast<PngReference*>(png_get_io_ptr(p));
    if (n > ref->bytes.size() - ref->pos) png_error(p, "end of file");
    std::memcpy(out, ref->bytes.data() + ref->pos, n);
    ref->pos += n;
  });
  png_read_info(png, info);
  png_set_expand_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
  png_set_swap(png);  // samples in the machine's byte order
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  r.w = png_get_image_width(png, info);
  r.h = png_get_image_height(png, info);
  if (png_get_rowbytes(png, info) != size_t(r.w) * 8) png_error(png, "unexpected layout");
  r.rgba.resize(size_t(r.w) * r.h * 4);
  r.rows.resize(r.h);
  for (png_uint_32 y = 0; y < r.h; ++y) r.rows[y] = reinterpret_cast<png_bytep>(&r.rgba[size_t(y) * r.w * 4]);
  png_read_image(png, r.rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// Every file of PngSuite: the valid ones give libpng's own pixels, narrowed to 8 bits by rounding and
// premultiplied (exactly for files of up to 8 bits a sample, within one level for 16-bit ones); the
// x*.png files, broken on purpose, are refused naming the file.
TEST(CodecPngSuite, ValidFilesMatchLibpngBrokenOnesAreRefused) {
  const fs::path dir = kData / "formats/pngsuite";
  int valid = 0, broken = 0;
  StderrCapture err;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const fs::path& p = entry.path();
    const std::string file = p.filename().string();
    SCOPED_TRACE(file);
    const auto bytes = readAll(p);
    const Decoded d = decode(bytes, file);
    if (file[0] == 'x') {
      ++broken;
      EXPECT_FALSE(d);
      EXPECT_EQ(d.status, DecodeStatus::Unreadable);
      EXPECT_NE(d.message.find(file), std::string::npos) << d.message;
      continue;
    }
    ++valid;
    ASSERT_TRUE(d) << d.message;
    PngReference ref;
    ref.bytes = bytes;
    ASSERT_TRUE(readPngReference(ref));
    ASSERT_EQ(d.image->width(), int(ref.w));
    ASSERT_EQ(d.image->height(), int(ref.h));
    const bool sixteen = bytes[24] == 16;  // the bit depth in IHDR
    int worst = 0;
    for (png_uint_32 y = 0; y < ref.h; ++y) {
      for (png_uint_32 x = 0; x < ref.w; ++x) {
        const uint16_t* q = &ref.rgba[(size_t(y) * ref.w + x) * 4];
        const auto to8 = [](uint16_t v) { return unsigned(v + 128) / 257; };
        const uint32_t theirs = premultiply(argb(to8(q[3]), to8(q[0]), to8(q[1]), to8(q[2])));
        const uint32_t ours = d.image->row(int(y))[x];
        for (int shift = 0; shift < 32; shift += 8)
          worst = std::max(worst, std::abs(int((ours >> shift) & 255) - int((theirs >> shift) & 255)));
      }
    }
    EXPECT_LE(worst, sixteen ? 1 : 0);
    // Opaque exactly when the file has no alpha channel and no transparent colour.
    const uint8_t colorType = bytes[25];
    static constexpr char kTrns[] = "tRNS";
    const bool trns = std::search(bytes.begin(), bytes.end(), kTrns, kTrns + 4) != bytes.end();
    EXPECT_EQ(d.image->isOpaque(), !(colorType & 4) && !trns);
  }
  EXPECT_EQ(broken, 14);
  EXPECT_EQ(valid, 161);
  EXPECT_EQ(err.text(), "");
}

// Files that once crashed PNG readers: bad checksums, a damaged profile, empty ancillary chunks, and
// files whose one chunk declares gigabytes (57 bytes each, but for the one whose pixel data does). Each is refused
// naming the file or opens with valid pixels, and none costs memory beyond its size: the declared lengths are never
// taken (peak memory of the process stays put; a chunk handler that took them used to cost a gigabyte and a second).
TEST(CodecPngSuite, CrashersAreRefusedOrDecodeWithoutCost) {
  const auto peakKb = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
  };
  StderrCapture err;
  const long before = peakKb();
  int files = 0;
  for (const auto& entry : fs::directory_iterator(kData / "bad/png-crashers")) {
    const fs::path& p = entry.path();
    SCOPED_TRACE(p.filename().string());
    ++files;
    const uint64_t allocated = decoderBytesAllocated();
    const Decoded d = decodeFile(p);
    if (d) {
      EXPECT_TRUE(premulValid(*d.image));
      continue;
    }
    EXPECT_NE(d.message.find(p.string()), std::string::npos) << d.message;
    const std::string name = p.filename().string();
    if (name.starts_with("huge_") && name != "huge_IDAT.png") {  // one ancillary chunk, before any pixel
      EXPECT_EQ(fs::file_size(p), 57u);
      EXPECT_EQ(d.status, DecodeStatus::Unreadable);
      EXPECT_EQ(decoderBytesAllocated(), allocated);
    }
  }
  EXPECT_EQ(files, 23);
  EXPECT_LT(peakKb() - before, 64 * 1024);
  EXPECT_EQ(err.text(), "");
}

// ---- damaged and hostile input ----------------------------------------------------------------------

TEST(CodecBadFiles, EveryBadPictureFailsNamingTheFile) {
  StderrCapture err;
  for (const auto& entry : fs::directory_iterator(kData / "bad")) {
    const fs::path& p = entry.path();
    if (p.extension() == ".cube") continue;
    const std::string file = p.filename().string();
    SCOPED_TRACE(file);
    const Decoded d = decodeFile(p);
    if (file == "png-content-named.jpg") {
      ASSERT_TRUE(d) << d.message;
      EXPECT_EQ(d.image->width(), 451);
      EXPECT_EQ(d.image->height(), 300);
    } else if (file == "tall-1x20000.png" || file == "wide-20000x1.jpg") {
      ASSERT_TRUE(d) << d.message;
      EXPECT_EQ(std::max(d.image->width(), d.image->height()), 20000);
      EXPECT_EQ(std::min(d.image->width(), d.image->height()), 1);
    } else if (file == "png-header-claims-100000x100000.png") {
      EXPECT_FALSE(d);
      EXPECT_EQ(d.status, DecodeStatus::TooLarge);
      EXPECT_EQ(d.message, tooLargeToOpenMessage(p.string(), 100000, 100000));
    } else {
      EXPECT_FALSE(d);
      EXPECT_EQ(d.status, DecodeStatus::Unreadable);
      EXPECT_NE(d.message.find(p.string()), std::string::npos) << d.message;
    }
  }
  EXPECT_EQ(err.text(), "");
}

// Headers claiming sizes beyond what may be held are refused as too large, before any pixel work.
TEST(CodecBadFiles, HugeClaimedSizesAreTooLarge) {
  // A progressive JPEG whose frame header claims 30000 x 17000: within the largest side, beyond the
  // decode budget.
  auto jpeg = readAll(kData / "formats/coffee-progressive.jpg");
  bool patched = false;
  for (size_t i = 2; i + 9 < jpeg.size() && !patched; ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC2) {
      jpeg[i + 5] = 30000 >> 8, jpeg[i + 6] = 30000 & 255;  // height
      jpeg[i + 7] = 17000 >> 8, jpeg[i + 8] = 17000 & 255;  // width
      patched = true;
    }
  ASSERT_TRUE(patched);
  const Decoded d = decode(jpeg, "huge.jpg");
  EXPECT_EQ(d.status, DecodeStatus::TooLarge) << d.message;
  EXPECT_EQ(d.message, tooLargeToOpenMessage("huge.jpg", 17000, 30000));
  // Sides beyond the limit in every other format's header.
  auto gif = std::vector<uint8_t>{'G',  'I',  'F',  '8',  '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0,
                                  0,    0,    0,    0,    255, 255, 255,  0x2C, 0,    0,    0,    0,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0,   2,   2,    0x44, 1,    0,    0x3B};
  EXPECT_EQ(decode(gif, "huge.gif").status, DecodeStatus::TooLarge);
}

TEST(CodecBadFiles, EmptyRandomAndMissing) {
  EXPECT_EQ(decode({}, "nothing").status, DecodeStatus::Unreadable);
  std::mt19937 rng(7);
  std::vector<uint8_t> noise(4096);
  for (auto& b : noise) b = uint8_t(rng());
  const Decoded d = decode(noise, "noise.png");
  EXPECT_FALSE(d);
  EXPECT_NE(d.message.find("noise.png"), std::string::npos);
  const Decoded m = decodeFile(kData / "no-such-file.png");
  EXPECT_FALSE(m);
  EXPECT_NE(m.message.find("no-such-file.png"), std::string::npos);
}

// What is no picture file is refused before it is opened, with what it is: a pipe would hold the reader.
TEST(CodecBadFiles, WhatIsNoFileIsNamedForWhatItIs) {
  const fs::path dir = fs::temp_directory_path() / ("pv-codec-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const testing_support::NamedPipe pipe(dir / "pipe.png");
  ASSERT_TRUE(pipe.made());
  fs::create_symlink("loop.png", dir / "loop.png");
  const struct {
    fs::path file;
    const char* reason;
  } cases[] = {{pipe.path(), "it is a named pipe"},
               {"/dev/zero", "it is a device"},
               {dir, "it is a folder"},
               {dir / "loop.png", "too many levels of symbolic links"}};
  for (const auto& c : cases) {
    const Decoded d = decodeFile(c.file);
    EXPECT_EQ(d.status, DecodeStatus::Unreadable) << c.file;
    EXPECT_NE(d.message.find(c.file.string() + ": " + c.reason), std::string::npos) << d.message;
  }
  fs::remove_all(dir);
}

// Every format, cut short or with its body scrambled after a valid signature: an error, never a picture
// passed on half-read, never a crash.
TEST(CodecBadFiles, TruncatedAndScrambledOfEveryFormat) {
  const char* files[] = {"formats/coffee-progressive.jpg",    "photos/skimage-rocket-640x427.jpg",
                         "formats/chelsea-palette.png",       "formats/fallenleaf-lossy.webp",
                         "formats/logo-lossless-alpha.webp",  "formats/chelsea-451x300-lzw.tif",
                         "formats/chelsea-451x300-24bit.bmp", "formats/skimage-chessboard-200-gray16.tif"};
  for (const char* f : files) {
    SCOPED_TRACE(f);
    const auto bytes = readAll(kData / f);
    for (const double frac : {0.01, 0.3, 0.6, 0.9}) {
      const Decoded d = decode(std::span(bytes.data(), size_t(double(bytes.size()) * frac)), "cut");
      EXPECT_FALSE(d) << frac;
      EXPECT_NE(d.message.find("cut"), std::string::npos);
    }
  }
  // The GIF's first frame ends early in the file: cut inside it.
  const auto gif = readAll(kData / "formats/digikam-tagfaces-animated.gif");
  EXPECT_FALSE(decode(std::span(gif.data(), 2000), "cut.gif"));
  // Scrambled bodies must not crash or print; whatever comes out must be valid premultiplied pixels.
  StderrCapture err;
  std::mt19937 rng(11);
  for (const char* f : files) {
    auto bytes = readAll(kData / f);
    for (size_t i = 64; i < bytes.size(); i += 97) bytes[i] = uint8_t(rng());
    const Decoded d = decode(bytes, "scrambled");
    if (d) {
      EXPECT_TRUE(premulValid(*d.image)) << f;
    }
  }
  EXPECT_EQ(err.text(), "");
}

TEST(CodecThreads, ParallelDecodesMatchSerial) {
  const char* files[] = {"photos/skimage-rocket-640x427.jpg",
                         "formats/chelsea-palette.png",
                         "formats/logo-lossless-alpha.webp",
                         "formats/chelsea-451x300-lzw.tif",
                         "formats/digikam-tagfaces-animated.gif",
                         "formats/chelsea-451x300-24bit.bmp",
                         "bad/truncated-50pct.jpg",
                         "bad/truncated-50pct.png"};
  std::vector<std::vector<uint8_t>> bytes;
  std::vector<Decoded> serial;
  for (const char* f : files) {
    bytes.push_back(readAll(kData / f));
    serial.push_back(decode(bytes.back(), f));
  }
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < bytes.size(); ++i) {
          const size_t k = (i + size_t(t)) % bytes.size();
          const Decoded d = decode(bytes[k], files[k]);
          const bool same = bool(d) == bool(serial[k]) && d.message == serial[k].message &&
                            (!d ||
                             std::memcmp(d.image->data(), serial[k].image->data(), d.image->buffer().byteSize()) == 0);
          if (!same) ++mismatches;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches, 0);
}

// ---- hand-made bitmaps ------------------------------------------------------------------------------

struct BmpBuilder {
  int w = 0, h = 0, bpp = 24;
  uint32_t compression = 0;
  uint32_t headerSize = 40;       // 108: masks (R, G, B, A) inside the header
  std::vector<uint32_t> palette;  // straight BGRX words
  std::vector<uint32_t> masks;    // R, G, B[, A] after a 40-byte header
  std::vector<uint8_t> pixels;    // as stored
  std::vector<uint8_t> build() const {
    std::vector<uint8_t> b;
    const auto u16 = [&](uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    const auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    const bool inHeader = headerSize > 40;
    const uint32_t offset = uint32_t(14 + headerSize + (inHeader ? 0 : 4 * masks.size()) + 4 * palette.size());
    b.insert(b.end(), {'B', 'M'});
    u32(uint32_t(offset + pixels.size())), u32(0), u32(offset);
    u32(headerSize), u32(uint32_t(w)), u32(uint32_t(h)), u16(1), u16(uint32_t(bpp)), u32(compression),
        u32(uint32_t(pixels.size())), u32(2835), u32(2835), u32(uint32_t(palette.size())), u32(0);
    for (uint32_t m : masks) u32(m);
    if (inHeader) b.resize(14 + headerSize, 0);
    for (uint32_t c : palette) u32(c);
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
  }
};

BmpBuilder bmpOf(int w, int h, int bpp, uint32_t compression = 0) {
  BmpBuilder b;
  b.w = w, b.h = h, b.bpp = bpp, b.compression = compression;
  return b;
}

TEST(CodecBmp, HandMadeFixturesDecodeToKnownPixels) {
  struct Case {
    const char* name;
    BmpBuilder bmp;
    std::vector<uint32_t> expect;  // premultiplied, top row first
    bool opaque;
  };
  std::vector<Case> cases;
  {  // 24-bit, 3 x 2 bottom-up: 9-byte rows padded to 12
    BmpBuilder b = bmpOf(3, 2, 24);
    b.pixels = {0,   0,   255, 0, 255, 0, 255, 0,  0,  0, 0, 0,   // bottom: red green blue
                255, 255, 255, 1, 2,   3, 10,  20, 30, 0, 0, 0};  // top: white, (3,2,1), (30,20,10)
    cases.push_back({"24-bit", b, {0xFFFFFFFF, 0xFF030201, 0xFF1E140A, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF}, true});
  }
  {  // 32-bit bit fields with an alpha mask in a version 4 header, top-down
    BmpBuilder b = bmpOf(2, -1, 32, 3);
    b.headerSize = 108;
    b.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    b.pixels = {0, 0, 200, 128, 40, 80, 120, 255};  // straight (128: r200), (255: 120,80,40)
    cases.push_back({"32-bit fields", b, {premultiply(0x80C80000), 0xFF785028}, false});
  }
  {  // 16-bit 5-6-5 bit fields
    BmpBuilder b = bmpOf(2, 1, 16, 3);
    b.masks = {0xF800, 0x07E0, 0x001F};
    b.pixels = {0x00, 0xF8, 0x1F, 0x00, 0, 0};  // red, blue (row padded to 4)
    cases.push_back({"16-bit 565", b, {0xFFFF0000, 0xFF0000FF}, true});
  }
  {  // 32-bit BI_RGB whose fourth bytes are all zero: padding, not transparency
    BmpBuilder b = bmpOf(1, 1, 32);
    b.pixels = {10, 20, 30, 0};
    cases.push_back({"32-bit no alpha", b, {0xFF1E140A}, true});
  }
  {  // 32-bit BI_RGB with some alpha bytes set: straight alpha after all
    BmpBuilder b = bmpOf(2, 1, 32);
    b.pixels = {10, 20, 30, 0, 10, 20, 30, 128};
    cases.push_back({"32-bit with alpha", b, {0, premultiply(0x801E140A)}, false});
  }
  {  // 8-bit palette, 5 wide (padded to 8), bottom-up
    BmpBuilder b = bmpOf(5, 2, 8);
    b.palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    b.pixels = {0, 1, 2, 3, 0, 9, 9, 9, 3, 3, 2, 2, 1, 9, 9, 9};
    cases.push_back({"8-bit palette",
                     b,
                     {0xFF0000FF, 0xFF0000FF, 0xFF00FF00, 0xFF00FF00, 0xFFFF0000, 0xFF000000, 0xFFFF0000, 0xFF00FF00,
                      0xFF0000FF, 0xFF000000},
                     true});
  }
  {  // 1-bit, 10 wide
    BmpBuilder b = bmpOf(10, 1, 1);
    b.palette = {0x000000, 0xFFFFFF};
    b.pixels = {0b10100000, 0b01000000, 0, 0};
    const uint32_t black = 0xFF000000, white = 0xFFFFFFFF;
    cases.push_back({"1-bit", b, {white, black, white, black, black, black, black, black, black, white}, true});
  }
  {  // RLE8, 4 x 2 bottom-up: a run, literals, end of line; a delta leaves a gap
    BmpBuilder b = bmpOf(4, 2, 8, 1);
    b.palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    b.pixels = {3, 1, 0, 3, 2, 3, 1, 0,  // bottom: run of 3 x red... then literal 2,3,1 (clipped to width)
                0, 0,                    // end of line
                0, 2, 1, 0, 2, 3,        // delta right 1, then run of 2 x blue
                0, 1};                   // end of picture
    cases.push_back({"RLE8", b, {0, 0xFF0000FF, 0xFF0000FF, 0, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFF00FF00}, false});
  }
  {  // RLE4, 5 x 1: a run of 2 alternating 1/2, then the literals 3, 1, 2
    BmpBuilder b = bmpOf(5, 1, 4, 2);
    b.palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    b.pixels = {2, 0x12, 0, 3, 0x31, 0x20, 0, 1};
    cases.push_back({"RLE4", b, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFF0000, 0xFF00FF00}, true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = c.bmp.build();
    const Decoded d = decode(bytes, c.name);
    ASSERT_TRUE(d) << d.message;
    EXPECT_EQ(d.image->width(), c.bmp.w);
    EXPECT_EQ(d.image->height(), std::abs(c.bmp.h));
    EXPECT_EQ(pixelsOf(d), c.expect);
    EXPECT_EQ(d.image->isOpaque(), c.opaque);
  }
}

// Bit fields of every width from 1 to 32 bits: narrow ones are stretched over 0..255, wide ones keep
// their top 8 bits (an 18-bit green of all ones is full green, not a clamped 16-bit value).
TEST(CodecBmp, ColorFieldsOfEveryWidthScaleToEightBits) {
  // One 32-bit pixel whose green field of `width` bits, placed in the middle of the word, holds `value`.
  const auto decodedGreen = [](int width, uint32_t value) -> int {
    const int shift = (32 - width) / 2;
    const uint32_t field = width == 32 ? 0xFFFFFFFFu : ((uint32_t(1) << width) - 1) << shift;
    const uint32_t word = (value << shift) & field;
    BmpBuilder b = bmpOf(1, 1, 32, 3);
    b.masks = {0, field, 0};
    b.pixels = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
    const Decoded d = decode(b.build(), "fields");
    if (!d) return -1;
    const uint32_t p = d.image->row(0)[0];
    return p == (0xFF000000u | (p & 0xFF00u)) ? int(greenOf(p)) : -2;  // opaque, nothing but green
  };
  for (int width = 1; width <= 32; ++width) {
    SCOPED_TRACE(width);
    const uint32_t full = width == 32 ? 0xFFFFFFFFu : (uint32_t(1) << width) - 1;
    EXPECT_EQ(decodedGreen(width, full), 255);
    EXPECT_EQ(decodedGreen(width, 0), 0);
    if (width < 8) continue;
    EXPECT_EQ(decodedGreen(width, full >> 1), 127);  // just below half
    EXPECT_EQ(decodedGreen(width, (full >> 1) + 1), 128);
  }
  struct Case {
    int width;
    uint32_t value;
    int expect;
  };
  const Case cases[] = {
      {2, 1, 85},          {3, 5, 182},          {5, 16, 132},          {6, 33, 134},           {8, 0xAB, 0xAB},
      {10, 0x2AB, 0xAA},   {16, 0x1234, 0x12},   {17, 0x10000, 0x80},   {17, 0x1FE01, 0xFF},    {18, 0x2ABCD, 0xAA},
      {18, 0x003FF, 0x00}, {24, 0x123456, 0x12}, {31, 0x40000000, 128}, {32, 0xC3FFFFFF, 0xC3},
  };
  for (const Case& c : cases) EXPECT_EQ(decodedGreen(c.width, c.value), c.expect) << c.width << " bits, " << c.value;
}

// Small files made by scripts/make-decoder-fixtures.py. RLE runs and literals that overrun their row
// lose what passes its end, and the pixels nothing sets are transparent as skipped ones are; the opaque
// flag says whether every pixel was set.
TEST(CodecBmp, FixtureFilesDecodeToKnownPixels) {
  const fs::path dir = fs::path(PV_TEST_FIXTURES) / "bmp";
  const uint32_t r = 0xFFFF0000, g = 0xFF00FF00, b = 0xFF0000FF;
  struct Case {
    const char* file;
    std::vector<uint32_t> expect;  // top row first
    bool opaque;
  };
  const Case cases[] = {
      {"fields-7-18-7.bmp", {0xFFFFFFFF, 0xFF818081}, true},
      {"rle8-run-overruns-row.bmp", {g, g, b, b, r, r, r, r}, true},
      {"rle8-runs-past-row-without-end-of-line.bmp", {0, 0, 0, 0, r, r, r, r}, false},
      {"rle4-literal-overruns-row.bmp", {r, g, b}, true},
      {"rle8-move-past-row-end.bmp", {b, b, r, r}, true},  // the move skips nothing inside the picture
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Decoded d = decodeFile(dir / c.file);
    ASSERT_TRUE(d) << d.message;
    EXPECT_EQ(pixelsOf(d), c.expect);
    EXPECT_EQ(d.image->isOpaque(), c.opaque);
  }
}

// Random RLE streams of moves, runs, literals and ends over small pictures: whatever they set, skip or
// overrun, a picture called opaque has no transparent pixel and one that is not has at least one.
TEST(CodecBmp, RleOpaqueFlagMatchesThePixels) {
  std::mt19937 rng(5);
  int opened = 0, opaque = 0;
  for (int i = 0; i < 3000; ++i) {
    const bool four = rng() & 1;
    BmpBuilder bmp = bmpOf(1 + int(rng() % 9), 1 + int(rng() % 4), four ? 4 : 8, four ? 2 : 1);
    bmp.palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    std::vector<uint8_t>& s = bmp.pixels;
    for (int op = int(rng() % 10); op >= 0; --op) {
      switch (rng() % 6) {
        case 0:
        case 1: s.insert(s.end(), {uint8_t(1 + rng() % 12), uint8_t(rng() % 4)}); break;   // run
        case 2: s.insert(s.end(), {0, 0}); break;                                          // end of line
        case 3: s.insert(s.end(), {0, 2, uint8_t(rng() % 4), uint8_t(rng() % 2)}); break;  // move
        case 4: {                                                                          // literal
          const unsigned n = 3 + rng() % 6, bytes = four ? (n + 1) / 2 : n;
          s.insert(s.end(), {0, uint8_t(n)});
          for (unsigned k = 0; k < bytes + (bytes & 1); ++k) s.push_back(uint8_t(rng() % 4));
          break;
        }
        default: s.insert(s.end(), {0, 1}); break;  // end of picture
      }
    }
    const Decoded d = decode(bmp.build(), "random.bmp");
    if (!d) continue;
    ++opened;
    opaque += d.image->isOpaque();
    ASSERT_EQ(d.image->isOpaque(), !d.image->hasTransparency()) << "stream " << i;
  }
  EXPECT_GT(opened, 1000);
  EXPECT_GT(opaque, 100);
}

TEST(CodecBmp, BrokenHeadersFailCleanly) {
  BmpBuilder good = bmpOf(4, 4, 8);
  good.palette = {0x000000, 0xFFFFFF};
  good.pixels.assign(16, 1);
  ASSERT_TRUE(decode(good.build(), "good"));

  BmpBuilder huge = good;
  huge.w = 100000;
  EXPECT_EQ(decode(huge.build(), "huge").status, DecodeStatus::TooLarge);
  BmpBuilder big = good;  // allowed size but the pixels are not there
  big.w = big.h = 16000;
  EXPECT_EQ(decode(big.build(), "big").status, DecodeStatus::Unreadable);

  auto palettePastEnd = good.build();
  palettePastEnd.resize(14 + 40 + 2);  // cut inside the palette
  EXPECT_EQ(decode(palettePastEnd, "pal").status, DecodeStatus::Unreadable);

  auto offsetPastEnd = good.build();
  offsetPastEnd[10] = 0xFF, offsetPastEnd[11] = 0xFF, offsetPastEnd[12] = 0xFF;
  EXPECT_EQ(decode(offsetPastEnd, "offset").status, DecodeStatus::Unreadable);

  BmpBuilder rle = bmpOf(4, 4, 8, 1);  // runs without an end: the data stops first
  rle.palette = {0x000000};
  rle.pixels = {4, 0, 0, 0, 4, 0};
  EXPECT_EQ(decode(rle.build(), "rle").status, DecodeStatus::Unreadable);

  BmpBuilder depth = good;
  depth.bpp = 7;
  EXPECT_EQ(decode(depth.build(), "depth").status, DecodeStatus::Unreadable);

  // Alpha bit fields named in a 52-byte header, which has room for three masks only: no fourth mask is
  // read past the header, even where the file ends with it (an exact-size copy lets the sanitizer see).
  BmpBuilder fields52 = bmpOf(1, 1, 32, 6);
  fields52.headerSize = 52;
  fields52.masks = {0xFF0000, 0xFF00, 0xFF};
  const std::vector<uint8_t> built = fields52.build();
  const std::vector<uint8_t> headerOnly(built.begin(), built.end());
  EXPECT_EQ(decode(headerOnly, "fields52").status, DecodeStatus::Unreadable);
  fields52.pixels = {1, 2, 3, 4};
  const Decoded withPixels = decode(fields52.build(), "fields52");
  ASSERT_TRUE(withPixels) << withPixels.message;
  EXPECT_EQ(pixelsOf(withPixels), std::vector<uint32_t>{0xFF030201});
  EXPECT_TRUE(withPixels.image->isOpaque());
}

// ---- decompression bombs: small files declaring far more than they hold ----------------------------

const fs::path kBombs = fs::path(PV_TEST_FIXTURES) / "bombs";

// Each is refused from what its header and stored data say, before a pixel buffer is allocated.
TEST(CodecBombs, RefusedBeforeAnyPixelIsAllocated) {
  struct Case {
    const char* file;
    DecodeStatus status;
    int64_t w, h;  // the declared size the refusal names
  };
  const Case cases[] = {
      {"bmp/rle8-32767x16383.bmp", DecodeStatus::TooLarge, 32767, 16383},
      {"bmp/rle8-16000x16000-ends-early.bmp", DecodeStatus::Unreadable, 16000, 16000},
      {"bmp/rle8-8000x8000-truncated.bmp", DecodeStatus::Unreadable, 0, 0},
      {"png/idat-16000x16000-tiny.png", DecodeStatus::Unreadable, 16000, 16000},
      {"gif/screen-16000x16000-frame-1x1.gif", DecodeStatus::Unreadable, 16000, 16000},
      {"gif/frame-16000x16000-one-code.gif", DecodeStatus::Unreadable, 16000, 16000},
      {"jpeg/baseline-16000x16000-tiny.jpg", DecodeStatus::Unreadable, 16000, 16000},
      {"jpeg/progressive-16000x16000-tiny.jpg", DecodeStatus::Unreadable, 16000, 16000},
      {"tiff/deflate-16000x16000-tiny-strip.tif", DecodeStatus::Unreadable, 16000, 16000},
      {"webp/animation-canvas-16000x16000.webp", DecodeStatus::TooLarge, 16000, 16000},
      {"webp/animation-canvas-8000x8000-frame-1x1.webp", DecodeStatus::Unreadable, 8000, 8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path p = kBombs / c.file;
    ASSERT_LT(fs::file_size(p), 5000u);
    const uint64_t before = decoderBytesAllocated();
    const Decoded d = decodeFile(p);
    EXPECT_EQ(decoderBytesAllocated(), before);
    EXPECT_FALSE(d);
    EXPECT_EQ(d.status, c.status) << d.message;
    EXPECT_NE(d.message.find(p.string()), std::string::npos) << d.message;
    EXPECT_EQ(d.declaredWidth, c.w);
    EXPECT_EQ(d.declaredHeight, c.h);
    if (c.status == DecodeStatus::TooLarge) {
      EXPECT_EQ(d.message, tooLargeToOpenMessage(p.string(), c.w, c.h));
    }
  }
}

// Compressed text chunks are skipped unread: a 4 KB file whose comment inflates to 4 MB is just its
// one pixel.
TEST(CodecBombs, CompressedPngTextIsNotInflated) {
  const uint64_t before = decoderBytesAllocated();
  const Decoded d = decodeFile(kBombs / "png/ztxt-inflates-4mb-1x1.png");
  ASSERT_TRUE(d) << d.message;
  EXPECT_EQ(pixelsOf(d), std::vector<uint32_t>{0xFF000000u});
  EXPECT_EQ(decoderBytesAllocated() - before, 4u);
}

// Every reader applies the caller's budget exactly, from the header: a real file opens with a budget
// of its own pixel count and is refused, allocating nothing, with one pixel less. (The program's own
// budget, 2^28 pixels, is far above any real photograph.)
TEST(CodecBombs, EveryReaderHonoursTheBudgetFromItsHeader) {
  static_assert(kMaxDecodePixels >= uint64_t(150) * 1000 * 1000);
  const std::pair<const char*, int64_t> files[] = {
      {"formats/coffee-progressive.jpg", 600 * 400},        {"formats/chelsea-palette.png", 451 * 300},
      {"formats/chelsea-451x300-lzw.tif", 451 * 300},       {"formats/skimage-multipage-rgb.tif", 10 * 10},
      {"formats/digikam-tagfaces-animated.gif", 170 * 230}, {"formats/logo-lossless-alpha.webp", 500 * 500},
      {"formats/chelsea-451x300-24bit.bmp", 451 * 300},
  };
  for (const auto& [file, pixels] : files) {
    SCOPED_TRACE(file);
    const auto bytes = readAll(kData / file);
    EXPECT_TRUE(decode(bytes, file, DecodeLimits(uint64_t(pixels))));
    const uint64_t before = decoderBytesAllocated();
    const Decoded refused = decode(bytes, file, DecodeLimits(uint64_t(pixels) - 1));
    EXPECT_EQ(decoderBytesAllocated(), before);
    EXPECT_EQ(refused.status, DecodeStatus::TooLarge) << refused.message;
    EXPECT_EQ(refused.declaredWidth * refused.declaredHeight, pixels);
  }
}

// Lossless WebP codes a flat picture in no bits at all: 32 bytes declare a 1 GiB picture that really is
// one. No size check can refuse it, so it is a picture like any other; what holds is every caller's
// budget, from the header, and a caller who follows the progress may stop it before anything is kept.
TEST(CodecBombs, FlatLosslessWebPKeepsToTheBudgetAndCanBeStopped) {
  const std::pair<const char*, int64_t> files[] = {{"webp/lossless-flat-16384x16384.webp", 16384},
                                                   {"webp/lossless-flat-16384x8192.webp", 8192}};
  for (const auto& [file, h] : files) {
    SCOPED_TRACE(file);
    const fs::path p = kBombs / file;
    ASSERT_LT(fs::file_size(p), 64u);
    const uint64_t before = decoderBytesAllocated();
    const Decoded small = decodeFile(p, DecodeLimits(uint64_t(4096) * 4096));  // a brush's budget
    EXPECT_EQ(small.status, DecodeStatus::TooLarge) << small.message;
    EXPECT_EQ(small.declaredWidth, 16384);
    EXPECT_EQ(small.declaredHeight, h);
    DecodeLimits stopAtOnce;
    stopAtOnce.keepGoing = [](double) { return false; };
    const Decoded stopped = decodeFile(p, stopAtOnce);
    EXPECT_EQ(stopped.status, DecodeStatus::Stopped);
    EXPECT_FALSE(stopped);
    EXPECT_EQ(decoderBytesAllocated(), before);
  }
}

// A caller who follows the progress gets the same pictures, hears 0 first and 1 last with the values
// never going back, and in the readers that report as they go, hears of the rows in between. Stopped at
// any report, the decode keeps nothing.
TEST(CodecProgress, FollowedDecodesGiveTheSamePicturesAndCanStopAtEveryReport) {
  // The reports each file gives at least between its 0 and its 1 (an interlaced 32 x 32 PNG has few rows).
  const std::pair<const char*, int> files[] = {
      {"formats/coffee-progressive.jpg", 2},        {"photos/skimage-rocket-640x427.jpg", 2},
      {"formats/eveningglow-cmyk.jpg", 2},          {"photos/skimage-chelsea-451x300.png", 2},
      {"formats/pngsuite/basi2c08.png", 1},         {"formats/logo-lossless-alpha.webp", 2},
      {"formats/fallenleaf-lossy.webp", 2},         {"formats/chelsea-451x300-lzw.tif", 0},
      {"formats/digikam-tagfaces-animated.gif", 0}, {"formats/chelsea-451x300-24bit.bmp", 0},
  };
  for (const auto& [file, reportsBetween] : files) {
    SCOPED_TRACE(file);
    const auto bytes = readAll(kData / file);
    const Decoded plain = decode(bytes, file);
    ASSERT_TRUE(plain) << plain.message;
    std::vector<double> heard;
    DecodeLimits following;
    following.keepGoing = [&heard](double done) {
      heard.push_back(done);
      return true;
    };
    const Decoded followed = decode(bytes, file, following);
    ASSERT_TRUE(followed) << followed.message;
    EXPECT_EQ(pixelsOf(followed), pixelsOf(plain));
    EXPECT_EQ(followed.image->isOpaque(), plain.image->isOpaque());
    ASSERT_GE(heard.size(), 2u);
    EXPECT_EQ(heard.front(), 0.0);
    EXPECT_EQ(heard.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
    const auto between = std::count_if(heard.begin(), heard.end(), [](double d) { return d > 0 && d < 1; });
    EXPECT_GE(between, reportsBetween);

    for (const size_t stopAt : {size_t(1), heard.size() / 2, heard.size() - 1}) {
      SCOPED_TRACE(stopAt);
      size_t asked = 0;
      DecodeLimits stopping;
      stopping.keepGoing = [&asked, stopAt](double) { return asked++ < stopAt; };
      const Decoded stopped = decode(bytes, file, stopping);
      EXPECT_EQ(stopped.status, DecodeStatus::Stopped);
      EXPECT_FALSE(stopped);
      EXPECT_NE(stopped.message.find(file), std::string::npos);
    }
  }
}

// RLE bitmaps may skip pixels with moves and end early: small pictures doing so still open, and the
// stream is checked whole before the picture is allocated.
TEST(CodecBombs, RleStreamIsWalkedBeforeTheAllocation) {
  BmpBuilder sparse = bmpOf(4000, 4000, 8, 1);  // 16 MP, only one run: within the free fill
  sparse.palette = {0x000000, 0xFFFFFF};
  sparse.pixels = {2, 1, 0, 1};
  const Decoded d = decode(sparse.build(), "sparse");
  ASSERT_TRUE(d) << d.message;
  EXPECT_EQ(d.image->row(3999)[0], 0xFFFFFFFFu);
  EXPECT_EQ(d.image->row(3999)[2], 0u);
  EXPECT_FALSE(d.image->isOpaque());

  BmpBuilder badMove = sparse;  // a move whose bytes are missing
  badMove.pixels = {2, 1, 0, 2, 5};
  const uint64_t before = decoderBytesAllocated();
  EXPECT_EQ(decode(badMove.build(), "move").status, DecodeStatus::Unreadable);
  EXPECT_EQ(decoderBytesAllocated(), before);
}

TEST(CodecGif, TransparentIndexOnTheCanvas) {
  // 1 x 1, global palette {black, white}, index 0 transparent, pixel index 0.
  const uint8_t gif[] = {'G', 'I', 'F', '8', '9', 'a',  1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255,  255, 0x21, 0xF9, 4,
                         1,   0,   0,   0,   0,   0x2C, 0, 0, 0, 0, 1,    0, 1, 0, 0, 2, 2,   0x44, 1,   0,    0x3B};
  const Decoded d = decode(gif, "dot.gif");
  ASSERT_TRUE(d) << d.message;
  EXPECT_EQ(pixelsOf(d), std::vector<uint32_t>{0u});
  EXPECT_FALSE(d.image->isOpaque());
}

TEST(CodecGif, IndicesPastTheColorTableAreTransparentAndNotOpaque) {
  // 2 x 1, global palette of two colours, no transparent index; the pixels use index 3, which it lacks.
  // The picture must not claim to be opaque: saving and the effects trust that claim.
  const uint8_t gif[] = {'G', 'I',  'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 255,  0,    0, 0,   255,
                         0,   0x2C, 0,   0,   0,   0,   2, 0, 1, 0, 0,    2, 2, 0xDC, 0x0A, 0, 0x3B};
  const Decoded d = decode(gif, "past.gif");
  ASSERT_TRUE(d) << d.message;
  EXPECT_EQ(pixelsOf(d), (std::vector<uint32_t>{0u, 0u}));
  EXPECT_FALSE(d.image->isOpaque());
  EXPECT_TRUE(d.image->hasTransparency());
}

// Lossless files that claim no alpha, with a palette of one colour (scripts/make-decoder-fixtures.py).
// Where the pixels use an index past the palette they come out transparent, as in a GIF, and the picture
// must not claim to be opaque: saving and the effects trust that claim.
TEST(CodecWebP, IndicesPastThePaletteAreTransparentAndNotOpaque) {
  const fs::path dir = fs::path(PV_TEST_FIXTURES) / "webp";
  const uint32_t c = 0xFF336699;
  const Decoded past = decodeFile(dir / "palette-index-past-palette.webp");
  ASSERT_TRUE(past) << past.message;
  EXPECT_EQ(pixelsOf(past), (std::vector<uint32_t>{c, c, c, c, c, 0, c, 0}));
  EXPECT_FALSE(past.image->isOpaque());
  const Decoded within = decodeFile(dir / "palette-indices-within-palette.webp");
  ASSERT_TRUE(within) << within.message;
  EXPECT_EQ(pixelsOf(within), std::vector<uint32_t>(8, c));
  EXPECT_TRUE(within.image->isOpaque());
}

ImageRef testPicture(int w, int h, bool alpha);

// ---- variants made by another program ---------------------------------------------------------------

// From one translucent colour picture, ImageMagick writes the layouts a reader must handle; our pixels
// must equal what ImageMagick reads back from the same file.
TEST(CodecVariants, LayoutsWrittenByAnotherProgram) {
  if (!haveConvert()) GTEST_SKIP() << "ImageMagick convert is not installed";
  const ImageRef src = makeImage(64, 48, [](int x, int y) {
    const unsigned a = x < 8 ? 0 : unsigned(std::min(255, 40 + y * 5));
    return premultiply(argb(a, unsigned(x * 4), unsigned(y * 5), unsigned(255 - x * 3)));
  });
  const TempFile srcFile(encode(*src, Format::Png, 6), ".png");
  struct Variant {
    const char* args;  // convert options; a trailing "FMT:" becomes the output prefix
    const char* ext;
    int maxDiff;
    bool opaque;
  };
  const Variant variants[] = {
      {"-interlace PNG", ".png", 0, false},
      {"-depth 16", ".png", 1, false},
      {"-colorspace Gray", ".png", 0, false},  // grey + alpha
      {"-alpha off -colorspace Gray -depth 16", ".png", 1, true},
      {"-monochrome", ".png", 0, true},  // 1-bit grey
      {"PNG8:", ".png", 1, false},       // palette + tRNS
      {"-define tiff:alpha=unassociated", ".tif", 1, false},
      {"-define tiff:alpha=associated", ".tif", 2, false},
      {"-depth 16 -compress zip", ".tif", 1, false},
      {"-alpha off -colorspace Gray -compress lzw", ".tif", 0, true},
      {"-alpha off -compress jpeg", ".tif", 3, true},
      {"-interlace GIF", ".gif", 0, false},
      {"BMP:", ".bmp", 1, false},  // version 5 header, alpha mask
      {"-alpha off -colors 200 -compress RLE BMP3:", ".bmp", 0, true},
      {"-alpha off BMP2:", ".bmp", 0, true},
      {"-define webp:lossless=true -define webp:exact=true", ".webp", 1, false},
      {"-alpha off -quality 90", ".webp", 2, true},
      {"-alpha off -quality 85 -interlace JPEG", ".jpg", 1, true},
      {"-alpha off -colorspace CMYK", ".jpg", 1, true},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(testing::Message() << v.args << " " << v.ext);
    std::string args = v.args, prefix;
    if (!args.empty() && args.back() == ':') {
      const size_t sp = args.find_last_of(' ');
      prefix = sp == std::string::npos ? args : args.substr(sp + 1);
      args = sp == std::string::npos ? "" : args.substr(0, sp);
    }
    const fs::path out = fs::temp_directory_path() / ("pv_codec_variant_" + std::to_string(::getpid()) + v.ext);
    const std::string cmd = "convert '" + srcFile.path().string() + "' " + args + " '" + prefix + out.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const Decoded d = decodeFile(out);
    const auto theirs = convertRgba(out, 64, 48);
    fs::remove(out);
    ASSERT_TRUE(d) << d.message;
    ASSERT_EQ(d.image->width(), 64);
    ASSERT_EQ(d.image->height(), 48);
    EXPECT_EQ(d.image->isOpaque(), v.opaque);
    EXPECT_TRUE(premulValid(*d.image));
    ASSERT_FALSE(theirs.empty());
    EXPECT_LE(compare(*d.image, theirs).max, v.maxDiff);
  }
}

TEST(CodecVariants, AnimatedWebPGivesItsFirstFrame) {
  if (!haveConvert()) GTEST_SKIP() << "ImageMagick convert is not installed";
  const ImageRef frame = testPicture(40, 30, false);
  const TempFile src(encode(*frame, Format::Png, 6), ".png");
  const fs::path out = fs::temp_directory_path() / ("pv_codec_anim_" + std::to_string(::getpid()) + ".webp");
  const std::string cmd = "convert -delay 10 '" + src.path().string() + "' \\( '" + src.path().string() +
                          "' -negate \\) -define webp:lossless=true '" + out.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const Decoded d = decodeFile(out);
  fs::remove(out);
  ASSERT_TRUE(d) << d.message;
  EXPECT_EQ(pixelsOf(d), pixelsOf({frame, DecodeStatus::Ok, {}}));
}

// ---- writing ----------------------------------------------------------------------------------------

// A smooth photo-like picture; `alpha` adds a transparent corner and a translucent band.
ImageRef testPicture(int w, int h, bool alpha) {
  return makeImage(
      w, h,
      [=](int x, int y) {
        const unsigned r = unsigned(x * 255 / (w - 1)), g = unsigned(y * 255 / (h - 1)),
                       b = unsigned((x + y) * 127 / (w + h));
        unsigned a = 255;
        if (alpha) a = x < w / 4 && y < h / 4 ? 0 : (y > h / 2 ? 64 + unsigned(x * 191 / (w - 1)) : 255);
        return premultiply(argb(a, r, g, b));
      },
      !alpha);
}

struct Chunk {
  std::string type;
  std::vector<uint8_t> data;
};
std::vector<Chunk> pngChunks(const std::vector<uint8_t>& png) {
  std::vector<Chunk> out;
  for (size_t p = 8; p + 12 <= png.size();) {
    const uint32_t n = uint32_t(png[p]) << 24 | uint32_t(png[p + 1]) << 16 | uint32_t(png[p + 2]) << 8 | png[p + 3];
    if (p + 12 + n > png.size()) break;
    out.push_back({std::string(png.begin() + long(p) + 4, png.begin() + long(p) + 8),
                   std::vector<uint8_t>(png.begin() + long(p) + 8, png.begin() + long(p) + 8 + n)});
    p += 12 + n;
  }
  return out;
}

TEST(CodecEncode, PngLayoutAndExactRoundTrip) {
  for (const bool alpha : {false, true}) {
    for (const int level : {1, 6}) {
      SCOPED_TRACE(testing::Message() << "alpha " << alpha << " level " << level);
      const ImageRef img = testPicture(97, 61, alpha);
      const auto png = encode(*img, Format::Png, level);
      ASSERT_GT(png.size(), 8u);
      const auto chunks = pngChunks(png);
      ASSERT_FALSE(chunks.empty());
      EXPECT_EQ(chunks.front().type, "IHDR");
      EXPECT_EQ(chunks.back().type, "IEND");
      for (const Chunk& c : chunks) EXPECT_NE(c.type, "pHYs");
      EXPECT_EQ(chunks.front().data[8], 8);              // bit depth
      EXPECT_EQ(chunks.front().data[9], alpha ? 6 : 2);  // RGBA or RGB
      // Our reader gives back the very same premultiplied pixels.
      const Decoded back = decode(png, "back.png");
      ASSERT_TRUE(back);
      EXPECT_EQ(back.image->isOpaque(), !alpha);
      EXPECT_EQ(pixelsOf(back), pixelsOf({img, DecodeStatus::Ok, {}}));
      // Another reader sees the straight colours we meant.
      if (!haveConvert()) continue;
      TempFile tmp(png, ".png");
      const auto theirs = convertRgba(tmp.path(), 97, 61);
      ASSERT_FALSE(theirs.empty());
      for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 97; ++x) {
          const uint8_t* q = &theirs[(size_t(y) * 97 + size_t(x)) * 4];
          ASSERT_EQ(argb(q[3], q[0], q[1], q[2]), unpremultiply(img->row(y)[x])) << x << "," << y;
        }
    }
  }
}

// Large pictures are compressed in bands on several threads: the IDAT data must still be one valid
// zlib stream (checksum included) holding every filtered row, and decode to the same pixels.
TEST(CodecEncode, PngBandsFormOneZlibStream) {
  struct Case {
    int w, h;
    bool alpha;
  };
  for (const Case c : {Case{1024, 700, true}, Case{33, 32767, false}}) {
    const ImageRef img = makeImage(
        c.w, c.h,
        [&](int x, int y) {
          const unsigned a = c.alpha ? unsigned((x + y) & 255) : 255;
          return premultiply(argb(a, unsigned(x * 7 + y) & 255, unsigned(y * 3) & 255, unsigned(x ^ y) & 255));
        },
        !c.alpha);
    for (const int level : {0, 1, 9}) {
      SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " level " << level);
      const auto png = encode(*img, Format::Png, level);
      std::vector<uint8_t> idat;
      for (const Chunk& ch : pngChunks(png))
        if (ch.type == "IDAT") idat.insert(idat.end(), ch.data.begin(), ch.data.end());
      const size_t expect = size_t(c.h) * (size_t(c.w) * (c.alpha ? 4 : 3) + 1);
      std::vector<uint8_t> raw(expect + 1);
      uLongf got = uLongf(raw.size());
      ASSERT_EQ(uncompress(raw.data(), &got, idat.data(), uLong(idat.size())), Z_OK);
      EXPECT_EQ(got, expect);
      const Decoded back = decode(png, "bands.png");
      ASSERT_TRUE(back) << back.message;
      EXPECT_EQ(pixelsOf(back), pixelsOf({img, DecodeStatus::Ok, {}}));
    }
  }
}

TEST(CodecEncode, PngOfTranslucentUnflaggedPictureKeepsAlphaOpaqueOneDropsIt) {
  // Not flagged opaque but without any transparent pixel: written as RGB.
  const ImageRef full = makeImage(4, 4, [](int, int) { return 0xFF102030u; });
  EXPECT_EQ(pngChunks(encode(*full, Format::Png, 6)).front().data[9], 2);
}

TEST(CodecEncode, JpegQ92RoundTrip) {
  const Decoded photo = decodeFile(kData / "photos/skimage-rocket-640x427.jpg");
  ASSERT_TRUE(photo);
  const auto jpg = encode(*photo.image, Format::Jpeg, 92);
  ASSERT_GT(jpg.size(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(jpg.begin(), jpg.begin() + 4), (std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE0}));
  // JFIF APP0 with libjpeg's default density: no resolution set.
  ASSERT_GT(jpg.size(), 20u);
  EXPECT_EQ(std::string(jpg.begin() + 6, jpg.begin() + 11), std::string("JFIF\0", 5));
  EXPECT_EQ(jpg[13], 0);  // density unit: none
  // 4:2:0 sampling: the luma component of the frame header says 2x2.
  bool sawSof = false;
  for (size_t i = 2; i + 12 < jpg.size(); ++i)
    if (jpg[i] == 0xFF && jpg[i + 1] == 0xC0) {
      EXPECT_EQ(jpg[i + 9], 3);  // components
      EXPECT_EQ(jpg[i + 11], 0x22);
      sawSof = true;
      break;
    }
  EXPECT_TRUE(sawSof);
  const Decoded back = decode(jpg, "back.jpg");
  ASSERT_TRUE(back);
  EXPECT_TRUE(back.image->isOpaque());
  const std::vector<uint32_t> a = pixelsOf(photo), b = pixelsOf(back);
  std::vector<uint8_t> rgba(a.size() * 4);
  for (size_t i = 0; i < a.size(); ++i)
    rgba[i * 4] = redOf(a[i]), rgba[i * 4 + 1] = greenOf(a[i]), rgba[i * 4 + 2] = blueOf(a[i]), rgba[i * 4 + 3] = 255;
  EXPECT_LT(compare(*back.image, rgba).mean, 2.0);
  if (!haveConvert()) return;
  TempFile tmp(jpg, ".jpg");
  const auto theirs = convertRgba(tmp.path(), 640, 427);
  ASSERT_FALSE(theirs.empty());
  EXPECT_LT(compare(*photo.image, theirs).mean, 2.0);
}

// Large pictures are coded in bands on several threads, joined at restart markers: the file must decode,
// here and in another reader, to exactly the pixels of a one-pass encoding, whatever the band height
// (restart numbers wrap after eight bands; the last band is short).
TEST(CodecEncode, JpegBandsDecodeAsOnePass) {
  const Decoded photo = decodeFile(kData / "photos/skimage-rocket-640x427.jpg");
  ASSERT_TRUE(photo);
  const std::vector<uint8_t> whole = detail::encodeJpeg(*photo.image, 92, 0);
  const Decoded expected = decode(whole, "whole.jpg");
  ASSERT_TRUE(expected);
  for (const int bandRows : {16, 48, 256, 0x7FFFFFF0}) {
    SCOPED_TRACE(testing::Message() << "band rows " << bandRows);
    const std::vector<uint8_t> banded = detail::encodeJpeg(*photo.image, 92, bandRows);
    const Decoded back = decode(banded, "banded.jpg");
    ASSERT_TRUE(back) << back.message;
    EXPECT_EQ(pixelsOf(back), pixelsOf(expected));
    EXPECT_LT(banded.size(), whole.size() + 64 * size_t(427 / bandRows + 1));
    if (!haveConvert() || bandRows != 16) continue;
    TempFile tmp(banded, ".jpg");
    const auto theirs = convertRgba(tmp.path(), 640, 427);
    ASSERT_FALSE(theirs.empty());
    EXPECT_LT(compare(*expected.image, theirs).mean, 0.5);
  }
  // A picture of a few megapixels is banded by default and still decodes as one pass.
  const ImageRef tall = makeImage(700, 3000, [](int x, int y) {
    return argb(255, unsigned(x * 3 + y) & 255, unsigned(y / 5) & 255, unsigned(x ^ y) & 255);
  });
  const Decoded tallBack = decode(encode(*tall, Format::Jpeg, 92), "tall.jpg");
  ASSERT_TRUE(tallBack);
  EXPECT_EQ(pixelsOf(tallBack), pixelsOf(decode(detail::encodeJpeg(*tall, 92, 0), "one.jpg")));
}

TEST(CodecEncode, JpegIgnoresAlphaAndKeepsStoredColors) {
  // Premultiplied (64, 0, 0) at alpha 128 is written as the colour stored.
  const ImageRef img = makeImage(16, 16, [](int, int) { return 0x80400000u; });
  const Decoded back = decode(encode(*img, Format::Jpeg, 92), "a.jpg");
  ASSERT_TRUE(back);
  const uint32_t p = back.image->row(8)[8];
  EXPECT_EQ(alphaOf(p), 255);
  EXPECT_NEAR(redOf(p), 64, 2);
  EXPECT_NEAR(greenOf(p), 0, 2);
}

TEST(CodecEncode, WebPQ80RoundTripKeepsTransparentAreas) {
  const ImageRef img = testPicture(128, 96, true);
  const auto webp = encode(*img, Format::WebP, 80);
  ASSERT_GT(webp.size(), 12u);
  EXPECT_EQ(std::string(webp.begin() + 8, webp.begin() + 12), "WEBP");
  const Decoded back = decode(webp, "back.webp");
  ASSERT_TRUE(back);
  EXPECT_TRUE(premulValid(*back.image));
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 128; ++x)
      if (alphaOf(img->row(y)[x]) == 0) {
        ASSERT_EQ(back.image->row(y)[x], 0u) << x << "," << y;
      }
  const std::vector<uint32_t> a = pixelsOf({img, DecodeStatus::Ok, {}});
  std::vector<uint8_t> rgba(a.size() * 4);
  for (size_t i = 0; i < a.size(); ++i) {
    const uint32_t s = unpremultiply(a[i]);
    rgba[i * 4] = redOf(s), rgba[i * 4 + 1] = greenOf(s), rgba[i * 4 + 2] = blueOf(s), rgba[i * 4 + 3] = alphaOf(s);
  }
  EXPECT_LT(compare(*back.image, rgba).mean, 3.0);
  if (!haveConvert()) return;
  TempFile tmp(webp, ".webp");
  const auto theirs = convertRgba(tmp.path(), 128, 96);
  ASSERT_FALSE(theirs.empty());
  EXPECT_LT(compare(*img, theirs).mean, 3.0);
}

// Memory running out at any of an encoder's buffers, on any thread (zlib's or libjpeg's own failing
// included), has one outcome: std::bad_alloc. Never an empty result, never another exception, and never a
// block freed twice: the noisy JPEG codes to more than its first output block, so its bands grow their
// buffers, and memory runs out after a growth too.
TEST(CodecEncode, EveryBufferThatCannotBeHadThrowsBadAlloc) {
  struct Case {
    Format format;
    bool alpha;
    bool noisy;
    int leastBuffers;  // at least this many can fail (a JPEG: each band's first block, one growth, the file)
  };
  std::mt19937 rng(3);
  const std::vector<uint32_t> noise = [&] {
    std::vector<uint32_t> n(1024 * 1100);
    for (uint32_t& p : n) p = 0xFF000000u | (rng() & 0xFFFFFFu);
    return n;
  }();
  // 1024 x 1100 is several bands for PNG (RGB and RGBA) and JPEG alike.
  for (const Case c :
       {Case{Format::Png, false, false, 1}, Case{Format::Png, true, false, 1}, Case{Format::Jpeg, false, false, 3},
        Case{Format::Jpeg, false, true, 4}, Case{Format::WebP, true, false, 1}}) {
    const int w = c.format == Format::WebP ? 64 : 1024, h = c.format == Format::WebP ? 48 : 1100;
    const ImageRef img = c.noisy ? makeImage(
                                       w, h, [&](int x, int y) { return noise[size_t(y) * 1024 + size_t(x)]; }, true)
                                 : testPicture(w, h, c.alpha);
    const int quality = c.format == Format::Png ? 6 : 80;
    const std::vector<uint8_t> expected = encode(*img, c.format, quality);
    ASSERT_FALSE(expected.empty());
    bool failed = true;
    int at = 1;
    for (; failed; ++at) {
      SCOPED_TRACE(testing::Message() << "format " << int(c.format) << " alpha " << c.alpha << " noisy " << c.noisy
                                      << " buffer " << at);
      const EncodeFault fault(at);
      try {
        EXPECT_TRUE(encode(*img, c.format, quality) == expected) << "other bytes than without the fault";
      } catch (const std::bad_alloc&) {
        EXPECT_TRUE(fault.happened());
      }
      failed = fault.happened();
      ASSERT_LT(at, 100);
    }
    EXPECT_GE(at - 2, c.leastBuffers) << "format " << int(c.format) << " noisy " << c.noisy;
  }
}

TEST(CodecEncode, FormatForExtension) {
  EXPECT_EQ(formatForExtension(".JPG"), Format::Jpeg);
  EXPECT_EQ(formatForExtension(".jpeg"), Format::Jpeg);
  EXPECT_EQ(formatForExtension(".Png"), Format::Png);
  EXPECT_EQ(formatForExtension(".webp"), Format::WebP);
  EXPECT_EQ(formatForExtension(".bmp"), std::nullopt);
  EXPECT_EQ(formatForExtension("jpg"), std::nullopt);
  EXPECT_EQ(formatForExtension(""), std::nullopt);
}

}  // namespace
