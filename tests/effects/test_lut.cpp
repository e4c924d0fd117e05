// Colour look-up tables: the .cube reader, the grading, effect 404 and the built-in tables.
#include <gtest/gtest.h>

#include "rtl/resource_bundle.h"

#include <atomic>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../engine/fake_window.h"
#include "effect_runs.h"
#include "effects/effect_table.h"
#include "effects/photo/apply_lut.h"
#include "effects/photo/cube_lut.h"
#include "effects/photo/embedded_luts.h"
#include "engine/effect_engine.h"
#include "gfx/codec.h"
#include "rtl/main_thread.h"
#include "rtl/threads.h"
#include "rtl/zip.h"
#include "tests/rtl/unusual_files.h"

using namespace effects;
using testing_support::FakeWindow;
namespace fs = std::filesystem;

namespace {

const fs::path kData = PV_TESTDATA_DIR;

using EntryFn = std::function<LutColor(double r, double g, double b)>;  // grid coordinates 0..1

// A .cube text of size n whose entry at each grid point is fn(point / (n - 1)), red varying fastest.
std::string cubeText(int n, const EntryFn& fn, const std::string& header = "") {
  std::string s = header + "LUT_3D_SIZE " + std::to_string(n) + "\n";
  const double d = n > 1 ? n - 1 : 1;
  char line[96];
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r) {
        const LutColor e = fn(r / d, g / d, b / d);
        std::snprintf(line, sizeof line, "%.9g %.9g %.9g\n", double(e.r), double(e.g), double(e.b));
        s += line;
      }
  return s;
}

LutColor identity(double r, double g, double b) { return {float(r), float(g), float(b)}; }
LutColor swapRedBlue(double r, double g, double b) { return {float(b), float(g), float(r)}; }
LutColor invert(double r, double g, double b) { return {float(1 - r), float(1 - g), float(1 - b)}; }

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

std::string lines(int count, const char* line = "0.5 0.5 0.5") {
  std::string s;
  for (int i = 0; i < count; ++i) s += std::string(line) + "\n";
  return s;
}

// A picture that holds every level in every channel, some half-transparent and clear pixels, and
// noise; premultiplied correctly.
gfx::ImageRef testPicture(int w = 256, int h = 96) {
  auto s = gfx::Surface::make(w, h);
  std::mt19937 rng(7);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t r = uint32_t(x) & 0xFF, g = uint32_t(y * 37 + x) & 0xFF, b = uint32_t(255 - (x & 0xFF));
      uint32_t a = 255;
      if (y >= 64) {
        r = rng() & 0xFF, g = rng() & 0xFF, b = rng() & 0xFF;
        a = y >= 80 ? rng() & 0xFF : 255;
      }
      r = r * a / 255, g = g * a / 255, b = b * a / 255;
      s->row(y)[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  return s->snapshot();
}

gfx::ImageRef photo() {
  static const gfx::ImageRef kPhoto = [] {
    auto d = gfx::codec::decodeFile(kData / "photos/skimage-coffee-600x400.png");
    return d ? d.image : nullptr;
  }();
  return kPhoto;
}

int channel(uint32_t p, int shift) { return int((p >> shift) & 0xFF); }

// Largest difference of any channel between two pictures of the same size.
int maxDifference(const gfx::Image& a, const gfx::Image& b) {
  int worst = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      for (int sh = 0; sh < 32; sh += 8)
        worst = std::max(worst, std::abs(channel(a.row(y)[x], sh) - channel(b.row(y)[x], sh)));
  return worst;
}

void expectColorWithinAlpha(const gfx::Image& img) {
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const uint32_t p = img.row(y)[x];
      const int a = channel(p, 24);
      ASSERT_LE(channel(p, 16), a) << x << "," << y;
      ASSERT_LE(channel(p, 8), a) << x << "," << y;
      ASSERT_LE(channel(p, 0), a) << x << "," << y;
    }
}

struct LutRun {
  engine::EffectContext ctx;
  int sliders[5] = {100, 50, 50, 50, 50};
  bool preview = false;
};

// Runs the effect on `src` into a fresh surface and returns the result.
gfx::ImageRef runEffect(const gfx::ImageRef& src, const LutRun& run) {
  auto dest = gfx::Surface::make(src->width(), src->height());
  applyLut(effect_runs::routineRun(src, *dest,
                                   {run.sliders[0], run.sliders[1], run.sliders[2], run.sliders[3], run.sliders[4]},
                                   run.preview, run.ctx));
  return dest->snapshot();
}

LutRun withData(const std::string& cube, const std::string& name = "") {
  LutRun r;
  r.ctx.inputs.lutData = bytesOf(cube);
  r.ctx.inputs.lutName = name;
  return r;
}

fs::path tempDir() {
  const fs::path d = fs::temp_directory_path() / ("pv_test_lut_" + std::to_string(::getpid()));
  fs::create_directories(d);
  return d;
}

// ---- The reader ----

struct ParseCase {
  const char* what;
  std::string text;
  int size;  // 0: not usable
};

