// The interpreter: slots and the canvas the effects paint over, the options a run sets and restores,
// every refusal with its line, sizes, labels, and a whole script on a real photo.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "../effects/effect_runs.h"
#include "../effects/test_effect_table.h"
#include "effects/photo/embedded_luts.h"
#include "engine/asset_repository.h"
#include "engine/frame_composition.h"
#include "gfx/pixel.h"
#include "gfx/pixel_buffer.h"
#include "gfx/surface.h"
#include "rtl/random.h"
#include "rtl/zip.h"
#include "script/script_context.h"
#include "script/script_engine.h"
#include "script/script_parser.h"

namespace {

using testing_support::solidImage;

// What the recording effect saw when it ran.
struct Seen {
  gfx::ImageRef source, canvas;
  bool erase = true;
  int runs = 0;
};
Seen seen;

constexpr int kRecorder = 990;    // copies its input and remembers its canvas
constexpr int kCancelling = 991;  // asks for a cancel, then meets it
constexpr int kHungry = 992;      // copies its input, declaring it works in two more pictures meanwhile

void recordingEffect(const engine::EffectRun& a) {
  seen.source = a.source;
  seen.canvas = a.ctx->inputs.canvas;
  seen.erase = a.ctx->inputs.eraseBackground;
  ++seen.runs;
  a.dest->writePixels(a.source->buffer().data(), a.source->buffer().rowBytes(), gfx::PixelLayout::BGRA_Premul, 0, 0,
                      a.source->width(), a.source->height());
}

void cancellingEffect(const engine::EffectRun& a) {
  a.ctx->flags->cancel = true;
  a.report.checkpoint();
}

// The program's effects, with the three above under their numbers.
effects::EffectTable scriptEffects() {
  static const testing_support::TestEffectTable kTable{{kRecorder, recordingEffect, {.eraseBackground = true}},
                                                       {kCancelling, cancellingEffect},
                                                       {kHungry, recordingEffect, {}, 2}};
  return kTable;
}

class ScriptEngineTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { effect_runs::startEffectTests(); }
  static void TearDownTestSuite() { effect_runs::endEffectTests(); }

  void SetUp() override {
    seen = {};
    source_ = solidImage(101, 40, 0xFF2040A0);
    working_ = solidImage(101, 40, 0xFFA04020);
    window_.document.source = source_;
    window_.document.result = working_;
  }

  // Parses with '.' and runs on the fixture's pictures.
  gfx::ImageRef run(const std::string& text, std::string& error, const script::ScriptContext& context = {}) {
    const script::ParseResult parsed = script::parseScriptText(text, '.', scriptEffects());
    EXPECT_TRUE(parsed.ok()) << (parsed.errors.empty() ? "" : parsed.errors.front());
    script::ScriptEngine engine(window_.session);
    engine.onProgress = [this](int step, int total, const std::string& label) {
      steps_.push_back(std::to_string(step) + "/" + std::to_string(total) + " " + label);
    };
    if (cancelAfter_ >= 0) engine.onCancel = [this] { return int(steps_.size()) > cancelAfter_; };
    if (memoryCeiling_ > 0) engine.memoryCeiling = memoryCeiling_;
    gfx::ImageRef result = engine.run(parsed.commands, source_, working_, context, error);
    resultSource_ = engine.resultSourceImage();
    return result;
  }

  testing_support::FakeWindow window_;
  gfx::ImageRef source_, working_, resultSource_;
  std::vector<std::string> steps_;
  int cancelAfter_ = -1;
  uint64_t memoryCeiling_ = 0;  // 0: the machine's
};

TEST_F(ScriptEngineTest, NothingToRunTouchesNothing) {
  window_.options.eraseBackground = false;
  std::string error;
  script::ScriptEngine engine(window_.session);
  EXPECT_EQ(engine.run({}, source_, working_, {}, error), nullptr);
  EXPECT_EQ(error, "Script is empty");
  EXPECT_EQ(engine.run(script::parseScriptText("SWAP", '.').commands, nullptr, working_, {}, error), nullptr);
  EXPECT_EQ(error, "No image loaded");
  EXPECT_FALSE(window_.options.eraseBackground);
  EXPECT_EQ(window_.document.result, working_);
}

