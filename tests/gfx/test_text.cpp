// Typeface lookup, measuring and glyph coverage. Glyph shapes differ between font versions, so the checks
// use tolerances and relations (scaling, symmetry, identity between runs), never exact pixels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "gfx/text.h"

namespace fs = std::filesystem;
using namespace gfx;

namespace {

// Source of the copy that the registration test installs, and also the condition for skipping that
// test. The glob rejected in FontSandbox names the same folder, so the two paths have to change
// together.
const fs::path kSystemInter = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";

// The system carries Inter too; hide its installed copies from fontconfig so that registering a copy of
// the file is what makes the family appear. Runs before main, i.e. before fontconfig reads its setup.
struct FontSandbox {
  // Also read by the registration test, which puts its font copies here so that they disappear
  // with the sandbox.
  fs::path dir;
  FontSandbox() {
    // The process id keeps test processes that run side by side apart, so the destructor of one
    // does not delete the files of another.
    dir = fs::temp_directory_path() / ("pv-text-test-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The stream is a temporary that is flushed and closed at the end of this statement, so the
    // file is complete before the variable below points to it. The system setup is included first,
    // which keeps the other installed fonts visible; only the one folder is rejected.
    std::ofstream(dir / "fonts.conf")
        << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
           "<fontconfig>\n  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
           "  <selectfont><rejectfont><glob>/usr/share/fonts/opentype/inter/*</glob>"
           "</rejectfont></selectfont>\n</fontconfig>\n";
    // The last argument replaces a FONTCONFIG_FILE inherited from the environment, which would
    // otherwise win over the sandbox.
    setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);
  }
  ~FontSandbox() {
    // The overload with an error code does not throw when removal fails; an exception leaving a
    // destructor would end the program.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};
const FontSandbox kSandbox;

// Builds an upright font of weight 400. An unknown family still gives a usable font through the
// fallback, which the registration test relies on. Tests that want skew or emboldening set those
// fields afterwards.
Font fontOf(std::string_view family, float size) {
  Font f;
  f.face = typefaceOrFallback(family, 400, false);
  f.sizePx = size;
  return f;
}

// Smallest rectangle holding all pixels with coverage.
IRect inkOf(const CoverageMask& m) {
  // The limits start inside out, so the first covered pixel sets all four. With no covered pixel
  // x1 stays below x0, and the empty rectangle is returned before any width is computed from the
  // limits. They are inclusive, hence the + 1: columns 3 to 5 give 5 - 3 + 1 = 3.
  int x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
  for (int y = m.bounds.y; y < m.bounds.bottom(); ++y)
    for (int x = m.bounds.x; x < m.bounds.right(); ++x)
      if (m.at(x, y)) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  return x1 < x0 ? IRect{} : IRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Total ink weighted by coverage, which lets two renderings be compared for heaviness without
// relying on the exact shape of a glyph.
uint64_t coverageSum(const CoverageMask& m) {
  uint64_t s = 0;
  for (uint8_t v : m.a8) s += v;
  return s;
}

// Covers -1000 to 2999 on both axes, so text placed near the origin is not cut and a mask shows
// all of its ink.
constexpr IRect kWide{-1000, -1000, 4000, 4000};

}  // namespace

TEST(Typeface, MissingFamilyFallsBackToArialThenDefault) {
  EXPECT_FALSE(matchTypeface("No Such Family Pv", 400, false).has_value());
  const Typeface fb = typefaceOrFallback("No Such Family Pv", 400, false);
  const auto arial = matchTypeface("Arial", 400, false);
  ASSERT_TRUE(arial.has_value()) << "Arial (or its metric-compatible alias) must resolve";
  // Compared with the family that Arial resolved to, not with the word "Arial", because an alias
  // reports the name of the face that was really found.
  EXPECT_EQ(fb.family, arial->family);
  EXPECT_FALSE(fb.synthBold);
  EXPECT_FALSE(defaultTypeface().family.empty());
  EXPECT_FALSE(typefaceOrFallback("", 400, false).family.empty());
}

// Each query must come back under the one spelling "Liberation Sans", whatever its case, and with
// both synthesis flags off, since real bold and bold italic faces are expected to be installed.
TEST(Typeface, MatchIsCaseInsensitiveAndReportsSynthesis) {
  struct Case {
    const char* family;
    int weight;
    bool italic, synthBold, synthItalic;
  } const cases[] = {
      {"liberation sans", 400, false, false, false},
      {"LIBERATION SANS", 700, false, false, false},  // real bold face
      {"Liberation Sans", 700, true, false, false},   // real bold italic face
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.weight));
    const auto tf = matchTypeface(c.family, c.weight, c.italic);
    ASSERT_TRUE(tf.has_value());
    EXPECT_EQ(tf->family, "Liberation Sans");
    EXPECT_EQ(tf->weight, c.weight);
    EXPECT_EQ(tf->italic, c.italic);
    EXPECT_EQ(tf->synthBold, c.synthBold);
    EXPECT_EQ(tf->synthItalic, c.synthItalic);
  }
}

TEST(Typeface, FamiliesAreSortedUniqueAndIncludeInstalledFaces) {
  const auto fams = fontFamilies();
  ASSERT_FALSE(fams.empty());
  EXPECT_TRUE(std::is_sorted(fams.begin(), fams.end()));
  // Looking at neighbours is enough to find duplicates only because the line above requires the
  // list to be sorted.
  EXPECT_EQ(std::adjacent_find(fams.begin(), fams.end()), fams.end());
  EXPECT_NE(std::find(fams.begin(), fams.end(), "Liberation Sans"), fams.end());
}

TEST(Typeface, RegisteringAFontFileMakesItsFamilyFound) {
  if (!fs::exists(kSystemInter)) GTEST_SKIP() << "fonts-inter not installed";
  // The family has to be absent at this point; otherwise the lookups further down would prove
  // nothing about registerFontFile.
  EXPECT_FALSE(matchTypeface("Inter", 400, false).has_value());
  const fs::path copy = kSandbox.dir / "Inter-Regular.otf";
  fs::copy_file(kSystemInter, copy, fs::copy_options::overwrite_existing);

  // Both refusals, a missing path and a readable file that holds no font, come before the real
  // registration, so neither can profit from it.
  EXPECT_FALSE(registerFontFile(kSandbox.dir / "missing.ttf"));
  EXPECT_FALSE(registerFontFile(kSandbox.dir / "fonts.conf"));  // not a font
  ASSERT_TRUE(registerFontFile(copy));

  const auto regular = matchTypeface("inter", 400, false);
  ASSERT_TRUE(regular.has_value());
  EXPECT_EQ(regular->family, "Inter");
  EXPECT_FALSE(regular->synthBold || regular->synthItalic);
  // Only the regular face was added: bold and italic must be synthesised.
  const auto boldItalic = matchTypeface("Inter", 700, true);
  ASSERT_TRUE(boldItalic.has_value());
  EXPECT_TRUE(boldItalic->synthBold);
  EXPECT_TRUE(boldItalic->synthItalic);
  const auto fams = fontFamilies();
  EXPECT_NE(std::find(fams.begin(), fams.end(), "Inter"), fams.end());

  // A face known by a style-specific family name keeps that name, so drawing selects that face again.
  const fs::path medium = kSystemInter.parent_path() / "InterDisplay-Medium.otf";
  // The display face is optional: without the file this part is passed over and the rest of the
  // test still counts.
  if (fs::exists(medium)) {
    fs::copy_file(medium, kSandbox.dir / medium.filename(), fs::copy_options::overwrite_existing);
    ASSERT_TRUE(registerFontFile(kSandbox.dir / medium.filename()));
    const auto m = matchTypeface("inter display medium", 400, false);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->family, "Inter Display Medium");
  }