TEST(CubeReader, GoodAndBadTexts) {
  const std::string id2 = cubeText(2, identity);
  const std::vector<ParseCase> cases = {
      {"plain size 2", id2, 2},
      {"byte-order mark skipped", "\xEF\xBB\xBF" + id2, 2},
      {"keyword in lower case", "lut_3d_size 2\n" + lines(8), 2},
      {"comments, blank lines, TITLE with values",
       "# a 1 2 3\n\nTITLE \"x\" 1 2\nLUT_3D_SIZE 2\nTITLE 1 2 3\n" + lines(8), 2},
      {"CR only line ends", "LUT_3D_SIZE 2\r0 0 0\r0 0 0\r0 0 0\r0 0 0\r0 0 0\r0 0 0\r0 0 0\r0 0 0\r", 2},
      {"CR LF line ends, blanks and tabs around", " LUT_3D_SIZE 2 \r\n" + lines(8, "\t0.1\t 0.2  0.3 \t"), 2},
      {"size 1 with one line", "LUT_3D_SIZE 1\n0.2 0.4 0.6\n", 1},
      {"a line of two values does not count", "LUT_3D_SIZE 2\n" + lines(8) + "0.5 0.5\n", 2},
      {"... so seven plus a short line is too few", "LUT_3D_SIZE 2\n" + lines(7) + "0.5 0.5\n", 0},
      {"extra values on a line are ignored", "LUT_3D_SIZE 2\n" + lines(8, "0.1 0.2 0.3 0.4 junk"), 2},
      {"size after a tab is no size line", "LUT_3D_SIZE\t2\n" + lines(8), 0},
      {"after a size, a tab-joined keyword line is no data", "LUT_3D_SIZE 2\n" + lines(8) + "LUT_3D_SIZE\t0 0\n", 2},
      {"unknown keyword with values is no data", "LUT_3D_SIZE 2\n" + lines(4) + "LUT_3D_INPUT_RANGE 0 1\n" + lines(4),
       2},
      {"... nor in place of a missing row", "LUT_3D_SIZE 2\n" + lines(7) + "lut_3d_input_range 0 1\n", 0},
      {"nan is no colour value", "LUT_3D_SIZE 2\n" + lines(6) + "nan 0 0\n0 0 0\n", 0},
      {"nor is inf", "LUT_3D_SIZE 2\n" + lines(7) + "0 -Infinity 1\n", 0},
      {"nor +NaN or +inf", "LUT_3D_SIZE 2\n" + lines(6) + "0 +NaN 0\n1 1 +inf\n", 0},
      {"other words read as 0, those holding nan or inf too",
       "LUT_3D_SIZE 2\n" + lines(5) + "0 banana 1\n1 infrared 0\n0 abc nanometre\n", 2},
      {"a value too large for a float is held, not dropped", "LUT_3D_SIZE 2\n" + lines(7) + "1e300 1e999 -1e300\n", 2},
      {"data before the size is ignored", lines(8) + "LUT_3D_SIZE 2\n" + lines(7), 0},
      {"repeated size keeps entries and count", "LUT_3D_SIZE 2\n" + lines(8) + "LUT_3D_SIZE 3\n" + lines(19), 3},
      {"too few rows", "LUT_3D_SIZE 2\n" + lines(7), 0},
      {"rows beyond the size are ignored", "LUT_3D_SIZE 2\n" + lines(9) + "1 1 1\n", 2},
      {"shrinking below what was read", "LUT_3D_SIZE 3\n" + lines(10) + "LUT_3D_SIZE 2\n", 0},
      {"one-dimensional table", "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n", 0},
      {"1D line after a good 3D table", id2 + "LUT_1D_SIZE 2\n", 0},
      {"size 0", "LUT_3D_SIZE 0\n" + lines(1), 0},
      {"negative size", "LUT_3D_SIZE -2\n" + lines(8), 0},
      {"size 257", "LUT_3D_SIZE 257\n" + lines(8), 0},
      {"size 1291 (cube beyond 32 bits)", "LUT_3D_SIZE 1291\n" + lines(8), 0},
      {"size beyond 64 bits", "LUT_3D_SIZE 99999999999999999999999\n" + lines(8), 0},
      {"size that is not whole", "LUT_3D_SIZE 2.0\n" + lines(8), 0},
      {"size with a second number", "LUT_3D_SIZE 2 2\n" + lines(8), 0},
      {"empty text", "", 0},
      {"only comments", "# nothing\n\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CubeLUT t = parseCubeLut(c.text);
    EXPECT_EQ(t.gridSize, c.size);
    if (c.size > 0) {
      EXPECT_EQ(t.entries.size(), size_t(c.size) * c.size * c.size);
      EXPECT_TRUE(t.error.empty()) << t.error;
    } else {
      EXPECT_TRUE(t.entries.empty());
      EXPECT_FALSE(t.error.empty());
    }
  }
}

TEST(CubeReader, ValuesOrderAndDomain) {
  const CubeLUT t = parseCubeLut(
      "DOMAIN_MIN 0.1 0.2 0.3\nDOMAIN_MAX 2 x 4\nLUT_3D_SIZE 2\n"
      "0 0 0\n1 2 3\n- 0.5 ?\n1e39 -1e39 0\n1e 1,5 -0.25\n1.5 2e-1 +3\n0 0 0\n0 0 0\n"
      "7 7 7\n");  // beyond the size: ignored, overwriting nothing
  ASSERT_EQ(t.gridSize, 2);
  EXPECT_FLOAT_EQ(t.domainMin.r, 0.1f);
  EXPECT_FLOAT_EQ(t.domainMin.b, 0.3f);
  EXPECT_FLOAT_EQ(t.domainMax.r, 2);
  EXPECT_FLOAT_EQ(t.domainMax.g, 1);  // not a number: the default bound
  EXPECT_FLOAT_EQ(t.domainMax.b, 4);
  // Red varies fastest: entry 1 is grid point (1, 0, 0).
  EXPECT_EQ(t.entryIndex(1, 0, 0), 1u);
  EXPECT_EQ(t.entryIndex(0, 1, 0), 2u);
  EXPECT_EQ(t.entryIndex(0, 0, 1), 4u);
  EXPECT_FLOAT_EQ(t.entries[1].g, 2);
  // What is no number reads as 0; a number beyond what a colour needs is held at a million, its sign
  // kept (grading clamps it to white or black).
  EXPECT_EQ(t.entries[2].r, 0);
  EXPECT_FLOAT_EQ(t.entries[2].g, 0.5f);
  EXPECT_EQ(t.entries[2].b, 0);
  EXPECT_FLOAT_EQ(t.entries[3].r, 1e6f);
  EXPECT_FLOAT_EQ(t.entries[3].g, -1e6f);
  EXPECT_EQ(t.entries[3].b, 0);
  EXPECT_EQ(t.entries[4].r, 0);
  EXPECT_EQ(t.entries[4].g, 0);             // ',' is no decimal separator
  EXPECT_FLOAT_EQ(t.entries[4].b, -0.25f);  // entries are not range-checked
  EXPECT_FLOAT_EQ(t.entries[5].r, 1.5f);
  EXPECT_FLOAT_EQ(t.entries[5].g, 0.2f);
  EXPECT_FLOAT_EQ(t.entries[5].b, 3);
  EXPECT_EQ(t.entries[7].r, 0);

  const CubeLUT d = parseCubeLut("DOMAIN_MIN a b c\nDOMAIN_MAX 5 5\nLUT_3D_SIZE 1\n0 0 0\n");
  EXPECT_EQ(d.domainMin.r, 0);
  EXPECT_EQ(d.domainMax.r, 1);  // three pieces: line ignored
}

TEST(CubeReader, NumbersDoNotDependOnTheLocale) {
  const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
  if (!german) german = std::setlocale(LC_ALL, "de_DE");
  const CubeLUT t = parseCubeLut("LUT_3D_SIZE 1\n0.5 0,5 1\n");
  std::setlocale(LC_ALL, "C");
  ASSERT_EQ(t.gridSize, 1);
  EXPECT_FLOAT_EQ(t.entries[0].r, 0.5f);
  EXPECT_EQ(t.entries[0].g, 0);
}

TEST(CubeReader, EveryBadTestFile) {
  int seen = 0;
  for (const auto& e : fs::directory_iterator(kData / "bad")) {
    if (e.path().extension() != ".cube") continue;
    ++seen;
    SCOPED_TRACE(e.path().filename().string());
    const CubeLUT t = readCubeLutFile(e.path());
    if (e.path().filename() == "cube-bad-values.cube") {
      // Its nan on line 100 refuses the table; without it, values outside 0..1 are kept and clamped
      // only when grading.
      EXPECT_EQ(t.gridSize, 0);
      EXPECT_EQ(t.error, "line 100: \"nan\" is not a colour value");
      std::ifstream in(e.path());
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      text.replace(text.find("nan"), 3, "0.5");
      const CubeLUT mended = parseCubeLut(text);
      ASSERT_EQ(mended.gridSize, 16);
      EXPECT_FLOAT_EQ(mended.entries[99].r, 1.5f);
      EXPECT_FLOAT_EQ(mended.entries[100].b, -0.25f);
      const PreparedLUT lut(mended);
      const auto graded = gradeImage(*testPicture(), lut, 1);
      expectColorWithinAlpha(*graded);
    } else if (e.path().filename() == "wrong-size-32-has-33cubed.cube") {
      // More rows than the size asks for: the first 32^3 make the table, the rest are ignored.
      EXPECT_EQ(t.gridSize, 32);
      EXPECT_TRUE(t.error.empty()) << t.error;
    } else {
      EXPECT_EQ(t.gridSize, 0);
      EXPECT_TRUE(t.entries.empty());
      EXPECT_FALSE(t.error.empty());
    }
  }
  EXPECT_GE(seen, 6);
  EXPECT_NE(readCubeLutFile(kData / "bad/cube-huge-size.cube").error.find("outside"), std::string::npos);
}

// Peak resident memory of this process so far, in bytes.
uint64_t peakResident() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return uint64_t(u.ru_maxrss) * 1024;
}

