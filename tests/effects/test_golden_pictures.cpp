// Every effect and the brush-stroke frame, at fixed seeds, on a small photo and on the same photo half
// transparent, with one worker and with six: the hash of each picture is pinned, so reshaping the code
// around the effects cannot change what they paint. Through the engine, a final run installs the same
// picture, adds one history state and releases the busy state.
//
// After a change that is meant to change pictures: PV_GOLDEN_PRINT=1 test_golden_pictures prints the
// table to paste below.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "effect_runs.h"
#include "effects/painting/brushstroke_frame.h"
#include "engine/asset_repository.h"
#include "rtl/threads.h"

namespace {

// Paints pictures through two routes and reduces each to a 64-bit hash. Two tests call the
// routines synchronously through runSync and frame and look the hash up in a pinned table under a
// key built from the run's settings; the third takes a fresh synchronous result as its expectation
// and compares it with what the engine installs in a fake window. The source pictures are made
// once for the suite and shared. Worker count and random seed are process-wide state, so they must
// be set before a run for its hash to be repeatable.
constexpr uint32_t kSeed = 20261212;

// Every effect of the dispatch table at its default sliders.
struct Effect {
  // Becomes part of the lookup key, so renumbering an effect orphans its pinned hashes even when
  // its picture stays the same.
  int number;
  std::array<int, 5> p;
  // Read only by the engine test, which has to fill the window's options itself; the hand-written
  // settings further down therefore leave it false.
  bool colorTable;
};

// Table entries without a routine are skipped, as there is nothing to run. Each effect that gains
// a routine needs four new entries in kGolden: two pictures, each with one and with six workers.
std::vector<Effect> everyEffect() {
  std::vector<Effect> list;
  for (const engine::EffectDescriptor* d : effects::allEffects())
    if (d->routine) list.push_back({d->number, d->defaults(), d->options.colorTable});
  return list;
}

// clang-format off
// Key: effect/picture/workers.
const std::map<std::string, uint64_t> kGolden = {
    {"100/photo/1", 0xa52b76978d51d837ull},
    {"101/photo/1", 0x21b95d434486439eull},
    {"102/photo/1", 0x3960df254345ba40ull},
    {"200/photo/1", 0x93634dfdbc1ebf2bull},
    {"201/photo/1", 0xbb97d00c20b54eabull},
    {"202/photo/1", 0x9d447b1865a664ebull},
    {"203/photo/1", 0xd8b1c6347e1e29cfull},
    {"204/photo/1", 0x355a211f2fa2f27aull},
    {"300/photo/1", 0xa47becda9aca3229ull},
    {"301/photo/1", 0x5efb23515ec14deaull},
    {"302/photo/1", 0x9459d2aa5456c6abull},
    {"303/photo/1", 0x5b2796a25db41f19ull},
    {"304/photo/1", 0x18d91c36ffb9b0ebull},
    {"305/photo/1", 0xb895e9a427e4fbe6ull},
    {"306/photo/1", 0xc90a54a7054832d6ull},
    {"307/photo/1", 0xe2114df932e17ad2ull},
    {"400/photo/1", 0x075465c185d38a28ull},
    {"401/photo/1", 0x6150211da8e02e4full},
    {"402/photo/1", 0x162442c1b4ed8969ull},
    {"403/photo/1", 0x51054aa2d3f92f8aull},
    {"404/photo/1", 0xb1e84f2c4c70a168ull},
    {"500/photo/1", 0xd57149433516fee9ull},
    {"501/photo/1", 0xc55fcd003c832e31ull},
    {"502/photo/1", 0xcd54a6642249d6f4ull},
    {"503/photo/1", 0x6a40949e965d9f7dull},
    {"900/photo/1", 0x2801034ceac00b70ull},
    {"100/photo/6", 0xa52b76978d51d837ull},
    {"101/photo/6", 0x21b95d434486439eull},
    {"102/photo/6", 0x3960df254345ba40ull},
    {"200/photo/6", 0x93634dfdbc1ebf2bull},
    {"201/photo/6", 0xbb97d00c20b54eabull},
    {"202/photo/6", 0x9d447b1865a664ebull},
    {"203/photo/6", 0xd8b1c6347e1e29cfull},
    {"204/photo/6", 0x355a211f2fa2f27aull},
    {"300/photo/6", 0xa47becda9aca3229ull},
    {"301/photo/6", 0x5efb23515ec14deaull},
    {"302/photo/6", 0x9459d2aa5456c6abull},
    {"303/photo/6", 0x5b2796a25db41f19ull},
    {"304/photo/6", 0xc18c84fdfd122cb4ull},
    {"305/photo/6", 0xb895e9a427e4fbe6ull},
    {"306/photo/6", 0xc90a54a7054832d6ull},
    {"307/photo/6", 0xe2114df932e17ad2ull},
    {"400/photo/6", 0x075465c185d38a28ull},
    {"401/photo/6", 0x6150211da8e02e4full},
    {"402/photo/6", 0x162442c1b4ed8969ull},
    {"403/photo/6", 0x51054aa2d3f92f8aull},
    {"404/photo/6", 0xb1e84f2c4c70a168ull},
    {"500/photo/6", 0xd57149433516fee9ull},
    {"501/photo/6", 0xc55fcd003c832e31ull},
    {"502/photo/6", 0xcd54a6642249d6f4ull},
    {"503/photo/6", 0x6a40949e965d9f7dull},
    {"900/photo/6", 0x2801034ceac00b70ull},
    {"100/translucent/1", 0x21850781090b90efull},
    {"101/translucent/1", 0x0cb44410f882c194ull},
    {"102/translucent/1", 0x73879a0af23a1a13ull},
    {"200/translucent/1", 0x7326d33bf2a64a2bull},
    {"201/translucent/1", 0x8713bb2d0558662bull},
    {"202/translucent/1", 0xf3ef82ce9ef66ca2ull},
    {"203/translucent/1", 0x1ad83da71c1182e5ull},
    {"204/translucent/1", 0x1b73c7dacc65ae50ull},
    {"300/translucent/1", 0x121b92352ee77e85ull},
    {"301/translucent/1", 0xbd3c57ba42b52635ull},
    {"302/translucent/1", 0x9459d2aa5456c6abull},
    {"303/translucent/1", 0xd22dd82ec1504b96ull},
    {"304/translucent/1", 0x57490b4ee9942384ull},
    {"305/translucent/1", 0x4c0b9bf87e5076bcull},
    {"306/translucent/1", 0xae054471fe5882edull},
    {"307/translucent/1", 0x807565ee5ab5f6feull},
    {"400/translucent/1", 0xcba64f69ada9d0aaull},
    {"401/translucent/1", 0xa29af59fa9279c20ull},
    {"402/translucent/1", 0x7125f22d9469ffdaull},
    {"403/translucent/1", 0x7af134f1ecac3000ull},
    {"404/translucent/1", 0xb8f819cadc68595bull},
    {"500/translucent/1", 0x116d684e9ae95705ull},
    {"501/translucent/1", 0xb9930cf06cde86e4ull},
    {"502/translucent/1", 0xd39a6c92a5845e96ull},
    {"503/translucent/1", 0x992ba4ca2d74244bull},
    {"900/translucent/1", 0xc4468346ddc5e5c4ull},
    {"100/translucent/6", 0x21850781090b90efull},
    {"101/translucent/6", 0x0cb44410f882c194ull},
    {"102/translucent/6", 0x73879a0af23a1a13ull},
    {"200/translucent/6", 0x7326d33bf2a64a2bull},
    {"201/translucent/6", 0x8713bb2d0558662bull},
    {"202/translucent/6", 0xf3ef82ce9ef66ca2ull},
    {"203/translucent/6", 0x1ad83da71c1182e5ull},
    {"204/translucent/6", 0x1b73c7dacc65ae50ull},
    {"300/translucent/6", 0x121b92352ee77e85ull},
    {"301/translucent/6", 0xbd3c57ba42b52635ull},
    {"302/translucent/6", 0x9459d2aa5456c6abull},
    {"303/translucent/6", 0xd22dd82ec1504b96ull},
    {"304/translucent/6", 0x9d5740651d4fa76cull},
    {"305/translucent/6", 0x4c0b9bf87e5076bcull},
    {"306/translucent/6", 0xae054471fe5882edull},
    {"307/translucent/6", 0x807565ee5ab5f6feull},
    {"400/translucent/6", 0xcba64f69ada9d0aaull},
    {"401/translucent/6", 0xa29af59fa9279c20ull},
    {"402/translucent/6", 0x7125f22d9469ffdaull},
    {"403/translucent/6", 0x7af134f1ecac3000ull},
    {"404/translucent/6", 0xb8f819cadc68595bull},
    {"500/translucent/6", 0x116d684e9ae95705ull},
    {"501/translucent/6", 0xb9930cf06cde86e4ull},
    {"502/translucent/6", 0xd39a6c92a5845e96ull},
    {"503/translucent/6", 0x992ba4ca2d74244bull},
    {"900/translucent/6", 0xc4468346ddc5e5c4ull},
};
// clang-format on

uint64_t hashOf(const gfx::Image& img) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a over the size and the pixel words
  // Feeds a word in byte by byte, lowest byte first, by shifting rather than by reading memory, so
  // the hash does not depend on the machine's byte order: 0xFF203040 goes in as 40, 30, 20, FF.
  // The multiplication is meant to wrap at 64 bits.
  auto mix = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) h = (h ^ ((v >> (8 * i)) & 0xFF)) * 1099511628211ull;
  };
  // The size goes in first so that pictures with the same pixel sequence but different shapes,
  // such as 2x3 and 3x2, hash differently.
  mix(uint32_t(img.width()));
  mix(uint32_t(img.height()));
  // Reads through row(y) and stops at the width, so whatever may lie between the end of one row
  // and the start of the next stays out of the hash.
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) mix(img.row(y)[x]);
  return h;
}

