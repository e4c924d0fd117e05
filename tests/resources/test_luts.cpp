// The built-in colour tables as effect 404 reads them: one archive holding the folder entry and the
// 18 tables in their order, each a valid 3D .cube of an allowed size with LF line ends, no byte-order
// mark, only the keywords we write, values within 0..1; and the same bytes on every run.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "rtl/zip.h"

namespace fs = std::filesystem;

namespace {

// Entry i + 1 of the archive is compared with name i, so this order is part of what is tested.
// Each name also builds the path inside the archive and the expected TITLE line, so a change here
// must match the generated tables in all three places.
const std::vector<std::string> kNames = {
    "Architecture", "Blues",       "Cinematic saturation", "Cinematic",           "Cyan skies",
    "Film print",   "Film tone 1", "Film tone 2",          "Golden hour",         "HDR natural",
    "HDR",          "Kodachrome",  "Monochrome artistic",  "Monochrome balanced", "Monochrome vintage",
    "Portrait",     "Rich colors", "Vibrant light"};

// A file that can't be opened gives an empty vector and no error, so a caller has to check for
// emptiness itself.
std::vector<uint8_t> bytesOf(const fs::path& f) {
  std::ifstream in(f, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The two archives come from separate folders set at build time. The content tests read the first
// alone; the second serves only for the byte comparison.
const fs::path kRunA = fs::path(PV_LUTS_A) / "PICTAVERNE_LUTS.zip";
const fs::path kRunB = fs::path(PV_LUTS_B) / "PICTAVERNE_LUTS.zip";

}  // namespace

TEST(Luts, ArchiveHoldsTheFolderAndTheTablesInOrder) {
  rtl::ZipReader zip;
  std::string error;
  ASSERT_TRUE(zip.open(kRunA, &error)) << error;
  const auto& entries = zip.entries();
  // Fatal on purpose: the loop below indexes up to entry 18, so a shorter archive must stop here,
  // before it reads past the end. The extra one is the folder entry.
  ASSERT_EQ(entries.size(), kNames.size() + 1);
  EXPECT_EQ(entries[0].name, "Pictaverne_LUTs/");
  EXPECT_TRUE(entries[0].isDirectory);
  for (size_t i = 0; i < kNames.size(); ++i) {
    EXPECT_EQ(entries[i + 1].name, "Pictaverne_LUTs/" + kNames[i] + ".cube");
    EXPECT_FALSE(entries[i + 1].isDirectory);
  }
}

TEST(Luts, EveryTableIsAValidCube) {
  rtl::ZipReader zip;
  std::string error;
  ASSERT_TRUE(zip.open(kRunA, &error)) << error;
  for (const std::string& name : kNames) {
    SCOPED_TRACE(name);
    const auto data = zip.read("Pictaverne_LUTs/" + name + ".cube", 8u << 20, &error);
    ASSERT_TRUE(data) << error;
    const std::string text(data->begin(), data->end());
    ASSERT_GE(text.size(), 3u);
    EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // std::getline would accept a last row without a line end, so the loop below can't notice one
    // missing.
    ASSERT_EQ(text.back(), '\n');

    std::istringstream in(text);
    int size = 0, rows = 0;
    // Range errors are gathered in one flag, so a bad table reports a single failure and not one
    // for each of its thousands of values.
    bool title = false, domainMin = false, domainMax = false, valuesOk = true;
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream words(line);
      std::string first;
      words >> first;
      if (first == "TITLE") {
        EXPECT_EQ(line, "TITLE \"" + name + "\"");
        title = true;
      } else if (first == "LUT_3D_SIZE") {
        EXPECT_EQ(rows, 0) << "size after data";
        words >> size;
      } else if (first == "DOMAIN_MIN") {
        EXPECT_EQ(line, "DOMAIN_MIN 0.0 0.0 0.0");
        domainMin = true;
      } else if (first == "DOMAIN_MAX") {
        EXPECT_EQ(line, "DOMAIN_MAX 1.0 1.0 1.0");
        domainMax = true;
      } else {
        // A data row is known by its first character. A row starting with "-0.1" or ".5" and any
        // unknown keyword stop here, while "1.2" gets through and is caught by the range check.
        ASSERT_TRUE(first[0] == '0' || first[0] == '1') << "unexpected line: " << line;
        std::istringstream values(line);
        double v[3];
        std::string extra;
        ASSERT_TRUE(values >> v[0] >> v[1] >> v[2]) << line;
        // Reading a fourth word must fail, which proves that the row holds exactly three values.
        ASSERT_FALSE(values >> extra) << line;
        for (double x : v) valuesOk = valuesOk && x >= 0 && x <= 1;
        ++rows;
      }
    }
    EXPECT_TRUE(title && domainMin && domainMax);
    EXPECT_TRUE(size == 25 || size == 32 || size == 33) << size;
    // Size 33 needs 33 * 33 * 33 = 35937 rows. A missing size line leaves 0, which the check
    // before this one reports.
    EXPECT_EQ(rows, size * size * size);
    EXPECT_TRUE(valuesOk);
  }
}

// The corners of every colour table stay in order: black stays darker than white.
TEST(Luts, BlackStaysDarkerThanWhite) {
  rtl::ZipReader zip;
  std::string error;
  ASSERT_TRUE(zip.open(kRunA, &error)) << error;
  for (const std::string& name : kNames) {
    SCOPED_TRACE(name);
    const auto data = zip.read("Pictaverne_LUTs/" + name + ".cube", 8u << 20, &error);
    ASSERT_TRUE(data) << error;
    std::istringstream in(std::string(data->begin(), data->end()));
    // A .cube file lists red fastest and blue slowest, so its first row is the output for black
    // and its last row the output for white.
    std::vector<double> first, last;
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || !(line[0] == '0' || line[0] == '1')) continue;
      std::istringstream values(line);
      std::vector<double> v(3);
      values >> v[0] >> v[1] >> v[2];
      if (first.empty()) first = v;
      last = v;
    }
    ASSERT_FALSE(first.empty());
    // The sums run from 0 to 3, and white must lead by more than 1. With black at 0.1 in each
    // channel, a sum of 0.3, white has to sum to more than 1.3.
    EXPECT_LT(first[0] + first[1] + first[2] + 1.0, last[0] + last[1] + last[2]);
  }
}

TEST(Luts, SameBytesOnEveryRun) {
  const auto a = bytesOf(kRunA), b = bytesOf(kRunB);
  // Two unreadable files would both be empty and compare equal, so this check has to come first.
  ASSERT_FALSE(a.empty());
  EXPECT_TRUE(a == b);
}