// A 16-byte file declaring the largest table holds no row: it is refused without the 201 MB table
// ever being filled. The table grows only with rows read, so a size line followed by a smaller one
// still reads as before.
TEST(CubeReader, DeclaredSizeCostsOnlyWhatTheTextHolds) {
  const fs::path bomb = fs::path(PV_TEST_FIXTURES) / "bombs/cube/size-256-16-bytes.cube";
  ASSERT_EQ(fs::file_size(bomb), 16u);
  const uint64_t before = peakResident();
  const CubeLUT t = readCubeLutFile(bomb);
  EXPECT_FALSE(t.valid());
  EXPECT_NE(t.error.find("only 0 of 16777216"), std::string::npos) << t.error;
  std::string rows;
  for (int i = 0; i < 8; ++i) rows += "0.5 0.25 0.125\n";
  const CubeLUT resized = parseCubeLut("LUT_3D_SIZE 256\nLUT_3D_SIZE 2\n" + rows);
  EXPECT_EQ(resized.gridSize, 2) << resized.error;
  EXPECT_FLOAT_EQ(resized.entries[7].g, 0.25f);
  EXPECT_LT(peakResident() - before, uint64_t(64) << 20);
}

TEST(CubeReader, RealTables) {
  const struct {
    const char* file;
    int size;
  } tables[] = {{"kdenlive-TEAL_ORANGE-16.cube", 16},   {"kdenlive-CINEMATIC-16.cube", 16},
                {"kdenlive-BLUE_TINT-33.cube", 33},     {"obs-grayscale-32.cube", 32},
                {"teal_orange-16-crlf-title.cube", 16}, {"obs-original-1d-32.cube", 0}};
  for (const auto& t : tables) {
    SCOPED_TRACE(t.file);
    EXPECT_EQ(readCubeLutFile(kData / "luts" / t.file).gridSize, t.size);
  }
  EXPECT_THROW(readCubeLutFile(kData / "luts/no-such.cube"), std::runtime_error);
  EXPECT_THROW(readCubeLutFile(kData / "luts"), std::runtime_error);  // exists but is no file
}