// Everything a run draws from outside its sliders, set the same before each run.
void startAlike(int workers) {
  // Part of the picture's identity, not just a matter of speed: effect 304 has different pinned
  // hashes for one and for six workers.
  rtl::setWorkerCount(workers);
  rtl::globalRandom().setSeed(kSeed);
}

// The pictures are static because the framework builds a new fixture object for each test while
// the suite setup runs just once. The tests only read them; changing one would alter the input of
// every test that follows.
class GoldenPictures : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    effect_runs::startEffectTests();
    suitePictures["photo"] = effect_runs::smallPhoto(120, 80);
    // Stops the setup here if no photo came back, since the next line dereferences it to derive
    // the half-transparent copy.
    ASSERT_TRUE(suitePictures["photo"]);
    suitePictures["translucent"] = effect_runs::withAlpha(*suitePictures["photo"], 128u);
  }
  static void TearDownTestSuite() { effect_runs::endEffectTests(); }

  static gfx::ImageRef runSync(const Effect& e, const gfx::ImageRef& src, int workers) {
    return effect_runs::runEffect(e.number, e.p, src, kSeed, workers)->snapshot();
  }

  // The frame is not run by effect number as the others are, so it reseeds and sets the workers
  // itself. A reported problem is a non-fatal failure: the picture is still returned, and the
  // caller checks it for null.
  static gfx::ImageRef frame(const gfx::ImageRef& src, int workers) {
    startAlike(workers);
    const auto atlas = engine::AssetRepository::instance().image("TemplateMatchingBrushes");
    std::string problem;
    auto out = effects::applyBrushstrokesFrame(src, atlas, 0xFF203040u, 12, 20, &problem);
    EXPECT_TRUE(problem.empty()) << problem;
    return out;
  }

  static inline std::map<std::string, gfx::ImageRef> suitePictures;
};

