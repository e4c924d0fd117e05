// Which dropped file or command-line argument gets opened.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/document/open_rules.h"
#include "tests/app/file_test_util.h"

using namespace app;
namespace fs = std::filesystem;

namespace {

class OpenRules : public testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"a.webp", "B.PNG", "c.jpg", "d.tif", "e.tiff", "notes.txt", "-psn_0_1.png", "-PSN.png"})
      apptest::writeAll(dir_ / name, "x");
    fs::create_directory(dir_ / "folder.png");
    fs::create_symlink(dir_ / "c.jpg", dir_ / "link.gif");
    fs::create_symlink(dir_ / "gone.jpg", dir_ / "broken.png");
  }
  fs::path at(const std::string& name) const { return dir_ / name; }
  apptest::TempDir dir_;
};

TEST_F(OpenRules, PickDroppedFile) {
  struct Case {
    std::vector<std::string> dropped;
    std::string expected;  // empty: nothing opened
  };
  const std::vector<Case> cases = {
      {{"a.webp", "B.PNG", "c.jpg"}, "B.PNG"},             // upper-case extension accepted, rest ignored
      {{"deleted.png", "c.jpg"}, "c.jpg"},                 // vanished file skipped
      {{"folder.png", "broken.png", "e.tiff"}, "e.tiff"},  // folders and dangling links are no files
      {{"link.gif"}, "link.gif"},                          // links followed
      {{"d.tif", "a.webp", "notes.txt"}, ""},              // short .tif and .webp are not drop formats
      {{}, ""},
  };
  for (const auto& c : cases) {
    std::vector<fs::path> files;
    for (const auto& name : c.dropped) files.push_back(at(name));
    const auto picked = pickDroppedFile(files);
    SCOPED_TRACE(c.expected);
    if (c.expected.empty()) EXPECT_FALSE(picked.has_value());
    else EXPECT_EQ(picked, at(c.expected));
  }
}

TEST_F(OpenRules, DragOverTestsExtensionsOnly) {
  EXPECT_TRUE(dragCarriesAcceptedFile({at("deleted.jpeg")}));  // existence is tested on the drop
  EXPECT_TRUE(dragCarriesAcceptedFile({at("notes.txt"), at("x.GIF")}));
  EXPECT_FALSE(dragCarriesAcceptedFile({at("a.webp"), at("d.tif"), at("png")}));
  EXPECT_FALSE(dragCarriesAcceptedFile({}));
}

TEST_F(OpenRules, CommandLinePicture) {
  const fs::path saved = fs::current_path();
  fs::current_path(dir_.path());  // "-psn..." names are relative, as a launcher passes them
  struct Case {
    std::vector<std::string> args;
    std::optional<fs::path> expected;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{"c.jpg", "B.PNG"}, fs::path("c.jpg")},
      {{"missing.jpg", "c.jpg"}, std::nullopt},  // only the first argument counts
      {{"-psn_0_1.png"}, std::nullopt},          // exists, but a session argument
      {{"-PSN.png"}, fs::path("-PSN.png")},      // the prefix test is case-sensitive
      {{"folder.png"}, std::nullopt},
      {{"notes.txt"}, fs::path("notes.txt")},  // any existing file; the decoder judges it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(commandLinePicture(c.args), c.expected);
  }
  fs::current_path(saved);
}

}  // namespace