  // Text drawn afterwards really uses the new face (Inter is wider than Liberation Sans for this string).
  const Font inter = fontOf("Inter", 24), fallback = fontOf("No Such Family Pv", 24);
  EXPECT_EQ(inter.face.family, "Inter");
  EXPECT_NE(inter.measure("Wide minimum"), fallback.measure("Wide minimum"));
}

TEST(TextMeasure, AdvancesAddUpAndScaleWithSize) {
  const Font f24 = fontOf("Arial", 24), f48 = fontOf("Arial", 48);
  const float w = f24.measure("W");
  EXPECT_GT(w, 10);
  EXPECT_NEAR(f24.measure("WWW"), 3 * w, 1.0);
  EXPECT_NEAR(f48.measure("Hello, world"), 2 * f24.measure("Hello, world"), 1.0);

  Rect i24, i48;
  f24.measure("Hg", &i24);
  f48.measure("Hg", &i48);
  EXPECT_NEAR(i48.width(), 2 * i24.width(), 1.0);
  EXPECT_NEAR(i48.height(), 2 * i24.height(), 1.0);
  EXPECT_NEAR(i48.t, 2 * i24.t, 1.0);

  float a24, d24, a48, d48;
  f24.metrics(&a24, &d24);
  f48.metrics(&a48, &d48);
  // With y growing downwards and the baseline at 0, the ascent is negative and the descent
  // positive. At 24 px the ascent must reach more than 12 px above the baseline.
  EXPECT_LT(a24, -12);
  EXPECT_GT(d24, 2);
  EXPECT_NEAR(a48, 2 * a24, 1.0);
  EXPECT_NEAR(d48, 2 * d24, 1.0);
}