TEST_F(GoldenPictures, EveryEffectPaintsWhatItPaintedBefore) {
  const bool print = std::getenv("PV_GOLDEN_PRINT") != nullptr;
  // Each lookup catches a picture without a hash; this count catches the reverse. With 25 effects
  // plus the frame, two pictures and two worker counts, 104 checks must meet 104 entries.
  size_t checked = 0;  // an effect missing from the table leaves a pinned hash unchecked
  auto check = [&](const std::string& key, const gfx::ImageRef& img) {
    ++checked;
    // A fatal assertion inside a lambda leaves only the lambda, so one missing picture does not
    // keep the remaining effects from being checked. It has already been counted above.
    ASSERT_TRUE(img) << key;
    const uint64_t h = hashOf(*img);
    // Printed before the lookup, so a new effect's line appears even though it has no entry yet.
    // The comparisons still run while printing, so failures are expected when the pictures have
    // changed.
    if (print) std::printf("    {\"%s\", 0x%016llxull},\n", key.c_str(), static_cast<unsigned long long>(h));
    const auto it = kGolden.find(key);
    if (it == kGolden.end()) ADD_FAILURE() << key << ": no pinned hash";
    else EXPECT_EQ(h, it->second) << key;
  };
  for (const auto& [name, picture] : suitePictures)
    for (const int workers : {1, 6}) {
      for (const Effect& e : everyEffect())
        check(std::to_string(e.number) + "/" + name + "/" + std::to_string(workers), runSync(e, picture, workers));
      // 900 is a key made up here for the frame. An effect given that number would share the
      // frame's keys and be compared with its hashes.
      check("900/" + name + "/" + std::to_string(workers), frame(picture, workers));
    }
  EXPECT_EQ(checked, kGolden.size());
}

