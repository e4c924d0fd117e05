// Where a batch writes each result, what it refuses to write, and what it says at the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/script/batch_rules.h"
#include "tests/rtl/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// The name is the stem plus "_PV" plus the extension in lower case, split at the last dot only, so
// "a.b.webp" gives "a.b_PV.webp". A .bmp input is the exception and comes out as .png.
TEST(BatchRules, EachResultGoesBesideItsFileUnderANewName) {
  const struct {
    const char* file;
    const char* output;
  } cases[] = {
      {"/pics/Beach.JPG", "/pics/Beach_PV.jpg"},   {"/pics/photo.PNG", "/pics/photo_PV.png"},
      {"/pics/photo.jpeg", "/pics/photo_PV.jpeg"}, {"/pics/scan.bmp", "/pics/scan_PV.png"},
      {"/pics/noext", "/pics/noext_PV"},           {"/pics/a.b.webp", "/pics/a.b_PV.webp"},
  };
  for (const auto& c : cases) EXPECT_EQ(app::batchOutputFileName(c.file), fs::path(c.output)) << c.file;
}

TEST(BatchRules, OutputsThatCannotBeWrittenOrWouldOverwriteAnInputAreNamed) {
  const fs::path dir = testing_support::freshScratchFolder("batch-rules");
  const fs::path b = dir / "b.png", bDone = dir / "b_PV.png", gif = dir / "anim.gif", plain = dir / "plain";
  // The test creates none of these four files, so the expected answers rest on the paths alone.
  const std::vector<fs::path> inputs = {b, bDone, gif, plain};
  // b's result would replace the input b_PV.png before it is processed.
  EXPECT_EQ(app::batchOutputProblem(b, inputs), "The result would overwrite an input file: b_PV.png");
  // An empty string means no problem: this result would be b_PV_PV.png, which is not among the
  // inputs.
  EXPECT_EQ(app::batchOutputProblem(bDone, inputs), "");
  EXPECT_EQ(app::batchOutputProblem(gif, inputs), "Cannot write this kind of picture: anim_PV.gif");
  // A file without an extension still gets an output name, so the refusal has to come from this
  // check.
  EXPECT_EQ(app::batchOutputProblem(plain, inputs), "Cannot write this kind of picture: plain_PV");
}

TEST(BatchRules, TheEndMessageCountsAndListsWhatWasSkipped) {
  EXPECT_EQ(app::batchCompleteMessage(3, 3, {}), "Batch complete: 3 of 3 images processed.");
  EXPECT_EQ(app::batchCompleteMessage(1, 2, {"Failed to load image: x.jpg"}),
            "Batch complete: 1 of 2 images processed.\nFailed to load image: x.jpg");
  // The fourth argument changes only the opening words; the counts still read processed, then
  // total.
  EXPECT_EQ(app::batchCompleteMessage(2, 5, {}, true), "Batch cancelled: 2 of 5 images processed.");
}

}  // namespace
