// Running scripts for the window: on a worker thread under the busy claim, with the editor told how
// every request ended, and the result installed as one undo step or the document put back.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/script/script_hosting.h"
#include "effects/effect_table.h"
#include "engine/asset_repository.h"
#include "rtl/main_thread.h"
#include "rtl/resource_bundle.h"
#include "rtl/threads.h"
#include "script/script_context.h"
#include "script/script_parser.h"
#include "tests/effects/test_effect_table.h"
#include "tests/engine/fake_window.h"

namespace {

using testing_support::solidImage;

constexpr int kWaitsForCancel = 993;

// Runs until the run is cancelled (at most ten seconds).
void waitingEffect(const engine::EffectRun& a) {
  for (int i = 0; i < 1000; ++i) {
    a.report.checkpoint();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The program's effects, and the waiting one under its number.
effects::EffectTable scriptEffects() {
  static const testing_support::TestEffectTable kTable{{kWaitsForCancel, waitingEffect}};
  return kTable;
}

struct FakeEditor : app::ScriptEditorLink {
  bool visible = true;
  std::vector<std::string> progress;
  std::vector<std::string> finished;
  bool editorVisible() const override { return visible; }
  void updateProgress(int step, int total, const std::string& label) override {
    progress.push_back(std::to_string(step) + "/" + std::to_string(total) + ": " + label);
  }
  void finishRun(const std::string& error) override { finished.push_back(error); }
};

class ScriptHostingTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    rtl::setMainThread();
    rtl::ResourceBundle::instance().open(PV_ASSET_BUNDLE);
  }

  void SetUp() override {
    picture_ = solidImage(40, 30, 0xFF336699);
    window_.document.source = window_.document.result = picture_;
    window_.document.history.save(picture_, picture_);
    hosting_.setEditor(&editor_);
    hosting_.onDocumentChanged = [this] { ++shown_; };
  }

  // The hand-over ends the busy state before its thread has quite finished: wait for both.
  void TearDown() override {
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_TRUE(rtl::waitForThreads(std::chrono::seconds(30), true));
  }

  bool waitUntilIdle() {
    return rtl::pumpMainThreadCallsFor(std::chrono::seconds(30), [this] { return !window_.run.busy(); });
  }

  testing_support::FakeWindow window_;
  app::ScriptHosting hosting_{window_.session, scriptEffects()};
  FakeEditor editor_;
  gfx::ImageRef picture_;
  int shown_ = 0;
};

TEST_F(ScriptHostingTest, AFinishedRunIsOneUndoStepAndTheEditorHearsEveryStep) {
  ASSERT_TRUE(hosting_.runOnCurrentImage("RESIZE 50% 50%\n# half\nSWAP"));
  EXPECT_TRUE(hosting_.running());
  EXPECT_TRUE(window_.run.busy());  // the busy claim: Apply, opening and closing wait
  ASSERT_TRUE(waitUntilIdle());
  EXPECT_FALSE(hosting_.running());
  EXPECT_EQ(editor_.progress, (std::vector<std::string>{"1/2: Resize to 50%x50%", "2/2: Swap source \u2194 result"}));
  EXPECT_EQ(editor_.finished, std::vector<std::string>{""});
  ASSERT_NE(window_.document.result, nullptr);
  EXPECT_EQ(window_.document.result->width(), 20);
  EXPECT_EQ(window_.document.source, window_.document.result);  // SWAP made the result the source
  EXPECT_EQ(window_.document.history.count(), 2);
  EXPECT_EQ(shown_, 1);
  gfx::ImageRef display, source;
  ASSERT_TRUE(window_.document.history.undo(display, source));
  EXPECT_EQ(display->width(), 40);
}

TEST_F(ScriptHostingTest, RefusalsAndParseErrorsReachTheEditorAtOnce) {
  EXPECT_FALSE(hosting_.runOnCurrentImage("FOO 1\nEFFECT 300\n"));
  EXPECT_EQ(editor_.finished.back(), "Line 1: Unknown command \"FOO\"");
  EXPECT_FALSE(window_.run.busy());

  ASSERT_TRUE(hosting_.runOnCurrentImage("EFFECT 993 0 0 0 0 0"));
  EXPECT_FALSE(hosting_.runOnCurrentImage("SWAP"));
  EXPECT_EQ(editor_.finished.back(), "A script is already running");
  window_.run.cancel = true;
  ASSERT_TRUE(waitUntilIdle());
  EXPECT_EQ(editor_.finished.back(), "Cancelled by user");

  // A final effect run holds the busy claim: the editor hears the busy message.
  const uint64_t token = window_.run.claim(engine::effectClaim(effects::effectNumbered(300)));
  EXPECT_FALSE(hosting_.runOnCurrentImage("SWAP"));
  EXPECT_EQ(editor_.finished.back(), "Please wait for \"Effect300\" to finish processing.");
  window_.run.release(token);

  window_.document.result = nullptr;
  EXPECT_FALSE(hosting_.runOnCurrentImage("SWAP"));
  EXPECT_EQ(editor_.finished.back(), "No image loaded");
  EXPECT_EQ(window_.document.history.count(), 1);
}

// A cancelled or failed run puts the document back as it was, whatever its steps showed meanwhile,
// and the editor leaves its running state even when it was hidden during the run.
TEST_F(ScriptHostingTest, CancelAndFailureLeaveTheDocumentAsItWas) {
  const struct {
    const char* script;
    bool cancel;
    const char* error;
  } cases[] = {
      {"RESIZE 10 10\nNOCLEAR\nEFFECT 993 0 0 0 0 0", true, "Cancelled by user"},
      {"RESIZE 10 10\nNOCLEAR\nLOAD nowhere", false, "Line 3: Slot \"nowhere\" not found"},
  };
  for (const auto& c : cases) {
    editor_.visible = false;
    editor_.progress.clear();
    ASSERT_TRUE(hosting_.runOnCurrentImage(c.script)) << c.script;
    if (c.cancel) {
      // Let it reach the effect, whose RESIZE already showed a 10 x 10 picture.
      ASSERT_TRUE(rtl::pumpMainThreadCallsFor(
          std::chrono::seconds(10), [&] { return window_.document.result && window_.document.result->width() == 10; }));
      window_.run.cancel = true;
    }
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(editor_.finished.back(), c.error);
    EXPECT_TRUE(editor_.progress.empty());  // hidden: no steps
    EXPECT_EQ(window_.document.result, picture_);
    EXPECT_EQ(window_.document.source, picture_);
    EXPECT_EQ(window_.document.history.count(), 1);
    EXPECT_TRUE(window_.options.eraseBackground);
  }
}

TEST_F(ScriptHostingTest, BatchRunsInstallWithoutAnUndoStep) {
  bool over = false, installed = false;
  const uint64_t batch = window_.run.claim(app::kBatchClaim);
  ASSERT_TRUE(hosting_.runForBatch(
      script::parseScriptText("RESIZE 20 10", '.').commands,
      [&](bool ok, const std::string&) {
        over = true;
        installed = ok;
      },
      batch));
  ASSERT_TRUE(rtl::pumpMainThreadCallsFor(std::chrono::seconds(20), [&] { return over; }));
  window_.run.release(batch);
  ASSERT_TRUE(waitUntilIdle());
  EXPECT_TRUE(over);
  EXPECT_TRUE(installed);
  EXPECT_EQ(window_.document.result->width(), 20);
  EXPECT_EQ(window_.document.history.count(), 1);
  EXPECT_TRUE(editor_.finished.empty());  // the editor has no part in a batch
}

// The context a run is given: the current frame first, then the list; the chosen texture first.
TEST_F(ScriptHostingTest, TheContextPutsTheCurrentChoicesFirst) {
  engine::AssetRepository& assets = engine::AssetRepository::instance();
  const gfx::ImageRef builtInFrame = assets.frame();
  ASSERT_NE(builtInFrame, nullptr);
  const auto frames = assets.frameList();
  const auto textures = assets.textureList();
  ASSERT_FALSE(frames.empty());
  window_.options.paperTexture.picture = textures.at(1).image;
  window_.options.paperTexture.strength = 30.5f;
  window_.options.frame.margin = 12.5f;

  script::ScriptContext c = script::buildScriptContext(window_.session);
  ASSERT_EQ(c.frames.size(), frames.size() + 1);
  EXPECT_EQ(c.frames[0], builtInFrame);
  EXPECT_EQ(c.frames[1], frames[0].image);
  ASSERT_EQ(c.textures.size(), textures.size() + 1);
  EXPECT_EQ(c.textures[0], textures[1].image);
  EXPECT_EQ(c.textureStrength, 30);  // halves to even
  EXPECT_EQ(c.frameMarginSize, 12);
  EXPECT_NE(c.brushAtlas, nullptr);

  // Without a current frame, FRAME #0 is the first of the list.
  assets.setFrame(nullptr);
  c = script::buildScriptContext(window_.session);
  EXPECT_EQ(c.frames.at(0), frames[0].image);
  assets.setFrame(builtInFrame);
}

}  // namespace