TEST(TextMeasure, InkBoundsAreRelativeToTheBaseline) {
  const Font f = fontOf("Arial", 24);
  Rect hg;
  f.measure("Hg", &hg);
  EXPECT_LT(hg.t, 0);
  EXPECT_GT(hg.b, 0);
  Rect h;
  f.measure("H", &h);
  EXPECT_NEAR(h.b, 0, 0.5);  // "H" sits on the baseline
  float ascent, descent;
  f.metrics(&ascent, &descent);
  // Both values are negative, so "greater or equal" means that the top of the ink does not rise
  // above the ascent line.
  EXPECT_GE(h.t, ascent);

  // Filled with a non-empty rectangle beforehand, so the check shows that measuring an empty
  // string resets the output and does not just leave it alone.
  Rect none{1, 2, 3, 4};
  EXPECT_EQ(f.measure("", &none), 0);
  EXPECT_TRUE(none.empty());
  Rect space;
  // A space moves the pen but leaves no ink, so the advance is positive while the rectangle is
  // empty.
  EXPECT_GT(f.measure(" ", &space), 0);
  EXPECT_TRUE(space.empty());
}

TEST(TextMeasure, MalformedUtf8IsDrawnAsReplacementsQuietly) {
  const Font f = fontOf("Arial", 20);
  // Three kinds of damage: bytes that cannot occur in UTF-8, an embedded zero byte, and a
  // three-byte sequence cut after two. The first literal is split because B is a hex digit and
  // would be swallowed by the escape. The second passes its length, as the constructor would
  // otherwise stop at the zero.
  const std::string bad[] = {
      "A\xff\xfe"
      "B",
      std::string("A\0B", 3), "A\xe2\x82"};
  // Captures whatever the text libraries print while handling the bad bytes; the check after the
  // loop requires that to be nothing.
  testing::internal::CaptureStderr();
  for (const std::string& s : bad) {
    EXPECT_GT(f.measure(s), f.measure("AB")) << "bad bytes still take room";
    EXPECT_FALSE(rasterizeText(s, {0, 20}, f, Matrix{}, kWide).empty());
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(TextMeasure, SkewLeansRightAndEmboldenWidens) {
  Font f = fontOf("Arial", 48);
  Rect upright, skewed, bold;
  const float adv = f.measure("H", &upright);
  f.skewX = -0.25f;
  EXPECT_FLOAT_EQ(f.measure("H", &skewed), adv);  // the shear changes ink, not advance
  // The top of the stem moves right by a quarter of the cap height; the foot stays.
  EXPECT_NEAR(skewed.r - upright.r, -0.25f * upright.t, 1.0);
  // Points on the baseline have y = 0 and are not moved by the shear, so the left edge, set by the
  // foot of the stem, stays. The right edge is set by the top: with a top at -34 it moves by 0.25
  // * 34 = 8.5.
  EXPECT_NEAR(skewed.l, upright.l, 0.5);
  EXPECT_NEAR(skewed.t, upright.t, 0.5);

  // The skew is cleared first so that the extra width can come from emboldening alone.
  f.skewX = 0;
  f.embolden = true;
  f.measure("H", &bold);
  EXPECT_GT(bold.width(), upright.width() + 0.5f);
}

TEST(TextRaster, CoverageLiesWhereTheGlyphIsAndInsideTheClip) {
  const Font f = fontOf("Arial", 40);
  Rect ink;
  f.measure("H", &ink);
  const Point origin{30.25f, 80.5f};
  const CoverageMask m = rasterizeText("H", origin, f, Matrix{}, kWide);
  ASSERT_FALSE(m.empty());
  // The mask stores one byte for each pixel of its bounds, without padding between rows.
  ASSERT_EQ(m.a8.size(), size_t(m.bounds.w) * size_t(m.bounds.h));
  const IRect got = inkOf(m);
  EXPECT_NEAR(got.x, origin.x + ink.l, 1.0);
  EXPECT_NEAR(got.right(), origin.x + ink.r, 1.0);
  EXPECT_NEAR(got.y, origin.y + ink.t, 1.0);
  EXPECT_NEAR(got.bottom(), origin.y + ink.b, 1.0);
  // Solid inside the left stem, empty between the stems above the bar, grey (not binary) at some edges.
  const int stemX = int(origin.x + ink.l + 2), midY = int(origin.y + ink.t / 4);
  // midY lies a quarter of the way from the baseline to the top, so both samples miss the
  // crossbar. With a top at -28 it is 80.5 - 7 = 73.5, cut to 73. stemX is two pixels in from the
  // left edge, past the anti-aliased rim.
  EXPECT_EQ(m.at(stemX, midY), 255);
  EXPECT_EQ(m.at(int(origin.x + (ink.l + ink.r) / 2), midY), 0);
  EXPECT_TRUE(std::any_of(m.a8.begin(), m.a8.end(), [](uint8_t v) { return v > 0 && v < 255; }));

  // A clip through the glyph keeps the same values inside and nothing outside.
  const IRect clip{got.x + got.w / 2, got.y - 5, 100, 100};
  const CoverageMask c = rasterizeText("H", origin, f, Matrix{}, clip);
  ASSERT_FALSE(c.empty());
  // Intersecting with the clip changes nothing, which means that the bounds already lie inside it.
  EXPECT_EQ(c.bounds.intersect(clip), c.bounds);
  for (int y = c.bounds.y; y < c.bounds.bottom(); ++y)
    for (int x = c.bounds.x; x < c.bounds.right(); ++x) {
      // The clipped mask may have bounds reaching past those of the full one. Such pixels must be
      // 0, and m is read only inside its own bounds.
      const bool inM = x >= m.bounds.x && x < m.bounds.right() && y >= m.bounds.y && y < m.bounds.bottom();
      ASSERT_EQ(c.at(x, y), inM ? m.at(x, y) : 0) << x << "," << y;
    }
  // Nothing to draw gives an empty mask, not an error: a clip that misses the glyph, no text, only
  // spaces, a matrix that collapses everything, a position that is not a number, and size zero.
  EXPECT_TRUE(rasterizeText("H", origin, f, Matrix{}, IRect{0, 0, 10, 10}).empty());
  EXPECT_TRUE(rasterizeText("", origin, f, Matrix{}, kWide).empty());
  EXPECT_TRUE(rasterizeText("   ", origin, f, Matrix{}, kWide).empty());
  EXPECT_TRUE(rasterizeText("H", origin, f, Matrix::scale(0, 0), kWide).empty());
  EXPECT_TRUE(rasterizeText("H", {NAN, 0}, f, Matrix{}, kWide).empty());
  Font zero = f;
  zero.sizePx = 0;
  EXPECT_TRUE(rasterizeText("H", origin, zero, Matrix{}, kWide).empty());
}

TEST(TextRaster, MatrixTransformsTheGlyphs) {
  const Font f = fontOf("Arial", 30);
  const Point origin{10, 40};
  const IRect plain = inkOf(rasterizeText("HHHH", origin, f, Matrix{}, kWide));
  // The text must be wider than tall, or the exchange of width and height after the quarter turn
  // could not be seen.
  ASSERT_GT(plain.w, plain.h);

  // 90 degrees clockwise (y down) about the device origin, then moved into view.
  const Matrix rot = Matrix::rotateDeg(90).then(Matrix::translate(200, 0));
  // The rotation applies first and the shift second. The text origin (10, 40) turns to (-40, 10)
  // and then moves to (160, 10), so the bottom edge of the plain text becomes the left edge here.
  const CoverageMask rm = rasterizeText("HHHH", origin, f, rot, kWide);
  const IRect r = inkOf(rm);
  EXPECT_NEAR(r.w, plain.h, 2);
  EXPECT_NEAR(r.h, plain.w, 2);
  // The point (x, y) lands on (200 - y, x).
  EXPECT_NEAR(r.x, 200 - plain.bottom(), 2);
  EXPECT_NEAR(r.y, plain.x, 2);

  const IRect scaled = inkOf(rasterizeText("HHHH", origin, f, Matrix::scale(2, 2), kWide));
  EXPECT_NEAR(scaled.w, 2 * plain.w, 2);
  EXPECT_NEAR(scaled.h, 2 * plain.h, 2);
  // The matrix also applies to the origin, so the position doubles along with the size.
  EXPECT_NEAR(scaled.x, 2 * plain.x, 2);

  // Skew as drawn matches skew as measured.
  Font sk = f;
  sk.skewX = -0.25f;
  Rect ink;
  sk.measure("HHHH", &ink);
  const IRect s = inkOf(rasterizeText("HHHH", origin, sk, Matrix{}, kWide));
  EXPECT_NEAR(s.right(), origin.x + ink.r, 1.0);
  EXPECT_NEAR(s.x, origin.x + ink.l, 1.0);
  EXPECT_GT(s.right(), plain.right() + 3);
}

TEST(TextRaster, EmboldenAddsCoverage) {
  Font f = fontOf("Arial", 30);
  const uint64_t plain = coverageSum(rasterizeText("Hello", {5, 40}, f, Matrix{}, kWide));
  f.embolden = true;
  const uint64_t bold = coverageSum(rasterizeText("Hello", {5, 40}, f, Matrix{}, kWide));
  EXPECT_GT(double(bold), 1.1 * double(plain));
}

TEST(TextRaster, ConcurrentDrawingMatchesSingleThreadedResults) {
  struct Job {
    std::string text;
    Font font;
    Matrix m;
  };
  std::vector<Job> jobs;
  // Three sizes with three styles give nine jobs: plain, skewed and rotated, then emboldened in
  // another face with unequal scaling. The one font is changed step by step, so the skew has to be
  // cleared before the third job.
  for (float size : {11.0f, 14.0f, 23.5f}) {
    Font f = fontOf("Arial", size);
    jobs.push_back({"The quick brown fox", f, Matrix{}});
    f.skewX = -0.25f;
    jobs.push_back({"jumps över 12 lazy dogs", f, Matrix::rotateDeg(30)});
    f.skewX = 0;
    f.embolden = true;
    f.face = typefaceOrFallback("DejaVu Serif", 700, false);
    jobs.push_back({"Ωμέγα, ÆØÅ", f, Matrix::scale(1.5f, 0.75f)});
  }
  const auto draw = [&](const Job& j) {
    return rasterizeText(j.text, {3.5f, 30}, j.font, j.m, IRect{-500, -500, 1000, 1000});
  };
  // Reference results are made on this thread before any other starts; afterwards the threads only
  // read them.
  std::vector<CoverageMask> expected;
  std::vector<float> advances;
  for (const Job& j : jobs) {
    expected.push_back(draw(j));
    advances.push_back(j.font.measure(j.text));
  }

  constexpr int kThreads = 4, kRounds = 5;
  // Each thread writes only its own element and the vector is not resized, so no lock is needed.
  // The verdicts are given on the main thread after the joins.
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round)
        for (size_t i = 0; i < jobs.size(); ++i) {
          const size_t k = (i + size_t(t)) % jobs.size();  // threads draw different strings at the same time
          const CoverageMask m = draw(jobs[k]);
          if (!(m.bounds == expected[k].bounds) || m.a8 != expected[k].a8 ||
              jobs[k].font.measure(jobs[k].text) != advances[k])
            ++mismatches[size_t(t)];
        }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[size_t(t)], 0) << "thread " << t;
  // Without this, masks that were empty everywhere would match each other and the comparison would
  // pass without testing anything.
  for (const CoverageMask& m : expected) EXPECT_FALSE(m.empty());
}