// The brush painters away from their defaults, where other paths of their inner loops run: smooth
// painting's largest stamps, whose footprints leave this small photo at most pixels, stochastic
// painting's tests on every pixel and on every second and third one, felt-tip pen's strokes in
// more than one batch, each laid while the next is searched for; and cartoon's thickest lines, whose
// discs are laid in bands of rows and reach across the bands' borders.
TEST_F(GoldenPictures, PaintersAtTheFarEndsOfTheirSlidersPaintWhatTheyPaintedBefore) {
  const bool print = std::getenv("PV_GOLDEN_PRINT") != nullptr;
  const Effect settings[] = {
      {306, {100, 100, 0, 0, 0}, false},       {306, {70, 40, 0, 0, 0}, false},
      {307, {10, 50, 20, 100, 90}, false},     {307, {10, 50, 70, 90, 90}, false},
      {307, {100, 100, 100, 100, 100}, false}, {202, {100, 100, 100, 100, 100}, false},
      {501, {100, 100, 100, 100, 100}, false},
  };
  // clang-format off
  const std::map<std::string, uint64_t> pinned = {
      {"306/photo/100/100/0/0/0", 0x9b15f04b490796b4ull},
      {"306/photo/70/40/0/0/0", 0xfb002d5adb9a7886ull},
      {"307/photo/10/50/20/100/90", 0x7330db704beb3c1eull},
      {"307/photo/10/50/70/90/90", 0xa145212e9ab8a0e1ull},
      {"307/photo/100/100/100/100/100", 0xf56605e86d6fb24aull},
      {"202/photo/100/100/100/100/100", 0x3ce4506c77b8c592ull},
      {"501/photo/100/100/100/100/100", 0xa0ba212f66094a97ull},
      {"306/translucent/100/100/0/0/0", 0xb3d58c71ac28c651ull},
      {"306/translucent/70/40/0/0/0", 0x4a0bf58ca04e849cull},
      {"307/translucent/10/50/20/100/90", 0x7ac9248f4dc4d861ull},
      {"307/translucent/10/50/70/90/90", 0x670009367618f1b8ull},
      {"307/translucent/100/100/100/100/100", 0xd401b784ff3cb49full},
      {"202/translucent/100/100/100/100/100", 0x795dac423594e602ull},
      {"501/translucent/100/100/100/100/100", 0x0f163289cba355bbull},
  };
  // clang-format on
  for (const auto& [name, picture] : suitePictures)
    for (const Effect& e : settings) {
      // The slider values go into the key because one effect appears with several settings: 306 on
      // the photo at 100, 100, 0, 0, 0 becomes "306/photo/100/100/0/0/0". The worker count is left
      // out, being two for all of these runs.
      std::string key = std::to_string(e.number) + "/" + name;
      for (const int v : e.p) key += "/" + std::to_string(v);
      const uint64_t h = hashOf(*runSync(e, picture, 2));
      if (print) std::printf("      {\"%s\", 0x%016llxull},\n", key.c_str(), static_cast<unsigned long long>(h));
      const auto it = pinned.find(key);
      if (it == pinned.end()) ADD_FAILURE() << key << ": no pinned hash";
      else EXPECT_EQ(h, it->second) << key;
    }
}

