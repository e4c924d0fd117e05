/*
 * Checks where the program looks for the documents folder, its settings and its own executable.
 * The folder tests run against an empty scratch home: the fixture saves the two environment
 * variables, points HOME at the scratch folder and clears XDG_CONFIG_HOME, then undoes this
 * afterwards. Each test adds only the folders and the user-dirs.dirs file its case needs.
 */
#include "rtl/paths.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

// A throw-away home folder; HOME and XDG_CONFIG_HOME point into it for the test's duration.
class PathsTest : public ::testing::Test {
protected:
  void SetUp() override {
    saveEnv("HOME", savedHome_);
    saveEnv("XDG_CONFIG_HOME", savedConfig_);
    home_ = testing_support::freshScratchFolder("pv-paths");
    ::setenv("HOME", home_.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    restoreEnv("HOME", savedHome_);
    restoreEnv("XDG_CONFIG_HOME", savedConfig_);
    fs::remove_all(home_);
  }
  void writeUserDirs(const fs::path& configDir, const std::string& text) {
    fs::create_directories(configDir);
    std::ofstream(configDir / "user-dirs.dirs") << text;
  }
  static void saveEnv(const char* name, std::optional<std::string>& out) {
    // An unset variable leaves the optional empty, which restoreEnv turns back into unset rather
    // than into an empty value.
    if (const char* v = std::getenv(name)) out = v;
  }
  static void restoreEnv(const char* name, const std::optional<std::string>& v) {
    if (v) ::setenv(name, v->c_str(), 1);
    else ::unsetenv(name);
  }
  fs::path home_;
  std::optional<std::string> savedHome_, savedConfig_;
};

TEST_F(PathsTest, DocumentsFallBackToDocumentsFolderThenHome) {
  // The home is still empty here, so neither a configured folder nor Documents can be found.
  EXPECT_EQ(rtl::documentsDir(), home_);
  fs::create_directories(home_ / "Documents");
  EXPECT_EQ(rtl::documentsDir(), home_ / "Documents");
}

TEST_F(PathsTest, DocumentsFromUserDirsWithHomeExpanded) {
  fs::create_directories(home_ / "Dokumente");
  // Documents exists as well, so the result shows that the configured folder goes before the
  // fallback.
  fs::create_directories(home_ / "Documents");
  writeUserDirs(home_ / ".config",
                "# written by the "
                "desktop\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente/\"\n");
  // The entry ends in a slash, which must be gone from the result: as paths, "Dokumente/" and
  // "Dokumente" compare unequal.
  EXPECT_EQ(rtl::documentsDir(), home_ / "Dokumente");
}

TEST_F(PathsTest, XdgConfigHomeIsWhereUserDirsAndSettingsLive) {
  const fs::path config = home_ / "cfg";
  const fs::path absoluteDocs = home_ / "elsewhere" / "docs";
  fs::create_directories(absoluteDocs);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  writeUserDirs(config, "XDG_DOCUMENTS_DIR=\"" + absoluteDocs.string() + "\"\n");
  EXPECT_EQ(rtl::documentsDir(), absoluteDocs);
  EXPECT_EQ(rtl::settingsDir(), config / "pictaverne");

  ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  // A relative XDG_CONFIG_HOME counts as unset, so the settings go back under .config in the home.
  EXPECT_EQ(rtl::settingsDir(), home_ / ".config" / "pictaverne");
}

TEST_F(PathsTest, ConfiguredDocumentsFolderThatDoesNotExistIsIgnored) {
  writeUserDirs(home_ / ".config", "XDG_DOCUMENTS_DIR=\"$HOME/Gone\"\n");
  EXPECT_EQ(rtl::documentsDir(), home_);
}

TEST(Paths, ExecutableDirHoldsThisTest) {
  const fs::path dir = rtl::executableDir();
  ASSERT_FALSE(dir.empty());
  // This holds only while the test binary is named test_paths.
  EXPECT_TRUE(fs::exists(dir / "test_paths"));
}

}  // namespace