TEST_F(ScriptEngineTest, SlotsHoldPicturesByNameWithoutCase) {
  std::string error;
  // SWAP last: the result is also the new source.
  gfx::ImageRef result = run("LOAD SRC\nSAVE Keep\nLOAD dst\nLOAD keep\nSWAP", error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(result, source_);
  EXPECT_EQ(resultSource_, source_);

  // A picture saved into "src" is the document's new source, and RESET returns to it.
  result = run("SAVE src\nLOAD src", error);
  EXPECT_EQ(result, working_);
  EXPECT_EQ(resultSource_, working_);

  EXPECT_EQ(run("SAVE a\n\n# note\nLOAD b", error), nullptr);
  EXPECT_EQ(error, "Line 4: Slot \"b\" not found");
  EXPECT_EQ(resultSource_, nullptr);
  EXPECT_EQ(run("BLEND nowhere 50", error), nullptr);
  EXPECT_EQ(error, "Line 1: Slot \"nowhere\" not found for BLEND");
}

TEST_F(ScriptEngineTest, EffectsPaintOverTheCanvasResetLeaves) {
  std::string error;
  // An effect's canvas is the working picture...
  ASSERT_NE(run("EFFECT 990 0 0 0 0 0", error), nullptr) << error;
  EXPECT_EQ(seen.source, working_);
  EXPECT_EQ(seen.canvas, working_);

  // ...except right after RESET, when it is the picture RESET replaced, until the next effect, whatever
  // comes between.
  ASSERT_NE(run("LOAD src\nEFFECT 990 0 0 0 0 0\nSAVE painted\nRESET\nBLEND painted 50\nEFFECT 990 0 0 0 0 0", error),
            nullptr);
  EXPECT_EQ(seen.runs, 3);
  // The input is the blend; the canvas is what the first effect left (a copy of the source), not the blend.
  EXPECT_NE(seen.canvas, seen.source);
  EXPECT_NE(seen.canvas, source_);
  EXPECT_EQ(seen.canvas->buffer().row(0)[0], source_->buffer().row(0)[0]);
}

TEST_F(ScriptEngineTest, EraseOptionLastsOnlyAsLongAsTheRunContourAndTableStay) {
  std::string error;
  window_.options.eraseBackground = true;
  ASSERT_NE(run("NOCLEAR\nCONTOUR ON #FF112233\nLUT_FILE /tmp/x.cube\nEFFECT 990 0 0 0 0 0", error), nullptr);
  EXPECT_FALSE(seen.erase);
  EXPECT_TRUE(window_.options.eraseBackground);
  EXPECT_TRUE(window_.options.drawContours);
  EXPECT_EQ(window_.options.contourColor, 0xFF112233u);
  EXPECT_EQ(window_.options.lut.filePath, "/tmp/x.cube");
  EXPECT_TRUE(window_.options.lut.data.empty());

  // Restored after a failure and after a cancel (between commands or inside an effect), too.
  EXPECT_EQ(run("NOCLEAR\nLOAD missing", error), nullptr);
  EXPECT_TRUE(window_.options.eraseBackground);
  cancelAfter_ = 1;
  EXPECT_EQ(run("NOCLEAR\nCONTOUR OFF\nEFFECT 990 0 0 0 0 0", error), nullptr);
  EXPECT_EQ(error, "Cancelled by user");
  EXPECT_TRUE(window_.options.eraseBackground);
  EXPECT_TRUE(window_.options.drawContours);  // CONTOUR OFF never ran
  cancelAfter_ = -1;
  EXPECT_EQ(run("NOCLEAR\nEFFECT 991 0 0 0 0 0\nSWAP", error), nullptr);
  EXPECT_EQ(error, "Cancelled by user");
  EXPECT_TRUE(window_.options.eraseBackground);
  window_.run.cancel = false;

  ASSERT_NE(run("LUT_EMBEDDED no such table", error), nullptr);
  EXPECT_TRUE(window_.options.lut.filePath.empty());
  EXPECT_FALSE(window_.options.lut.data.empty());  // the first built-in table
}

TEST_F(ScriptEngineTest, StepsAreReportedWithTheirLabels) {
  std::string error;
  ASSERT_NE(run("EFFECT OilPastel 0 0 0 0 0\nEFFECT 777 1 2 3 4 5\nSAVE x\nLOAD x\nSWAP\nRESET\nBLEND x 5\n"
                "FONT Serif 12\nCLEAR\nCONTOUR\nLUT_EMBEDDED\nRESIZE 50.5% 20\nTEXT 1 1 ''",
                error),
            nullptr)
      << error;
  const std::vector<std::string> expected = {"1/13 Oil Pastel",
                                             "2/13 Effect 777",
                                             "3/13 Save \u2192 x",
                                             "4/13 Load \u2190 x",
                                             "5/13 Swap source \u2194 result",
                                             "6/13 Reset to source",
                                             "7/13 Blend \u2190 x",
                                             "8/13 Set font",
                                             "9/13 Clear background",
                                             "10/13 Draw shape contours off",
                                             "11/13 Set embedded LUT: ",
                                             "12/13 Resize to 50.5%x20",
                                             "13/13 Draw text"};
  EXPECT_EQ(steps_, expected);

  const auto label = [](const char* line, char separator) {
    return script::stepLabel(script::parseScriptText(line, separator).commands.at(0), separator);
  };
  EXPECT_EQ(label("RESIZE 50,5% 20,5", ','), "Resize to 50,5%x20");  // 20.5 rounds to the even 20
  EXPECT_EQ(label("RESIZE 33.33% 100%", '.'), "Resize to 33.3%x100%");
  EXPECT_EQ(label("LUT_FILE C:\\My LUTs\\Film.cube", '.'), "Set LUT file: Film.cube");
  EXPECT_EQ(label("LUT_FILE /home/me/warm.cube", '.'), "Set LUT file: warm.cube");
  EXPECT_EQ(label("FRAME brushstrokes", '.'), "Apply brushstrokes frame");
  EXPECT_EQ(label("NOCLEAR", '.'), "Keep background");
  EXPECT_EQ(label("CONTOUR on", '.'), "Draw shape contours on");
}

TEST_F(ScriptEngineTest, ResizeFollowsTheSourceAndRefusesSizesNoSurfaceCanHave) {
  std::string error;
  ASSERT_NE(run("SAVE old\nRESIZE 50% 0.1%\nSAVE small\nLOAD src\nSAVE smallsrc", error), nullptr) << error;
  // 50.5 rounds to the even 50; a tenth of a percent of 40 is still one pixel.
  EXPECT_EQ(resultSource_->width(), 50);
  EXPECT_EQ(resultSource_->height(), 1);
  EXPECT_EQ(window_.document.result->width(), 50);  // shown at once
  ASSERT_NE(run("RESIZE 200% 64\nBLEND dst 100", error), nullptr);
  EXPECT_EQ(window_.document.result->width(), 202);
  EXPECT_EQ(window_.document.result->height(), 64);

  const struct {
    const char* line;
    const char* message;
  } refused[] = {
      {"RESIZE 3000000000 10", "Line 1: Could not create 3000000000x10 surface"},
      {"RESIZE 100000000% 100", "Line 1: Could not create 101000000x100 surface"},
      {"RESIZE 0.4 10", "Line 1: Could not create 0x10 surface"},
      {"RESIZE 32768 1", "Line 1: Could not create 32768x1 surface"},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(run(r.line, error), nullptr) << r.line;
    EXPECT_EQ(error, r.message);
  }
}

TEST_F(ScriptEngineTest, FramesAndTexturesNameWhatIsMissing) {
  script::ScriptContext two;
  two.frames = {solidImage(9, 9, 0x00000000), nullptr};
  two.textures = {solidImage(16, 16, 0xFF808080), solidImage(16, 16, 0xFF404040), gfx::ImageRef{}};
  const struct {
    const char* line;
    bool withContext;
    const char* message;
  } cases[] = {
      {"TEXTURE", false, "Line 1: No texture loaded (select a texture first)"},
      {"TEXTURE #5", true, "Line 1: Texture #5 not found (only 3 available)"},
      {"TEXTURE #2 30 1", true, "Line 1: Texture #2 is empty"},
      {"FRAME #3", false, "Line 1: No frame loaded (select a frame first)"},
      {"FRAME #3", true, "Line 1: Frame #3 not found (only 2 available)"},
      {"FRAME #1 10", true, "Line 1: Frame #1 is empty"},
      {"FRAME brushstrokes 40", true, "Line 1: No brush atlas available for brushstrokes frame"},
  };
  std::string error;
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.line, error, c.withContext ? two : script::ScriptContext{}), nullptr) << c.line;
    EXPECT_EQ(error, c.message);
  }
  // A frame grows the picture by its borders and twice the margin; none of the sizes wrap.
  gfx::ImageRef framed = run("FRAME 7", error, two);
  ASSERT_NE(framed, nullptr) << error;
  EXPECT_EQ(framed->width(), 101 + 14);
  EXPECT_EQ(framed->height(), 40 + 14);
  EXPECT_EQ(run("FRAME #0 2500 #FFFFFFFF", error, two)->width(), 101 + 2 * engine::kMaxFrameMargin);
  EXPECT_NE(run("TEXTURE #1 30 0", error, two), nullptr) << error;  // a scale of 0 takes the panel's
}