// A pipe is refused at once, as the runner's --lut refuses it: no reader waits for a writer. (Should one
// wait, the writer below lets it go, so that the test fails rather than hangs.)
TEST(CubeReader, APipeIsNoTableFile) {
  const fs::path fifo = tempDir() / "table.cube";
  fs::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> over{false};
  std::thread writer([&] {
    while (!over) {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  EXPECT_FALSE(isTableFile(fifo));
  EXPECT_THROW(readCubeLutFile(fifo), std::runtime_error);
  over = true;
  writer.join();
  fs::remove(fifo);
}

TEST(CubeReader, CrlfTitleDomainVariantEqualsThePlainTable) {
  const CubeLUT plain = readCubeLutFile(kData / "luts/kdenlive-TEAL_ORANGE-16.cube");
  const CubeLUT variant = readCubeLutFile(kData / "luts/teal_orange-16-crlf-title.cube");
  ASSERT_EQ(plain.gridSize, 16);
  ASSERT_EQ(variant.gridSize, 16);
  for (size_t i = 0; i < plain.entries.size(); ++i) {
    ASSERT_EQ(plain.entries[i].r, variant.entries[i].r) << i;
    ASSERT_EQ(plain.entries[i].g, variant.entries[i].g) << i;
    ASSERT_EQ(plain.entries[i].b, variant.entries[i].b) << i;
  }
  const auto pic = photo();
  ASSERT_TRUE(pic);
  EXPECT_EQ(maxDifference(*gradeImage(*pic, PreparedLUT(plain), 1), *gradeImage(*pic, PreparedLUT(variant), 1)), 0);
}

// ---- Grading ----

TEST(Grading, IdentityAndNonTrivialTablesOfEverySize) {
  const auto pic = testPicture();
  for (int n : {2, 17, 32, 33, 64, 65}) {
    SCOPED_TRACE("size " + std::to_string(n));
    const PreparedLUT id(parseCubeLut(cubeText(n, identity)));
    ASSERT_EQ(id.size(), n);
    const auto same = gradeImage(*pic, id, 1);
    EXPECT_LE(maxDifference(*pic, *same), 1);

    // Red and blue swapped, and the negative: catches a wrong entry order or a wrong axis.
    const auto swapped = gradeImage(*pic, PreparedLUT(parseCubeLut(cubeText(n, swapRedBlue))), 1);
    const auto negative = gradeImage(*pic, PreparedLUT(parseCubeLut(cubeText(n, invert))), 1);
    for (int y = 0; y < 64; ++y)  // the opaque rows
      for (int x = 0; x < pic->width(); ++x) {
        const uint32_t s = pic->row(y)[x], w = swapped->row(y)[x], v = negative->row(y)[x];
        ASSERT_LE(std::abs(channel(w, 16) - channel(s, 0)), 1) << x << "," << y;
        ASSERT_LE(std::abs(channel(w, 0) - channel(s, 16)), 1) << x << "," << y;
        ASSERT_LE(std::abs(channel(w, 8) - channel(s, 8)), 1) << x << "," << y;
        ASSERT_LE(std::abs(channel(v, 8) - (255 - channel(s, 8))), 1) << x << "," << y;
      }
    expectColorWithinAlpha(*swapped);
    expectColorWithinAlpha(*negative);
  }
}

TEST(Grading, TheRealPhotoThroughAnIdentityStaysWithinOneLevel) {
  const auto pic = photo();
  ASSERT_TRUE(pic);
  const PreparedLUT id(parseCubeLut(cubeText(33, identity)));
  EXPECT_LE(maxDifference(*pic, *gradeImage(*pic, id, 1)), 1);
}

TEST(Grading, TransparentAndBrokenPixels) {
  const PreparedLUT lut(parseCubeLut(cubeText(2, [](double, double, double) { return LutColor{1, 1, 1}; })));
  EXPECT_EQ(lut.gradePixel(0x00000000u, 1), 0x00000000u);
  EXPECT_EQ(lut.gradePixel(0x00FFFFFFu, 1), 0x00000000u);  // colour above alpha never comes out
  EXPECT_EQ(lut.gradePixel(0x80FFFFFFu, 1), 0x80808080u);  // over-bright input clamps to alpha
  EXPECT_EQ(lut.gradePixel(0xFF000000u, 1), 0xFFFFFFFFu);
  EXPECT_EQ(lut.gradePixel(0xFF000000u, 0), 0xFF000000u);     // intensity 0: the input
  EXPECT_EQ(lut.gradePixel(0xFF000000u, 0.5f), 0xFF808080u);  // 127.5 rounds to even: 128
}

TEST(Grading, OutOfDomainAndHugeEntriesClamp) {
  // Domain 0..0.5: every level from 128 up reaches the last grid point.
  const PreparedLUT half(parseCubeLut("DOMAIN_MAX 0.5 0.5 0.5\n" + cubeText(2, identity)));
  EXPECT_EQ(half.gradePixel(0xFF808080u, 1), 0xFFFFFFFFu);
  EXPECT_EQ(half.gradePixel(0xFF404040u, 1) & 0xFF, 128u);
  // A degenerate domain falls back to the full range.
  const PreparedLUT flat(parseCubeLut("DOMAIN_MIN 0 0 0\nDOMAIN_MAX 0 0 0\n" + cubeText(2, identity)));
  EXPECT_EQ(flat.gradePixel(0xFF336699u, 1), 0xFF336699u);
  // Huge entries whose differences overflow to inf/nan still give levels inside 0..255.
  const PreparedLUT wild(parseCubeLut("LUT_3D_SIZE 2\n" + lines(4, "3e38 -3e38 1e30") + lines(4, "-3e38 3e38 -1e30")));
  ASSERT_EQ(wild.size(), 2);
  const auto out = gradeImage(*testPicture(), wild, 0.7f);
  expectColorWithinAlpha(*out);
  // A white point written far too large stays white; it used to be read as 0 and turn black.
  const PreparedLUT bright(parseCubeLut("LUT_3D_SIZE 2\n" + lines(7, "0 0 0") + "1e300 1e300 1e300\n"));
  ASSERT_EQ(bright.size(), 2);
  EXPECT_EQ(bright.gradePixel(0xFFFFFFFFu, 1), 0xFFFFFFFFu);
}

// nan and inf are no colour: the table is refused, and the message names the line and the value.
TEST(CubeReader, NanAndInfRefuseTheTableWithTheirLine) {
  const CubeLUT t = parseCubeLut("TITLE \"x\"\nLUT_3D_SIZE 2\n" + lines(3) + "0.5 NaN 0.5\n" + lines(4));
  EXPECT_FALSE(t.valid());
  EXPECT_EQ(t.error, "line 6: \"NaN\" is not a colour value");
  EXPECT_EQ(t.reason.pattern, "line %d: \"%s\" is not a colour value");
}

// ---- The effect ----

TEST(LUTEffect, IdentityLeavesThePhotoAndFinishingIsSkippedAtAllZeroOrAllFifty) {
  const auto pic = photo();
  ASSERT_TRUE(pic);
  LutRun run = withData(cubeText(33, identity), "identity-33");
  EXPECT_LE(maxDifference(*pic, *runEffect(pic, run)), 1);
  run.sliders[1] = run.sliders[2] = run.sliders[3] = run.sliders[4] = 0;
  EXPECT_LE(maxDifference(*pic, *runEffect(pic, run)), 1);
  // P1 = 0 gives the input even through a real table.
  LutRun zero = withData(cubeText(17, invert), "invert-17");
  zero.sliders[0] = 0;
  EXPECT_LE(maxDifference(*pic, *runEffect(pic, zero)), 1);
  // The finishing stage applies when asked: brightness up.
  run.sliders[1] = 100, run.sliders[2] = 50, run.sliders[3] = 50, run.sliders[4] = 50;
  const auto brighter = runEffect(pic, run);
  auto meanGreen = [](const gfx::Image& img) {
    double sum = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) sum += channel(img.row(y)[x], 8);
    return sum / (double(img.width()) * img.height());
  };
  EXPECT_GT(meanGreen(*brighter), meanGreen(*pic) + 40);
}

// No table chosen, or its file gone: the picture as it is. A table that does not read refuses the run
// with the reader's reason, never a copy that would pass for the effect's result.
TEST(LUTEffect, NoTableOrAMissingFileGivesAPlainCopyAndABadTableRefusesTheRun) {
  const auto pic = testPicture(64, 96);
  LutRun none;
  EXPECT_EQ(maxDifference(*pic, *runEffect(pic, none)), 0);
  LutRun missing;
  missing.ctx.inputs.lutFilePath = (kData / "luts/no-such.cube").string();
  EXPECT_EQ(maxDifference(*pic, *runEffect(pic, missing)), 0);
  LutRun oneD;
  oneD.ctx.inputs.lutFilePath = (kData / "luts/obs-original-1d-32.cube").string();
  LutRun shortTable = withData(std::string("LUT_3D_SIZE 33\n") + lines(33 * 33 * 33 - 1), "short");
  LutRun huge;
  huge.ctx.inputs.lutFilePath = (kData / "bad/cube-huge-size.cube").string();
  const std::pair<LutRun*, const char*> refused[] = {{&oneD, "one-dimensional tables are not supported"},
                                                     {&shortTable, "only %d of %d data lines (size %d)"},
                                                     {&huge, "the table size %s is outside 1 to %d"}};
  for (const auto& [run, reason] : refused) {
    try {
      runEffect(pic, *run);
      ADD_FAILURE() << reason << ": the run was not refused";
    } catch (const engine::RunRefused& e) {
      EXPECT_EQ(e.reason.pattern, reason);
    }
  }
  // A path that exists but cannot be read ends the run with the reading error.
  LutRun folder;
  folder.ctx.inputs.lutFilePath = (kData / "luts").string();
  EXPECT_THROW(runEffect(pic, folder), std::runtime_error);
}

// A table file that is there but cannot be read ends the run with the true reason: only a file that is
// not there at all gives the plain copy.
TEST(LUTEffect, ATableFileThatCannotBeReadEndsTheRunWithItsReason) {
  const fs::path dir = tempDir() / "unreadable";
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::create_symlink("loop.cube", dir / "loop.cube");
  fs::create_symlink("loop.cube", dir / "to-loop.cube");
  const testing_support::NamedPipe pipe(dir / "pipe.cube");
  ASSERT_TRUE(pipe.made());
  const auto pic = testPicture(64, 96);
  const struct {
    fs::path file;
    const char* reason;
  } cases[] = {{dir / "loop.cube", "too many levels of symbolic links"},
               {dir / "to-loop.cube", "too many levels of symbolic links"},
               {pipe.path(), "it is a named pipe"},
               {dir, "it is a folder"}};
  for (const auto& c : cases) {
    LutRun run;
    run.ctx.inputs.lutFilePath = c.file.string();
    try {
      runEffect(pic, run);
      ADD_FAILURE() << c.file << ": the run was not refused";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot read file \"" + c.file.string() + "\": " + c.reason);
    }
  }
  LutRun dangling;
  fs::create_symlink("absent.cube", dir / "dangling.cube");
  dangling.ctx.inputs.lutFilePath = (dir / "dangling.cube").string();
  EXPECT_EQ(maxDifference(*pic, *runEffect(pic, dangling)), 0);

  // A table this process may not read says so (read on this thread, where the right is set aside).
  const fs::path secret = dir / "secret.cube";
  std::ofstream(secret) << cubeText(2, identity);
  ::chmod(secret.c_str(), 0);
  const testing_support::WithoutReadOverride asAUser;
  if (!asAUser.holds()) GTEST_SKIP() << "root's right to read every file cannot be set aside here";
  try {
    readCubeLutFile(secret);
    ADD_FAILURE() << "an unreadable table was read";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot read file \"" + secret.string() + "\": permission denied");
  }
}

