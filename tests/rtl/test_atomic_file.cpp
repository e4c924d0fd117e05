// Whole-file writes: a failure at any stage keeps the old file and leaves no temporary behind.
#include "rtl/atomic_file.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "rtl/zip.h"

namespace fs = std::filesystem;

namespace {

// Each test starts in an empty folder, so the number of entries shows exactly what the test and
// the writer left there, including a forgotten temporary file.
class AtomicFileTest : public ::testing::Test {
protected:
  void SetUp() override { dir_ = testing_support::freshScratchFolder("pv-atomic"); }
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The stream is a temporary that closes at the end of the statement, so the bytes are in the
  // file before the next line looks at it.
  void put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
  size_t entries() const { return size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator())); }
  fs::path dir_;
};

TEST_F(AtomicFileTest, ReplacesWholeKeepingPermissionsAndLinks) {
  const fs::path target = dir_ / "picture.png";
  put(target, "old");
  ::chmod(target.c_str(), 0604);
  const fs::path link = dir_ / "link.png";
  fs::create_symlink("picture.png", link);

  std::string error;
  const std::string big(3 << 20, 'x');  // several writes' worth
  // Writing goes through the link. Were the link itself replaced, it would become a plain file and
  // picture.png would still say "old", so the two checks below cover both halves.
  ASSERT_TRUE(rtl::writeFileAtomically(link, {"head:", big, ":tail"}, &error)) << error;
  EXPECT_TRUE(fs::is_symlink(link)) << "the link still points at the file it named";
  EXPECT_EQ(slurp(target), "head:" + big + ":tail");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // 0604 is a mode that a newly created file would hardly get by default, so finding it here shows
  // that it was carried over from the old file.
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  EXPECT_EQ(entries(), 2u) << "no temporary file left";

  const uint8_t bytes[] = {0, 1, 2, 0xFF};
  ASSERT_TRUE(rtl::writeFileAtomically(dir_ / "new.bin", std::span<const uint8_t>(bytes), &error)) << error;
  // The explicit length is needed because the first byte is zero, which would otherwise end the
  // string at once.
  EXPECT_EQ(slurp(dir_ / "new.bin"), std::string("\0\1\2\xFF", 4));
  // A name at the file system's length limit still leaves room for the temporary file's.
  const fs::path longName = dir_ / (std::string(251, 'n') + ".png");
  // 251 + 4 = 255 bytes is the longest name on common Linux file systems, so a temporary name made
  // by adding a suffix to it would be refused.
  ASSERT_TRUE(rtl::writeFileAtomically(longName, {"long"}, &error)) << error;
  EXPECT_EQ(slurp(longName), "long");
}

TEST_F(AtomicFileTest, AFailureAtAnyStageKeepsTheOldFileAndLeavesNoTemporary) {
  using Stage = rtl::WriteFaultStage;
  const struct Case {
    const char* what;
    rtl::WriteFault fault;
  } cases[] = {
      {"the first write fails", {Stage::Write, 0, EIO}},
      {"the disk fills up in the middle of the second piece", {Stage::Write, 70000, ENOSPC}},
      {"the flush finds the disk full", {Stage::Sync, 0, ENOSPC}},
      {"the rename fails", {Stage::Rename, 0, EIO}},
  };
  // With pieces of 65536 bytes, the fault at 70000 strikes 4464 bytes into the second piece, after
  // the first has gone through whole.
  const std::string first(65536, 'a'), second(65536, 'b');
  for (const Case& c : cases) {
    for (const bool existing : {true, false}) {
      const fs::path file = dir_ / "params.pvp";
      // Each round starts from an empty folder; removing a file that isn't there is no error.
      fs::remove(file);
      if (existing) put(file, "the old content");
      std::string error;
      bool written;
      {
        // The fault is confined to this block, so only the write under test meets it and not the
        // checks that follow.
        rtl::ScopedWriteFault fault(c.fault);
        written = rtl::writeFileAtomically(file, {first, second}, &error);
      }
      EXPECT_FALSE(written) << c.what;
      EXPECT_NE(error.find("params.pvp"), std::string::npos) << c.what << ": " << error;
      EXPECT_NE(error.find(std::strerror(c.fault.error)), std::string::npos) << c.what << ": " << error;
      if (existing) EXPECT_EQ(slurp(file), "the old content") << c.what;
      else EXPECT_FALSE(fs::exists(file)) << c.what;
      EXPECT_EQ(entries(), existing ? 1u : 0u) << c.what << ": a temporary file was left";
    }
  }
  // The fault ends with its scope.
  std::string error;
  EXPECT_TRUE(rtl::writeFileAtomically(dir_ / "params.pvp", {"after"}, &error)) << error;
}

TEST_F(AtomicFileTest, RefusesFoldersReadOnlyFilesAndMissingFolders) {
  std::string error;
  fs::create_directory(dir_ / "taken.png");
  EXPECT_FALSE(rtl::writeFileAtomically(dir_ / "taken.png", {"x"}, &error));
  EXPECT_TRUE(fs::is_directory(dir_ / "taken.png"));
  EXPECT_FALSE(rtl::writeFileAtomically(dir_ / "no" / "such.txt", {"x"}, &error));
  EXPECT_NE(error.find("such.txt"), std::string::npos) << error;
  // Only taken.png remains: the failed writes left no temporary, and the missing folder "no" was
  // not created for them.
  EXPECT_EQ(entries(), 1u);

  // A file the user made read-only is not replaced behind their back (root may write any file).
  put(dir_ / "locked.txt", "keep");
  ::chmod((dir_ / "locked.txt").c_str(), 0444);
  if (::geteuid() != 0) {
    // Renaming over a file needs write permission on the folder only, so the refusal must come
    // from a look at the file's own permissions.
    EXPECT_FALSE(rtl::writeFileAtomically(dir_ / "locked.txt", {"new"}, &error));
    EXPECT_NE(error.find(std::strerror(EACCES)), std::string::npos) << error;
    EXPECT_EQ(slurp(dir_ / "locked.txt"), "keep");
  }
}

TEST_F(AtomicFileTest, ArchivesAreWrittenTheSameWay) {
  const fs::path file = dir_ / "brushes.zip";
  put(file, "the old archive");
  // The steps stop at the first failure, which leaves its message in error. A write error may
  // surface in any of the three, so the test looks only at the joint result. On failure the writer
  // goes out of scope here, and the old archive must survive that.
  const auto build = [&](std::string* error) {
    rtl::ZipWriter w;
    const std::vector<uint8_t> data(200000, 7);
    return w.create(file, error) && w.add("a.png", data, rtl::ZipCompression::Deflate, error) && w.close(error);
  };
  std::string error;
  {
    // The limit has to be small: 200000 equal bytes deflate to a few hundred at most, so a fault
    // set much later would never be reached.
    rtl::ScopedWriteFault fault({rtl::WriteFaultStage::Write, 100, ENOSPC});
    EXPECT_FALSE(build(&error));
  }
  EXPECT_NE(error.find(std::strerror(ENOSPC)), std::string::npos) << error;
  EXPECT_EQ(slurp(file), "the old archive");
  EXPECT_EQ(entries(), 1u);

  ASSERT_TRUE(build(&error)) << error;
  rtl::ZipReader r;
  ASSERT_TRUE(r.open(file, &error)) << error;
  EXPECT_EQ(r.read("a.png", 200000, &error), std::vector<uint8_t>(200000, 7)) << error;
}

}  // namespace
