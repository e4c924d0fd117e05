/*
 * Writes small archives into a scratch folder, reads them back from disk or memory, and checks
 * both the contents and the wording of errors. The hostile cases start from a well-formed archive
 * whose bytes are then cut, flipped or given false sizes, so that one property at a time is wrong.
 * Refusals can come at two points: opening checks the structure and the entry count, while reading
 * checks sizes, the running total and the compressed data itself. Tests of the second kind
 * therefore assert that the open succeeds first.
 */
#include "rtl/zip.h"
#include "scratch_folder.h"
#include "unusual_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::vector<uint8_t> slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put32(std::vector<uint8_t>& data, size_t at, uint32_t v) {
  // Zip fields are little-endian, so the low byte goes first: 5000 (0x1388) becomes 88 13 00 00.
  // The caller must leave four bytes from `at` on.
  for (int i = 0; i < 4; ++i) data[at + i] = uint8_t(v >> (8 * i));
}

// Offsets of every zip record with the given signature ("PK\1\2" central, "PK\3\4" local).
std::vector<size_t> records(const std::vector<uint8_t>& data, uint8_t a, uint8_t b) {
  std::vector<size_t> at;
  // Adding to i instead of subtracting from size() keeps data shorter than four bytes from
  // wrapping the unsigned bound.
  for (size_t i = 0; i + 4 <= data.size(); ++i)
    if (data[i] == 'P' && data[i + 1] == 'K' && data[i + 2] == a && data[i + 3] == b) at.push_back(i);
  return at;
}

class ZipTest : public ::testing::Test {
protected:
  void SetUp() override { dir_ = testing_support::freshScratchFolder("pv-zip"); }

  // An archive with one deflated entry "data.bin" of `size` bytes of 'a'.
  std::vector<uint8_t> oneEntryArchive(size_t size) {
    const fs::path p = dir_ / "one.zip";
    rtl::ZipWriter w;
    std::string error;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(w.create(p, &error)) << error;
    EXPECT_TRUE(w.add("data.bin", std::vector<uint8_t>(size, 'a'), rtl::ZipCompression::Deflate, &error)) << error;
    EXPECT_TRUE(w.close(&error)) << error;
    return slurp(p);
  }
  fs::path dir_;
};

