// What each effect declares it works in besides its input and its result, against what it takes: the
// most bytes it holds at once, metered at two picture sizes so that what does not grow with the picture
// (tables, caches, stamps) drops out.
#include <gtest/gtest.h>

#include "effect_runs.h"
#include "effects/effect_table.h"
#include "gfx/pixel_buffer.h"

namespace {

class WorkingMemoryTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { effect_runs::startEffectTests(); }
  static void TearDownTestSuite() { effect_runs::endEffectTests(); }
};

// The most bytes the run holds at once beyond its input. The effect's caches (brush sheets, stamps) were
// filled by earlier runs at both sizes.
uint64_t peakOf(int number, const gfx::ImageRef& src) {
  gfx::MemoryMeter meter;
  effect_runs::runEffect(number, effects::findEffect(number)->defaults(), src, 7, 1);
  return meter.peakBytes();
}

// What grows with the picture at the effect's defaults, in pictures of its bytes, less the result the
// caller counts, may not pass what the descriptor declares. Small pictures and the defaults keep the test
// quick; the descriptors' numbers are the largest effect-memory finds on photos over the sliders' ends,
// which also counts what the allocator keeps.
TEST_F(WorkingMemoryTest, NoEffectWorksInMorePicturesThanItDeclares) {
  const gfx::ImageRef small = effect_runs::smallPhoto(256, 192), large = effect_runs::smallPhoto(512, 384);
  ASSERT_TRUE(small && large);
  const double added = double(512 * 384 - 256 * 192) * 4;
  for (const engine::EffectDescriptor* d : effects::allEffects()) {
    if (!d->routine) continue;
    for (const gfx::ImageRef& picture : {small, large}) effect_runs::runEffect(d->number, d->defaults(), picture, 7, 1);
    const double grows = (double(peakOf(d->number, large)) - double(peakOf(d->number, small))) / added;
    EXPECT_LE(grows - 1, d->workingMemory) << d->name;
  }
}

}  // namespace