// A built-in picture or table that memory could not decode fails its step for memory: it never lets the
// next picture take its number, never reads as missing, never falls back to another table. The pictures
// after it keep their numbers, and once memory is there again it serves as before.
TEST_F(ScriptEngineTest, ABuiltInPictureOrTableMemoryCouldNotReadFailsItsStep) {
  engine::AssetRepository& assets = engine::AssetRepository::instance();
  source_ = working_ = window_.document.source = window_.document.result = effect_runs::smallPhoto(90, 60);
  ASSERT_NE(source_, nullptr);
  const script::ScriptContext warm = script::buildScriptContext(window_.session);
  const auto numberOf = [](const std::vector<gfx::ImageRef>& list, const gfx::ImageRef& picture) {
    return std::to_string(std::find(list.begin(), list.end(), picture) - list.begin());
  };
  const auto same = [](const gfx::ImageRef& a, const gfx::ImageRef& b) {
    if (a->width() != b->width() || a->height() != b->height()) return false;
    for (int y = 0; y < a->height(); ++y)
      if (!std::equal(a->row(y), a->row(y) + a->width(), b->row(y))) return false;
    return true;
  };
  // Seeded before every run, so that the brush-stroke frame's strokes fall the same way.
  const auto seeded = [&](const std::string& line, std::string& error, const script::ScriptContext& context) {
    rtl::globalRandom().setSeed(5);
    return run(line, error, context);
  };
  const std::string frame3 = numberOf(warm.frames, assets.image("FrameList/3"));
  const std::string texture3 = numberOf(warm.textures, assets.image("TextureList/watercolor"));
  const struct {
    const char* picture;  // decoded afresh under the fault
    std::string line, neighbour;
  } cases[] = {
      {"FrameList/3", "FRAME #" + frame3 + " 10", "FRAME #" + std::to_string(std::stoi(frame3) + 1) + " 10"},
      {"Frame", "FRAME #0 10", "FRAME #1 10"},
      {"TextureList/watercolor", "TEXTURE #" + texture3 + " 60 1",
       "TEXTURE #" + std::to_string(std::stoi(texture3) + 1) + " 60 1"},
      {"TemplateMatchingBrushes", "FRAME BRUSHSTROKES 20", "FRAME #1 10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string error;
    const gfx::ImageRef wanted = seeded(c.line, error, warm), neighbour = seeded(c.neighbour, error, warm);
    ASSERT_TRUE(wanted && neighbour) << error;
    assets.forget(c.picture);
    script::ScriptContext shortOne;
    {
      const gfx::AllocationFault fault(1);
      shortOne = script::buildScriptContext(window_.session);
      EXPECT_TRUE(fault.happened());
    }
    EXPECT_EQ(shortOne.frames.size(), warm.frames.size());
    EXPECT_EQ(shortOne.textures.size(), warm.textures.size());
    EXPECT_EQ(seeded(c.line, error, shortOne), nullptr);
    EXPECT_EQ(error, "Line 1: Not enough memory");
    const gfx::ImageRef next = seeded(c.neighbour, error, shortOne);
    ASSERT_NE(next, nullptr) << error;
    EXPECT_TRUE(same(next, neighbour));
    const gfx::ImageRef again = seeded(c.line, error, script::buildScriptContext(window_.session));
    ASSERT_NE(again, nullptr) << error;
    EXPECT_TRUE(same(again, wanted));
  }

  // The table that memory could not read leaves the choice as it was; a name no table has still takes
  // the first one.
  const std::vector<std::string> tables = effects::embeddedLutNames();
  ASSERT_GE(tables.size(), 2u);
  for (const int at : {1, 2}) {
    SCOPED_TRACE(at);
    window_.options.lut = {};
    window_.options.lut.filePath = "/tmp/kept.cube";
    std::string error;
    const rtl::ZipReadFault fault(at);
    EXPECT_EQ(run("LUT_EMBEDDED " + tables.back() + "\nEFFECT 990 0 0 0 0 0", error), nullptr);
    EXPECT_TRUE(fault.happened());
    EXPECT_EQ(error, "Line 1: Not enough memory");
    EXPECT_EQ(window_.options.lut.filePath, "/tmp/kept.cube");
    EXPECT_TRUE(window_.options.lut.data.empty());
  }
}

// A size beyond what a step can make is refused with its line, never drawn as nothing or quietly made
// smaller.
TEST_F(ScriptEngineTest, SizesBeyondTheLargestAreRefusedWithTheirLine) {
  script::ScriptContext frames;
  frames.frames = {solidImage(9, 9, 0x00000000)};
  const struct {
    const char* script;
    const char* message;
  } cases[] = {
      {"FRAME #0 2501", "Line 1: The frame margin 2501 is above the largest, 2500"},
      {"FRAME #0 2147483647 #FFFFFFFF", "Line 1: The frame margin 2147483647 is above the largest, 2500"},
      {"TEXT 0 0 'a' size=70000", "Line 1: The text size 70000 is above the largest, 65535"},
      {"SAVE x\nFONT Sans 70000\nTEXT 0 0 'a'", "Line 2: The text size 70000 is above the largest, 65535"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(run(c.script, error, frames), nullptr) << c.script;
    EXPECT_EQ(error, c.message);
  }
}

// The pictures a run holds, each counted once, with the one a step makes may not pass the ceiling: the
// step that would is refused with its line, and so is an effect whose working memory would. Here the
// ceiling is five pictures of the fixture's size; the run starts holding two (source and result).
TEST_F(ScriptEngineTest, AStepThatWouldPassTheMemoryCeilingIsRefusedWithItsLine) {
  const uint64_t picture = 101 * 40 * 4;
  memoryCeiling_ = 5 * picture;
  const std::string tooMuch = "The script's pictures would take 1 MB, more than the 1 MB a script may use";
  const struct {
    const char* script;
    const char* refusedLine;  // nullptr: the run ends well
  } cases[] = {
      // Each saved picture stays; the fourth new one would be the sixth held.
      {"EFFECT 990 1 1 1 1 1\nSAVE a\nEFFECT 990 1 1 1 1 1\nSAVE b\nEFFECT 990 1 1 1 1 1\nSAVE c\n"
       "EFFECT 990 1 1 1 1 1",
       "Line 7: "},
      // Without the slots every step lets the picture before it go.
      {"EFFECT 990 1 1 1 1 1\nEFFECT 990 1 1 1 1 1\nEFFECT 990 1 1 1 1 1\nEFFECT 990 1 1 1 1 1", nullptr},
      // Slots naming the same picture hold it once.
      {"SAVE a\nSAVE b\nSAVE c\nEFFECT 990 1 1 1 1 1\nENHANCE\nBLEND a 50", nullptr},
      // Twice the size with the source following: four times two pictures more.
      {"RESIZE 200% 200%", "Line 1: "},
      // Even to its own size, scaling filters bands of rows on every worker: more than this small
      // ceiling leaves.
      {"SAVE a\nRESIZE 101 40\nRESIZE 50% 100%", "Line 2: "},
      // An effect's working memory counts with its new picture: two held, one new and two worked in fit;
      // a third held one does not.
      {"EFFECT 992 1 1 1 1 1", nullptr},
      {"EFFECT 990 1 1 1 1 1\nEFFECT 992 1 1 1 1 1", "Line 2: "},
      // Comic print's buffers are many times its picture.
      {"EFFECT 203 10 0 100 50 60", "Line 1: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    std::string error;
    const gfx::ImageRef result = run(c.script, error);
    if (!c.refusedLine) {
      EXPECT_NE(result, nullptr) << error;
      continue;
    }
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(error, c.refusedLine + tooMuch);
  }
}

// Whatever the ceiling, a run it lets through holds no more than it at any moment: each step counts
// what it works in (layers, shadows, stretched copies, tables), not only the picture it makes. The
// pictures are large enough that small bookkeeping (row tables, histograms) stays far below one of them.
TEST_F(ScriptEngineTest, ARunTheCeilingLetsThroughNeverHoldsMoreThanIt) {
  constexpr int kSide = 512;
  const uint64_t picture = uint64_t(kSide) * kSide * 4;
  constexpr uint64_t kBookkeeping = 128 << 10;
  source_ = solidImage(kSide, kSide, 0xFF2040A0);
  working_ = solidImage(kSide, kSide, 0xFFA04020);
  script::ScriptContext context;
  context.frames = {solidImage(30, 30, 0xFF806040)};
  context.textures = {solidImage(64, 64, 0xFF808080)};
  context.brushAtlas = engine::AssetRepository::instance().image("TemplateMatchingBrushes");
  const char* scripts[] = {
      "TEXT 0 0 'WWWW' size=300 shadow=on",
      "TEXT 10 10 'WW' size=90",
      "TEXT 0 0 'W' size=60000 shadow=on",
      "RESIZE 64 64\nSAVE a\nLOAD dst\nBLEND a 50 multiply",
      "BLEND src 50",
      "TEXTURE #0 80 3",
      "ENHANCE",
      "RESIZE 150% 150%",
      "RESIZE 20% 20%\nRESIZE 900% 900%",
      "FRAME #0 30",
      "FRAME BRUSHSTROKES 40 brush=60",
      "EFFECT 990 1 1 1 1 1",
      "EFFECT 203 10 0 100 50 60",
  };
  for (const char* text : scripts) {
    for (int pictures = 2; pictures <= 16; ++pictures) {
      SCOPED_TRACE(std::string(text) + " under " + std::to_string(pictures) + " pictures");
      memoryCeiling_ = pictures * picture;
      std::string error;
      gfx::MemoryMeter meter;
      const bool ran = run(text, error, context) != nullptr;
      // The source and the working picture were held before the meter started.
      if (ran) EXPECT_LE(2 * picture + meter.peakBytes(), memoryCeiling_ + kBookkeeping);
      else EXPECT_NE(error.find("more than the"), std::string::npos) << error;
    }
  }
}

// Esc reaches the shared image operations of a step, not only the effects: a step begun with the
// session's cancel set ends the run as cancelled, with no picture.
TEST_F(ScriptEngineTest, AStepsImageOperationsStopOnTheSessionsCancel) {
  source_ = solidImage(1200, 800, 0xFF2040A0);  // large enough to be worked on in parallel
  working_ = solidImage(1200, 800, 0xFFA04020);
  for (const char* line : {"ENHANCE", "RESIZE 300% 300%", "BLEND src 50"}) {
    SCOPED_TRACE(line);
    window_.session.run.cancel = true;
    std::string error;
    EXPECT_EQ(run(line, error), nullptr);
    EXPECT_EQ(error, script::kCancelledByUser);
    window_.session.run.cancel = false;
  }
}

TEST_F(ScriptEngineTest, AnEffectNumberWithoutAnEffectPassesThePictureThrough) {
  std::string error;
  const gfx::ImageRef result = run("EFFECT 777 1 2 3 4 5", error);
  ASSERT_NE(result, nullptr);
  EXPECT_NE(result, working_);  // a new picture of the same pixels
  EXPECT_EQ(result->buffer().row(7)[9], working_->buffer().row(7)[9]);
}

// The example script of the editor, on a real photo: every step of the language at once. The photo is
// painted, framed with strokes and textured; the source stays as it was.
TEST_F(ScriptEngineTest, TheExampleScriptPaintsFramesAndTexturesAPhoto) {
  const char* kExample =
      "# Pictaverne Example Script\n# Lines starting with # are comments\n####################################\n\n"
      "#Start from the source image\nRESET\nEFFECT Watercolor 30 40 40 100 20\nSAVE myslot\nRESET\n"
      "EFFECT Watercolor2 90 20 55 20 55\nBLEND myslot 50\nSAVE myslot\nRESET\nNOCLEAR\n"
      "EFFECT WatercolorSplashes 10 70 10 50 80\nBLEND myslot 70\nEFFECT Adjustments 55 52 55 15 52\n"
      "FONT Georgia 24 italic #AAFFFFFF\nTEXT 99% 99% 'Pictaverne' shadow=on\nFRAME brushstrokes 20 #FFFFFFFF\n"
      "TEXTURE #2 30 1\n";
  source_ = effect_runs::smallPhoto(160, 107);
  ASSERT_NE(source_, nullptr);
  working_ = source_;
  window_.document.source = window_.document.result = source_;
  window_.options.paperTexture.picture = engine::AssetRepository::instance().textureList().at(1).image;
  std::string error;
  const gfx::ImageRef result = run(kExample, error, script::buildScriptContext(window_.session));
  ASSERT_NE(result, nullptr) << error;
  EXPECT_EQ(steps_.size(), 16u);
  EXPECT_EQ(steps_.back(), "16/16 Apply texture");
  // The frame adds its border on every side; its white strokes reach the corners.
  EXPECT_EQ(result->width(), 160 + 40);
  EXPECT_EQ(result->height(), 107 + 40);
  EXPECT_GT(gfx::redOf(result->buffer().row(2)[2]), 200);
  EXPECT_EQ(resultSource_, source_);
  EXPECT_TRUE(window_.options.eraseBackground);
}

}  // namespace