TEST_F(ZipTest, RoundTripWithUtf8NamesFoldersAndBothMethods) {
  const fs::path p = dir_ / "round.zip";
  // The literal is split before the "e" because a hex escape takes every hex digit that follows:
  // "\x9Fe" would be read as one escape, too large for a char.
  const std::string utf8Name =
      "Bilder/Gr\xC3\xBC\xC3\x9F"
      "e \xE2\x98\x80.txt";
  std::vector<uint8_t> big(300000);
  // The i / 1000 term shifts the pattern as it goes; i * 7 alone would repeat every 256 bytes. For
  // i = 1000 the sum is 7001, stored as 89.
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7 + i / 1000);
  {
    rtl::ZipWriter w;
    std::string error;
    ASSERT_TRUE(w.create(p, &error)) << error;
    ASSERT_TRUE(w.add("plain.txt", bytes("hello"), rtl::ZipCompression::Store, &error)) << error;
    ASSERT_TRUE(w.add(utf8Name, bytes("sonnig"), rtl::ZipCompression::Deflate, &error)) << error;
    ASSERT_TRUE(w.add("big.bin", big, rtl::ZipCompression::Deflate, &error)) << error;
    ASSERT_TRUE(w.add("empty", {}, rtl::ZipCompression::Deflate, &error)) << error;
    ASSERT_TRUE(w.addDirectory("Bilder/", &error)) << error;
    ASSERT_TRUE(w.close(&error)) << error;
  }
  const std::vector<uint8_t> file = slurp(p);
  for (const bool fromMemory : {false, true}) {
    rtl::ZipReader r;
    std::string error;
    ASSERT_TRUE(fromMemory ? r.openMemory(file, "memory.zip", &error) : r.open(p, &error)) << error;
    ASSERT_EQ(r.entries().size(), 5u);
    EXPECT_EQ(r.read("plain.txt", 100, &error), bytes("hello")) << error;
    EXPECT_EQ(r.read(utf8Name, 100, &error), bytes("sonnig")) << error;
    // The limit is inclusive: an entry exactly as large as the limit is read, and so is the empty
    // one below with a limit of 0.
    EXPECT_EQ(r.read("big.bin", big.size(), &error), big) << error;
    EXPECT_EQ(r.read("empty", 0, &error), std::vector<uint8_t>{}) << error;
    const auto dirIndex = r.indexOf("Bilder/");
    ASSERT_TRUE(dirIndex);
    EXPECT_TRUE(r.entries()[*dirIndex].isDirectory);
    EXPECT_FALSE(r.entries()[*r.indexOf("big.bin")].isDirectory);
    EXPECT_EQ(r.entries()[*r.indexOf("big.bin")].size, big.size());

    EXPECT_FALSE(r.read("absent", 100, &error));
    EXPECT_NE(error.find("absent"), std::string::npos) << error;
    // Reading by index must refuse a number past the five entries instead of indexing out of
    // range.
    EXPECT_FALSE(r.read(99, 100, &error));
  }
  // The same input gives the same bytes (the bundle is reproducible).
  rtl::ZipWriter again;
  ASSERT_TRUE(again.create(dir_ / "again.zip"));
  ASSERT_TRUE(again.add("plain.txt", bytes("hello"), rtl::ZipCompression::Store));
  ASSERT_TRUE(again.close());
  rtl::ZipWriter once;
  ASSERT_TRUE(once.create(dir_ / "once.zip"));
  ASSERT_TRUE(once.add("plain.txt", bytes("hello"), rtl::ZipCompression::Store));
  ASSERT_TRUE(once.close());
  EXPECT_EQ(slurp(dir_ / "again.zip"), slurp(dir_ / "once.zip"));
}

TEST_F(ZipTest, DamagedArchivesFailWithTheArchiveNamed) {
  const std::vector<uint8_t> good = oneEntryArchive(5000);
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
  };
  // Half the file loses the directory at its end. Cutting just five bytes leaves the directory in
  // place but makes the closing end record, at least 22 bytes long, incomplete.
  const Case cases[] = {
      {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2))},
      {"tail cut", std::vector<uint8_t>(good.begin(), good.end() - 5)},
      {"not a zip", bytes("this is not an archive at all, just text")},
  };
  for (const auto& c : cases) {
    std::string error;
    rtl::ZipReader r;
    EXPECT_FALSE(r.openMemory(c.data, "damaged.zip", &error)) << c.what;
    EXPECT_NE(error.find("damaged.zip"), std::string::npos) << c.what << ": " << error;
    EXPECT_FALSE(r.isOpen());
    // The same through a file.
    const fs::path p = dir_ / "damaged-file.zip";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the reader opens it.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(c.data.data()), long(c.data.size()));
    EXPECT_FALSE(r.open(p, &error)) << c.what;
    EXPECT_NE(error.find("damaged-file.zip"), std::string::npos) << c.what << ": " << error;
  }
  std::string error;
  EXPECT_FALSE(rtl::ZipReader().open(dir_ / "missing.zip", &error));
  EXPECT_NE(error.find("missing.zip"), std::string::npos) << error;
}