TEST(LUTEffect, ColorNeverAboveAlphaWithFinishing) {
  const auto pic = testPicture();
  for (int p4 : {0, 30, 100}) {
    LutRun run;
    run.ctx.inputs.lutFilePath = (kData / "luts/kdenlive-TEAL_ORANGE-16.cube").string();
    run.sliders[0] = 70, run.sliders[1] = 80, run.sliders[2] = 90, run.sliders[3] = p4, run.sliders[4] = 100;
    expectColorWithinAlpha(*runEffect(pic, run));
  }
}

TEST(LUTEffect, TinyPictures) {
  const std::string cube = cubeText(17, swapRedBlue);
  for (auto [w, h] : {std::pair{1, 1}, {1, 7}, {7, 1}, {2, 2}, {3, 2}}) {
    for (int p4 : {50, 0, 100}) {
      for (bool preview : {false, true}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " P4 " + std::to_string(p4));
        auto src = testing_support::solidImage(w, h, 0xFF102030u);
        LutRun run = withData(cube, "swap");
        run.sliders[3] = p4;
        run.sliders[4] = 60;
        run.preview = preview;
        const auto out = runEffect(src, run);
        ASSERT_EQ(out->width(), w);
        ASSERT_EQ(out->height(), h);
        expectColorWithinAlpha(*out);
      }
    }
  }
}

