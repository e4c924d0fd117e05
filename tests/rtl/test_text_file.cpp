/*
 * Checks reading, examining, splitting and writing text files. Most tests put real files, links,
 * pipes or sockets into a fresh scratch folder and compare both the outcome and the wording of the
 * error. checkReadableFile is tested for its verdict on a path, and readTextFile for passing the
 * same reasons on in a message that names the file. Writing is checked through the raw bytes on
 * disk as well as by reading back.
 */
#include "rtl/readable_file.h"
#include "rtl/text_file.h"
#include "scratch_folder.h"
#include "unusual_files.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Takes ints so that bytes above 0x7F can be listed without a narrowing error, and keeps zero
// bytes, which a plain C string would end at.
std::string raw(std::initializer_list<int> bytes) {
  std::string s;
  for (const int b : bytes) s += char(b);
  return s;
}

class TextFileTest : public ::testing::Test {
protected:
  void SetUp() override { dir_ = testing_support::freshScratchFolder("pv-text"); }
  // The temporary stream closes at the end of its statement, so the file is complete when the path
  // is returned. An existing file of that name is overwritten.
  fs::path put(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  fs::path dir_;
};

TEST_F(TextFileTest, DecodesByteOrderMarksAndPassesOtherBytesThrough) {
  // The surrogate pair case, traced: after the mark FF FE, the bytes 3D D8 00 DE are the units
  // D83D and DE00, and 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate or a left-over
  // last byte becomes U+FFFD, while bytes without a mark pass through even if they are not valid
  // UTF-8.
  struct Case {
    const char* what;
    std::string bytes, text;
  };
  // clang-format off
  const Case cases[] = {
      {"plain",                    raw({'a', 0xC3, 0xA4, 'z'}),              "a\u00E4z"},
      {"UTF-8 BOM",                raw({0xEF, 0xBB, 0xBF, 'a', 'b'}),        "ab"},
      {"UTF-16 LE",                raw({0xFF, 0xFE, 'A', 0, 0xE4, 0}),       "A\u00E4"},
      {"UTF-16 BE",                raw({0xFE, 0xFF, 0, 'A', 0x20, 0xAC}),    "A\u20AC"},
      {"UTF-16 LE surrogate pair", raw({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}), "\U0001F600"},
      {"UTF-16 lone surrogate",    raw({0xFF, 0xFE, 0x00, 0xD8, 'A', 0}),    "\uFFFDA"},
      {"UTF-16 odd length",        raw({0xFE, 0xFF, 0, 'A', 0}),             "A\uFFFD"},
      {"invalid UTF-8 kept",       raw({0xFF, 0xC3, '('}),                   raw({0xFF, 0xC3, '('})},
      {"empty",                    "",                                       ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    std::string error;
    const auto text = rtl::readTextFile(put("t.txt", c.bytes), &error);
    ASSERT_TRUE(text) << c.what << ": " << error;
    EXPECT_EQ(*text, c.text) << c.what;
  }
}

TEST_F(TextFileTest, MissingAndOversizedFilesAreNamedInTheError) {
  std::string error;
  EXPECT_FALSE(rtl::readTextFile(dir_ / "absent.txt", &error));
  EXPECT_NE(error.find("absent.txt"), std::string::npos) << error;

  const fs::path big = put("big.txt", std::string(1001, 'x'));
  // Cleared so that the checks below cannot match text left by the first failure.
  error.clear();
  EXPECT_FALSE(rtl::readTextFile(big, &error, 1000));
  EXPECT_NE(error.find("big.txt"), std::string::npos) << error;
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
  // The limit is inclusive: 1001 bytes fail at 1000 and pass at 1001. The error pointer may be
  // null.
  EXPECT_TRUE(rtl::readTextFile(big, nullptr, 1001));

  EXPECT_FALSE(rtl::readTextFile(dir_, &error));
}

// Only a regular file that may be read passes; everything else is named for what it is, without being
// opened (a pipe would hold the looker until a writer came).
TEST_F(TextFileTest, OnlyAReadableRegularFilePassesTheLook) {
  const fs::path file = put("table.cube", "x");
  const testing_support::NamedPipe pipe(dir_ / "pipe.cube");
  ASSERT_TRUE(pipe.made());
  // The link's target is itself, so resolving it never ends. Relative targets are resolved from
  // the link's own folder.
  fs::create_symlink("loop.cube", dir_ / "loop.cube");
  fs::create_symlink("pipe.cube", dir_ / "to-pipe.cube");
  fs::create_symlink("table.cube", dir_ / "to-table.cube");
  fs::create_symlink("absent.cube", dir_ / "dangling.cube");
  fs::create_directory(dir_ / "folder.cube");
  const fs::path socketFile = dir_ / "socket.cube";
  // Binding the socket is what creates its file in the folder, so the descriptor is needed only
  // for that.
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address was zeroed and one byte is held back, so the copied path always ends in a zero.
  std::strncpy(address.sun_path, socketFile.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);

  using P = rtl::FileProblem;
  // Links are judged by what they lead to: to-table.cube passes, to-pipe.cube is a pipe and
  // dangling.cube is missing. A path that goes through a regular file, such as table.cube/inside,
  // also counts as missing, while a name of 5000 characters gets its own kind of problem.
  struct Case {
    fs::path path;
    P problem;
    const char* reason;
  };
  // clang-format off
  const Case cases[] = {
      {file,                      P::None,        ""},
      {dir_ / "to-table.cube",    P::None,        ""},
      {dir_ / "absent.cube",      P::Missing,     "no such file or directory"},
      {dir_ / "dangling.cube",    P::Missing,     "no such file or directory"},
      {file / "inside",           P::Missing,     "no such file or directory"},
      {"",                        P::Missing,     "no such file or directory"},
      {dir_ / "folder.cube",      P::Folder,      "it is a folder"},
      {pipe.path(),               P::NotAFile,    "it is a named pipe"},
      {dir_ / "to-pipe.cube",     P::NotAFile,    "it is a named pipe"},
      {"/dev/zero",               P::NotAFile,    "it is a device"},
      {socketFile,                P::NotAFile,    "it is a socket"},
      {dir_ / "loop.cube",        P::LinkLoop,    "too many levels of symbolic links"},
      {dir_ / "loop.cube" / "x",  P::LinkLoop,    "too many levels of symbolic links"},
      {std::string(5000, 'x'),    P::Unreachable, "file name too long"},
  };
  // clang-format on
  for (const auto& c : cases) {
    const rtl::FileCheck check = rtl::checkReadableFile(c.path);
    // The path is cut to 200 characters so that the 5000-character case does not flood the output.
    EXPECT_EQ(check.problem, c.problem) << c.path.string().substr(0, 200);
    EXPECT_EQ(check.reason, c.reason) << c.path.string().substr(0, 200);
    EXPECT_EQ(check.readable(), c.problem == P::None);
  }
  ::close(sock);
}

TEST_F(TextFileTest, AFileThatMayNotBeReadIsSaidToBeSo) {
  const fs::path secret = put("secret.pvs", "RESET\n");
  ::chmod(secret.c_str(), 0);
  // Root may read a file even with mode 0, so that right is set aside until the end of the test,
  // covering both the check and the read below. Where this cannot be done, the test is skipped.
  const testing_support::WithoutReadOverride asAUser;
  if (!asAUser.holds()) GTEST_SKIP() << "root's right to read every file cannot be set aside here";
  const rtl::FileCheck check = rtl::checkReadableFile(secret);
  EXPECT_EQ(check.problem, rtl::FileProblem::NoPermission);
  EXPECT_EQ(check.reason, "permission denied");
  std::string error;
  EXPECT_FALSE(rtl::readTextFile(secret, &error));
  // The pattern includes the closing quote, which pins the message's form: quoted path, colon,
  // reason.
  EXPECT_NE(error.find("secret.pvs\": permission denied"), std::string::npos) << error;
}

// The reader looks before it opens: a pipe, a device, a folder or a loop of links is refused at once,
// and the message names the file and says what it is.
TEST_F(TextFileTest, WhatIsNoFileIsRefusedWithItsReasonBeforeItIsOpened) {
  const testing_support::NamedPipe pipe(dir_ / "script.pvs");
  ASSERT_TRUE(pipe.made());
  fs::create_symlink("loop.pvs", dir_ / "loop.pvs");
  // The expected text is matched as a part of the message, so the last two cases give only the end
  // of the path and the start of the reason.
  const struct {
    fs::path path;
    std::string says;
  } cases[] = {
      {pipe.path(), "\"" + pipe.path().string() + "\": it is a named pipe"},
      {"/dev/zero", "\"/dev/zero\": it is a device"},
      {dir_, "\"" + dir_.string() + "\": it is a folder"},
      {dir_ / "loop.pvs", "loop.pvs\": too many levels of symbolic links"},
      {dir_ / "absent.pvs", "absent.pvs\": no such file"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(rtl::readTextFile(c.path, &error)) << c.path;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST(SplitLines, AcceptsLfCrlfAndCr) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  // A line break ends a line instead of starting a new one, so "a\n" is one line, "\n" is one
  // empty line and empty text has none. CR LF counts as one break but LF CR as two: "a\n\r\nb" is
  // LF then CR LF, giving "a", "" and "b".
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\rb", {"a", "", "b"}},
      {"a\n\r\nb", {"a", "", "b"}},
      {"a\r\n\rb", {"a", "", "b"}},
      {"\n", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(rtl::splitLines(c.text), c.lines) << '"' << c.text << '"';
}

TEST_F(TextFileTest, WriteReplacesAtomicallyAndRoundTrips) {
  const fs::path p = dir_ / "settings.ini";
  std::string error;
  ASSERT_TRUE(rtl::writeTextFile(p, "first", false, &error)) << error;
  ::chmod(p.c_str(), 0640);
  // The third argument asks for a UTF-8 byte order mark. The mode was changed after the first
  // write, so this second write has permissions to preserve.
  ASSERT_TRUE(rtl::writeTextFile(p, "zweite \xC3\xBC", true, &error)) << error;

  std::ifstream in(p, std::ios::binary);
  // Read without readTextFile, which would strip the mark this check is looking for.
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(raw, "\xEF\xBB\xBFzweite \xC3\xBC");
  EXPECT_EQ(rtl::readTextFile(p), "zweite \xC3\xBC");

  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // replacing keeps the permissions
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(TextFileTest, WriteIntoAMissingFolderFailsAndNamesTheFile) {
  std::string error;
  // The folder "no" was never made, and the write is expected to fail rather than create it.
  EXPECT_FALSE(rtl::writeTextFile(dir_ / "no" / "such.txt", "x", false, &error));
  EXPECT_NE(error.find("such.txt"), std::string::npos) << error;
}

}  // namespace