// A brush archive the user names is looked at before it is opened: a pipe would hold the loader.
TEST_F(ZipTest, WhatIsNoArchiveFileIsRefusedWithWhatItIs) {
  const testing_support::NamedPipe pipe(dir_ / "brushes.zip");
  ASSERT_TRUE(pipe.made());
  // A relative link target is resolved from the link's own folder, so this link points at itself
  // and following it never ends.
  fs::create_symlink("loop.zip", dir_ / "loop.zip");
  for (const auto& [file, reason] :
       {std::pair{pipe.path(), "it is a named pipe"}, std::pair{dir_ / "loop.zip", "too many levels of symbolic links"},
        std::pair{fs::path("/dev/zero"), "it is a device"}}) {
    std::string error;
    rtl::ZipReader r;
    EXPECT_FALSE(r.open(file, &error)) << file;
    EXPECT_EQ(error, "Cannot open the archive \"" + file.string() + "\": " + reason);
    EXPECT_FALSE(r.isOpen());
  }
}

TEST_F(ZipTest, CorruptCompressedDataIsAReadError) {
  std::vector<uint8_t> data = oneEntryArchive(5000);
  const size_t local = records(data, 3, 4).at(0);
  // A local header has 30 fixed bytes followed by the name, here 8 bytes, so without an extra
  // field the compressed data starts 38 bytes after the signature.
  const size_t payload = local + 30 + strlen("data.bin");
  // XOR with a nonzero mask is certain to change each byte, whatever the compressor wrote there.
  for (size_t i = payload; i < payload + 8; ++i) data[i] ^= 0x5A;
  rtl::ZipReader r;
  std::string error;
  // The headers and the directory are untouched, so the archive still opens and the damage shows
  // only when the entry is inflated.
  ASSERT_TRUE(r.openMemory(data, "flipped.zip", &error)) << error;
  EXPECT_FALSE(r.read("data.bin", 1 << 20, &error));
  EXPECT_NE(error.find("flipped.zip"), std::string::npos) << error;
}