TEST(LUTEffect, AStalePreviewStopsQuietlyAndLeavesTheDestinationAlone) {
  const auto pic = testPicture();
  std::atomic<uint64_t> newest{2};
  LutRun run = withData(cubeText(17, invert), "invert-stale");
  run.preview = true;
  run.ctx.job.preview = true;
  run.ctx.job.generation = 1;
  run.ctx.job.currentGeneration = &newest;
  const auto out = runEffect(pic, run);  // no exception, no copy, no grading
  for (int y = 0; y < out->height(); ++y)
    for (int x = 0; x < out->width(); ++x) ASSERT_EQ(out->row(y)[x], 0u) << x << "," << y;

  // A cancelled final run leaves by the silent abort.
  std::atomic<bool> cancel{true};
  LutRun final = withData(cubeText(17, invert), "invert-stale");
  final.ctx.job.cancel = &cancel;
  EXPECT_THROW(runEffect(pic, final), engine::RunCancelled);
}

TEST(LUTEffect, CacheReusesATableByName) {
  engine::EffectInputs in;
  in.lutName = "Cache test A";
  in.lutData = bytesOf(cubeText(5, identity));
  bool cached = true;
  const auto first = acquireLut(in, &cached);
  ASSERT_TRUE(first);
  EXPECT_FALSE(cached);
  in.lutData = bytesOf(cubeText(5, invert));  // the name is the identity: not read again
  const auto second = acquireLut(in, &cached);
  EXPECT_TRUE(cached);
  EXPECT_EQ(first.get(), second.get());

  in.lutName = "Cache test B";
  const auto third = acquireLut(in, &cached);
  EXPECT_FALSE(cached);
  EXPECT_NE(third.get(), first.get());

  // Without a name, equal bytes find the table again and other bytes do not.
  engine::EffectInputs anon;
  anon.lutData = bytesOf(cubeText(4, identity));
  acquireLut(anon, &cached);
  EXPECT_FALSE(cached);
  engine::EffectInputs copy = anon;
  acquireLut(copy, &cached);
  EXPECT_TRUE(cached);
  copy.lutData.back() = ' ';
  acquireLut(copy, &cached);
  EXPECT_FALSE(cached);
  EXPECT_NE(lutCacheKey(anon), lutCacheKey(copy));

  // A file is keyed by its path; a bad table is never cached.
  engine::EffectInputs file;
  file.lutName = "ignored";
  file.lutFilePath = (kData / "luts/kdenlive-CINEMATIC-16.cube").string();
  EXPECT_EQ(lutCacheKey(file), "F:" + file.lutFilePath);
  acquireLut(file, &cached);
  EXPECT_FALSE(cached);
  acquireLut(file, &cached);
  EXPECT_TRUE(cached);
  engine::EffectInputs bad;
  bad.lutName = "bad";
  bad.lutData = bytesOf("LUT_3D_SIZE 2\n" + lines(7));
  EXPECT_THROW(acquireLut(bad, &cached), engine::RunRefused);
  EXPECT_THROW(acquireLut(bad, &cached), engine::RunRefused);  // read again, not cached
  EXPECT_FALSE(cached);
  acquireLut(file, &cached);
  EXPECT_TRUE(cached);  // the bad table did not displace the good one
}