TEST_F(GoldenPictures, AFinalRunThroughTheEngineInstallsTheSamePictureOnce) {
  for (const Effect& e : everyEffect()) {
    // Adds the effect's number to any failure in this pass of the loop, as the assertions below do
    // not name it.
    SCOPED_TRACE(e.number);
    const gfx::ImageRef photo = suitePictures["photo"];
    // Computed with one worker to match the startAlike(1) below; with differing counts effect 304
    // would fail although the engine did nothing wrong. This run also uses up random numbers,
    // which is why the seed is set again before the engine starts.
    const uint64_t expected = hashOf(*runSync(e, photo, 1));

    testing_support::FakeWindow window;
    if (e.colorTable) effects::initEmbeddedLuts(window.options.lut);
    window.document.source = window.document.result = photo;
    // Saves the starting picture first, so that the cursor position read next is a baseline from
    // which exactly one step is expected.
    window.document.history.save(window.document.result, window.document.source);
    const int state = window.document.history.cursorPosition();
    startAlike(1);
    engine::EffectEngine::instance().start(window.session, effects::effectNumbered(e.number),
                                           {e.p[0], e.p[1], e.p[2], e.p[3], e.p[4]});
    // The busy state is released by calls that this thread has to pump, so merely sleeping here
    // would never see the run end. A timeout ends the whole test, not just this effect.
    ASSERT_TRUE(rtl::pumpMainThreadCallsFor(std::chrono::seconds(120), [&] { return !window.run.busy(); }));
    ASSERT_TRUE(rtl::waitForThreads(std::chrono::seconds(20), true));
    // Threads may have posted more calls while finishing. Delivering them now, while the window
    // still exists, lets a late message or second history state show up in the checks below.
    rtl::pumpMainThreadCalls();
    ASSERT_TRUE(window.document.result);
    EXPECT_GE(window.hides, 1);
    const engine::EffectDescriptor* d = effects::findEffect(e.number);
    ASSERT_TRUE(d);
    // One short side is enough to refuse: the photo is 120 by 80, so a minimum of 100 would fail
    // on the height alone. The hash computed above is then unused.
    if (photo->width() < d->minSide || photo->height() < d->minSide) {
      // Too small for the effect: nothing installed, and the user is told why.
      EXPECT_EQ(window.document.result, photo);
      EXPECT_EQ(window.document.history.cursorPosition(), state);
      ASSERT_EQ(window.messages.size(), 1u);
      EXPECT_EQ(window.messages.front(), engine::tooSmallMessage("Effect" + std::to_string(e.number), d->minSide));
      continue;
    }
    EXPECT_EQ(hashOf(*window.document.result), expected);
    // Exactly one step: no step would mean the result cannot be undone separately, and two would
    // mean it was installed or saved twice.
    EXPECT_EQ(window.document.history.cursorPosition(), state + 1);
    EXPECT_TRUE(window.messages.empty());
  }
}

}  // namespace