TEST_F(ZipTest, SizesAreCheckedBeforeAndWhileInflating) {
  const std::vector<uint8_t> honest = oneEntryArchive(4 << 20);  // a small zip bomb: 4 MiB of 'a'
  rtl::ZipReader r;
  std::string error;
  ASSERT_TRUE(r.openMemory(honest, "bomb.zip", &error)) << error;
  EXPECT_FALSE(r.read("data.bin", 1 << 20, &error));  // refused before inflating anything
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
  EXPECT_NE(error.find("bomb.zip"), std::string::npos) << error;
  // The limit now equals the entry's 4 MiB, and the same reader still works after its earlier
  // refusal.
  EXPECT_TRUE(r.read("data.bin", 4 << 20, &error)) << error;

  // Headers that lie, consistently in the local and the central record.
  struct Case {
    const char* what;
    uint32_t declared;
    size_t limit;
    const char* message;
  };
  // The entry really holds 3000 bytes. Declaring 1000 or 5000 passes the 1 MiB limit, so the
  // mismatch is found only by inflating; the last size exceeds its 64 MiB limit and is refused on
  // the declaration alone.
  const Case cases[] = {
      {"declares less than it holds", 1000, 1 << 20, "longer than declared"},
      {"declares more than it holds", 5000, 1 << 20, "shorter than declared"},
      {"declares a huge size", 0xFFFFFFF0u, 64u << 20, "too large"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> data = oneEntryArchive(3000);
    // The uncompressed size is at offset 22 in a local header and at 24 in a central one, which
    // has an additional two-byte version field near its start. Both are patched, so the headers
    // agree with each other and only the data contradicts them.
    for (const size_t at : records(data, 3, 4)) put32(data, at + 22, c.declared);
    for (const size_t at : records(data, 1, 2)) put32(data, at + 24, c.declared);
    rtl::ZipReader liar;
    ASSERT_TRUE(liar.openMemory(data, "liar.zip", &error)) << c.what << ": " << error;
    EXPECT_EQ(liar.entries().at(0).size, c.declared) << c.what;
    EXPECT_FALSE(liar.read("data.bin", c.limit, &error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    EXPECT_NE(error.find("liar.zip"), std::string::npos) << c.what << ": " << error;
  }
}

// Zip bombs: entries that claim far more than their stored data could inflate to are refused before
// anything is inflated, and a reader's limits bound the entry count and the bytes inflated in all
// (entries sharing one stored stream would otherwise multiply it).
TEST_F(ZipTest, LimitsBoundEntriesTotalsAndClaims) {
  std::string error;
  std::vector<uint8_t> bomb = oneEntryArchive(3000);  // about 20 stored bytes
  for (const size_t at : records(bomb, 3, 4)) put32(bomb, at + 22, 10u << 20);
  for (const size_t at : records(bomb, 1, 2)) put32(bomb, at + 24, 10u << 20);
  rtl::ZipReader claim;
  ASSERT_TRUE(claim.openMemory(bomb, "claim.zip", &error)) << error;
  // 10 MiB is below the 64 MiB limit, so the size alone would pass. From about 20 stored bytes it
  // would take a ratio near 500,000 to 1, while deflate reaches roughly 1,000 to 1.
  EXPECT_FALSE(claim.read("data.bin", 64u << 20, &error));
  EXPECT_NE(error.find("declares more data than it stores"), std::string::npos) << error;

  const fs::path p = dir_ / "five.zip";
  {
    rtl::ZipWriter w;
    ASSERT_TRUE(w.create(p, &error)) << error;
    for (int i = 0; i < 5; ++i)
      ASSERT_TRUE(w.add("e" + std::to_string(i), std::vector<uint8_t>(1000, 'x'), rtl::ZipCompression::Deflate));
    ASSERT_TRUE(w.close(&error)) << error;
  }
  rtl::ZipReader many;
  // The limits are the entry count, then the total bytes inflated. Five entries exceed 4 and fail
  // at the open; with 5 the same reader accepts the same file, so the bound is inclusive.
  EXPECT_FALSE(many.open(p, &error, {4, 1 << 20}));
  EXPECT_NE(error.find("too many entries"), std::string::npos) << error;
  EXPECT_NE(error.find("five.zip"), std::string::npos) << error;
  EXPECT_TRUE(many.open(p, &error, {5, 1 << 20})) << error;

  rtl::ZipReader total;
  ASSERT_TRUE(total.open(p, &error, {5, 2500})) << error;
  EXPECT_TRUE(total.read("e0", 1000, &error)) << error;
  EXPECT_TRUE(total.read("e1", 1000, &error)) << error;
  // Two reads have used 2000 of the 2500 bytes, and a third would bring the total to 3000.
  EXPECT_FALSE(total.read("e0", 1000, &error));  // the same entry again counts again
  EXPECT_NE(error.find("in all"), std::string::npos) << error;
  ASSERT_TRUE(total.open(p, &error, {5, 2500})) << error;  // a fresh open starts a fresh count
  EXPECT_TRUE(total.read("e2", 1000, &error)) << error;
}

TEST_F(ZipTest, WriterErrorsAndDiscard) {
  std::string error;
  rtl::ZipWriter w;
  EXPECT_FALSE(w.add("x", bytes("y"), rtl::ZipCompression::Store, &error));  // not created
  {
    rtl::ZipWriter discarded;
    ASSERT_TRUE(discarded.create(dir_ / "never.zip"));
    ASSERT_TRUE(discarded.add("x", bytes("y"), rtl::ZipCompression::Store));
  }  // destroyed without close(): nothing written
  EXPECT_FALSE(fs::exists(dir_ / "never.zip"));
  // libzip only touches the disk at close(), so that is where a bad folder shows.
  const bool created = w.create(dir_ / "no" / "such" / "folder.zip", &error);
  // Any of the three steps may be the one that fails. && stops at the first failure, so error
  // keeps that step's message for the check below.
  EXPECT_FALSE(created && w.add("x", bytes("y"), rtl::ZipCompression::Store, &error) && w.close(&error));
  EXPECT_NE(error.find("folder.zip"), std::string::npos) << error;
}

}  // namespace