TEST(LUTEffect, RunsThroughTheEngineAsPreviewAndFinalRun) {
  rtl::setMainThread();
  FakeWindow w;
  w.document.source = testPicture(300, 200);
  w.document.result = w.document.source;
  w.previewBoxWidth = 150;
  w.previewBoxHeight = 100;
  w.options.lut.name = "invert-engine";
  w.options.lut.data = bytesOf(cubeText(9, invert));
  auto& engine = engine::EffectEngine::instance();
  engine.startPreview(w.session, effects::effectNumbered(404), {100, 50, 50, 50, 50}, w.previewCrop());
  ASSERT_TRUE(rtl::waitForThreads(std::chrono::seconds(30), true));
  rtl::pumpMainThreadCalls();
  ASSERT_TRUE(w.installedPreview);
  EXPECT_TRUE(w.shownProgress.empty());  // a preview reports through the preview box only
  EXPECT_EQ(channel(w.installedPreview->row(10)[10], 8), 255 - channel(w.document.source->row(10)[10], 8));

  engine.start(w.session, effects::effectNumbered(404), {100, 50, 50, 50, 50});
  ASSERT_TRUE(rtl::waitForThreads(std::chrono::seconds(30), true));
  rtl::pumpMainThreadCalls();
  ASSERT_NE(w.document.result, w.document.source);
  EXPECT_LE(std::abs(channel(w.document.result->row(10)[10], 16) - (255 - channel(w.document.source->row(10)[10], 16))),
            1);
  EXPECT_FALSE(w.run.busy());
}

// ---- Built-in tables ----

// An asset bundle holding a table archive as the program's build makes it.
fs::path writeBundle(const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& tables) {
  const fs::path inner = dir / "luts.zip", outer = dir / "bundle.zip";
  {
    rtl::ZipWriter z;
    EXPECT_TRUE(z.create(inner));
    EXPECT_TRUE(z.addDirectory("Pictaverne_LUTs/"));
    for (const auto& [name, text] : tables)
      EXPECT_TRUE(z.add(name, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                        rtl::ZipCompression::Deflate));
    EXPECT_TRUE(z.close());
  }
  std::ifstream f(inner, std::ios::binary);
  const std::vector<uint8_t> archive((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  rtl::ZipWriter z;
  EXPECT_TRUE(z.create(outer));
  EXPECT_TRUE(z.add(kEmbeddedLUTResource, archive, rtl::ZipCompression::Store));
  EXPECT_TRUE(z.add("Other", std::span<const uint8_t>(archive).first(4), rtl::ZipCompression::Store));
  EXPECT_TRUE(z.close());
  return outer;
}

TEST(EmbeddedLUTs, NamesLookupAndTheDefaultChoice) {
  const fs::path dir = tempDir();
  const std::string a = cubeText(2, identity), b = cubeText(3, invert), g = cubeText(2, swapRedBlue);
  rtl::ResourceBundle bundle;
  ASSERT_TRUE(bundle.open(writeBundle(dir, {{"Pictaverne_LUTs/Architecture.cube", a},
                                            {"Pictaverne_LUTs/Blues.cube", b},
                                            {"Pictaverne_LUTs/readme.txt", "x"},
                                            {"Pictaverne_LUTs/Golden hour.cube", g}})));
  EXPECT_EQ(embeddedLutNames(bundle), (std::vector<std::string>{"Architecture", "Blues", "Golden hour"}));
  const auto golden = findEmbeddedLut("GOLDEN HOUR", bundle);
  ASSERT_TRUE(golden);
  EXPECT_EQ(golden->name, "Golden hour");
  EXPECT_EQ(std::string(golden->data.begin(), golden->data.end()), g);
  EXPECT_FALSE(findEmbeddedLut("Architecture.cube", bundle));
  ASSERT_TRUE(firstEmbeddedLut(bundle));
  EXPECT_EQ(firstEmbeddedLut(bundle)->name, "Architecture");

  FakeWindow w;
  EXPECT_TRUE(initEmbeddedLuts(w.options.lut, bundle));
  EXPECT_EQ(w.options.lut.name, "Architecture");
  EXPECT_EQ(std::string(w.options.lut.data.begin(), w.options.lut.data.end()), a);
  w.options.lut.filePath = "/some/file.cube";
  EXPECT_FALSE(loadEmbeddedLut(w.options.lut, "nothing", bundle));
  EXPECT_EQ(w.options.lut.name, "Architecture");
  EXPECT_EQ(w.options.lut.filePath, "/some/file.cube");
  EXPECT_TRUE(loadEmbeddedLut(w.options.lut, "blues", bundle));
  EXPECT_EQ(w.options.lut.name, "Blues");
  EXPECT_TRUE(w.options.lut.filePath.empty());
  EXPECT_EQ(parseCubeLut(std::span<const uint8_t>(w.options.lut.data)).gridSize, 3);

  // A bundle without the archive, or with a damaged one, changes nothing.
  rtl::ResourceBundle empty;
  FakeWindow v;
  EXPECT_FALSE(initEmbeddedLuts(v.options.lut, empty));
  EXPECT_TRUE(v.options.lut.name.empty());
  EXPECT_TRUE(embeddedLutNames(empty).empty());
  const std::vector<uint8_t> junk = {'P', 'K', 3, 4, 0, 0};
  EXPECT_TRUE(embeddedLutNames(std::span<const uint8_t>(junk)).empty());
  EXPECT_FALSE(firstEmbeddedLut(std::span<const uint8_t>(junk)));
  fs::remove_all(dir);
}

// A table that memory could not read is no missing table: the choice stays as it was and the caller
// hears of it, whether the archive or the table inside it could not be had.
TEST(EmbeddedLUTs, ATableMemoryCouldNotReadLeavesTheChoiceAndSaysSo) {
  const fs::path dir = tempDir();
  rtl::ResourceBundle bundle;
  ASSERT_TRUE(bundle.open(writeBundle(dir, {{"Pictaverne_LUTs/Architecture.cube", cubeText(2, identity)},
                                            {"Pictaverne_LUTs/Blues.cube", cubeText(3, invert)}})));
  const std::function<bool(engine::LutChoice&)> choices[] = {
      [&](engine::LutChoice& lut) { return initEmbeddedLuts(lut, bundle); },
      [&](engine::LutChoice& lut) { return loadEmbeddedLut(lut, "Blues", bundle); },
  };
  for (const auto& choose : choices)
    for (const int at : {1, 2}) {
      SCOPED_TRACE(at);
      engine::LutChoice lut{.name = "Kept", .data = {'x'}, .filePath = "/some/file.cube"};
      const rtl::ZipReadFault fault(at);
      EXPECT_THROW(choose(lut), std::bad_alloc);
      EXPECT_TRUE(fault.happened());
      EXPECT_EQ(lut.name, "Kept");
      EXPECT_EQ(lut.data, std::vector<uint8_t>{'x'});
      EXPECT_EQ(lut.filePath, "/some/file.cube");
    }
  fs::remove_all(dir);
}

TEST(EmbeddedLUTs, TheProgramsTablesAllRead) {
  rtl::ResourceBundle::instance().open(PV_ASSET_BUNDLE);
  const auto names = embeddedLutNames();
  EXPECT_EQ(names.size(), 18u);
  EXPECT_EQ(names.front(), "Architecture");
  for (const auto& n : names) {
    SCOPED_TRACE(n);
    const auto lut = findEmbeddedLut(n);
    ASSERT_TRUE(lut);
    const CubeLUT t = parseCubeLut(std::span<const uint8_t>(lut->data));
    EXPECT_TRUE(t.gridSize == 25 || t.gridSize == 32 || t.gridSize == 33) << t.gridSize << " " << t.error;
  }
}

}  // namespace
