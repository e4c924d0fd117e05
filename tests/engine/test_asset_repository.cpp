// The asset repository: packing the user's brush files into a sheet, the built-in lists and the
// watercolour luma grid.
#include "../rtl/scratch_folder.h"
#include "engine/asset_repository.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "engine/brush_sheet.h"
#include "gfx/codec.h"
#include "gfx/surface.h"
#include "rtl/numbers.h"
#include "rtl/resource_bundle.h"
#include "rtl/zip.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// The repository is a singleton that remembers what it decoded, so the bundle is opened before any
// test can ask for a picture.
class BundleEnvironment : public ::testing::Environment {
public:
  // A fatal failure here stops googletest before it runs a test, so a bundle that does not open is
  // reported once, with its error, and not as a missing picture in test after test.
  void SetUp() override {
    ASSERT_TRUE(rtl::ResourceBundle::instance().open(PV_ASSET_BUNDLE)) << rtl::ResourceBundle::instance().error();
  }
};
// Initialising a namespace-scope constant registers the environment before main starts the tests.
// googletest takes ownership of the object, so nothing here deletes it.
const auto* const kBundle = ::testing::AddGlobalTestEnvironment(new BundleEnvironment);

gfx::ImageRef solid(int w, int h, uint32_t color) {
  auto s = gfx::Surface::make(w, h);
  for (int y = 0; y < h; ++y) std::fill_n(s->row(y), w, color);
  return s->snapshot();
}

// Images go to disk as PNG unless a test asks otherwise: PNG is lossless, so colours can be
// compared exactly after the round trip.
std::vector<uint8_t> encoded(const gfx::ImageRef& img, gfx::codec::Format f = gfx::codec::Format::Png) {
  return gfx::codec::encode(*img, f, f == gfx::codec::Format::Png ? 1 : 90);
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces whatever the file held. The stream closes on return, so the file is complete when the
// caller reads or loads it.
void spill(const fs::path& p, const std::vector<uint8_t>& data) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// Right and bottom are exclusive: a full cell is {0, 0, 256, 256}.
struct Box {
  int l, t, r, b;
  bool operator==(const Box&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << "[" << b.l << "," << b.t << " - " << b.r << "," << b.b << ")";
}

// The pixels with any alpha in cell `index` of a sheet, relative to the cell; {0,0,0,0} when empty.
Box coveredInCell(const gfx::Image& sheet, int index) {
  // Cells run row by row, eight to a row: index 9 is column 1 of row 1, so its corner is at (256,
  // 256).
  const int x0 = kBrushCellSize * (index % kBrushSheetColumns), y0 = kBrushCellSize * (index / kBrushSheetColumns);
  // Starts inside out, so the first covered pixel sets all four sides.
  Box box{kBrushCellSize, kBrushCellSize, 0, 0};
  for (int y = 0; y < kBrushCellSize; ++y)
    for (int x = 0; x < kBrushCellSize; ++x)
      if (sheet.row(y0 + y)[x0 + x] >> 24) {
        box.l = std::min(box.l, x);
        box.t = std::min(box.t, y);
        box.r = std::max(box.r, x + 1);
        box.b = std::max(box.b, y + 1);
      }
  // A covered pixel makes r at least 1, so r == 0 can only mean that none was found.
  return box.r == 0 ? Box{0, 0, 0, 0} : box;
}

// Pixel (128, 128) of the cell. Pictures are centred, so even a flat one covers it: 300 x 100
// fills rows 85 to 170.
uint32_t cellCentre(const gfx::Image& sheet, int index) {
  return sheet.row(kBrushCellSize * (index / kBrushSheetColumns) +
                   kBrushCellSize / 2)[kBrushCellSize * (index % kBrushSheetColumns) + kBrushCellSize / 2];
}

TEST(BrushSheet, EachPictureFillsItsCellCentredWithAspectKept) {
  struct Case {
    int w, h;
    Box covered;  // in the cell
  };
  // The longer side is scaled to 256 and the other follows: 64 x 32 becomes 256 x 128, which
  // leaves (256 - 128) / 2 = 64 empty rows above and below.
  const Case cases[] = {
      {64, 32, {0, 64, 256, 192}},     // enlarged 4x, top edge 64 px into the cell
      {1000, 500, {0, 64, 256, 192}},  // reduced to 256 x 128
      {32, 64, {64, 0, 192, 256}},     // tall: centred horizontally
      {256, 256, {0, 0, 256, 256}},   {1, 1, {0, 0, 256, 256}},
      {300, 100, {0, 85, 256, 171}},  // 256 x 85.33 from row 85.33: pixel centres 85.5 .. 170.5
  };
  BrushSheetBuilder builder;
  // Pictures take cells in the order they are added, so case i is read back from cell i below.
  for (const Case& c : cases) ASSERT_TRUE(builder.add(solid(c.w, c.h, 0xFF2040C0u)));
  const gfx::ImageRef sheet = builder.finish();
  ASSERT_TRUE(sheet);
  // Six pictures fit in one row of eight cells; the sheet keeps its full width and is only as tall
  // as the rows in use.
  EXPECT_EQ(sheet->width(), 2048);
  EXPECT_EQ(sheet->height(), 256);
  for (int i = 0; i < int(std::size(cases)); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(coveredInCell(*sheet, i), c.covered) << c.w << "x" << c.h;
    if (c.covered.b - c.covered.t > 2) {
      EXPECT_EQ(cellCentre(*sheet, i), 0xFF2040C0u) << c.w << "x" << c.h;
    }
  }
  // The six pictures fill cells 0 to 5, so this is the first unused one.
  EXPECT_EQ(coveredInCell(*sheet, 6), (Box{0, 0, 0, 0}));
  EXPECT_EQ(builder.finish(), nullptr);  // nothing added since
}

TEST(BrushSheet, CellRectanglesAreFractionalAndRowMajor) {
  // The rectangle is not rounded to whole pixels: the height is 256 * 100 / 300 = 85.33 and the
  // top margin (256 - 85.33) / 2 = 85.33, hence the tolerance below.
  const gfx::Rect r = brushCellRect(9, 300, 100);  // second row, second column; 256 x 85.33
  EXPECT_FLOAT_EQ(r.l, 256);
  EXPECT_FLOAT_EQ(r.r, 512);
  EXPECT_NEAR(r.t, 256 + 256.0 / 3, 1e-3);
  EXPECT_NEAR(r.b, 256 + 512.0 / 3, 1e-3);
}

TEST(BrushSheet, RefusesBeyondItsCapacity) {
  BrushSheetBuilder builder(2);
  EXPECT_TRUE(builder.add(solid(4, 4, 0xFFFFFFFFu)));
  EXPECT_FALSE(builder.add(nullptr));  // takes no cell
  EXPECT_TRUE(builder.add(solid(4, 4, 0xFFFFFFFFu)));
  EXPECT_FALSE(builder.add(solid(4, 4, 0xFFFFFFFFu)));
  // Neither the null picture nor the one beyond the capacity is counted.
  EXPECT_EQ(builder.count(), 2);
  // The default capacity is the tallest sheet that can still be drawn.
  EXPECT_TRUE(gfx::sizeAllowed(kBrushSheetWidth, kBrushCellSize * ((kMaxBrushCount + 7) / 8)));
  // Adding 7 before dividing rounds up to the rows that kMaxBrushCount needs; adding 8 gives the
  // rows for one picture more. Both checks can hold only while kMaxBrushCount is a multiple of 8,
  // that is, while the last row is full.
  EXPECT_FALSE(gfx::sizeAllowed(kBrushSheetWidth, kBrushCellSize * ((kMaxBrushCount + 8) / 8)));
}

// Each test starts from an empty folder and a known sheet in the singleton repository, so what an
// earlier test loaded cannot show through. Whether a load replaced the sheet is told by comparing
// the image pointer with `before_`.
class LoadBrushes : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = testing_support::freshScratchFolder("pv-brushes");
    AssetRepository::instance().setBrushes(before_);
  }

  fs::path png(const std::string& name, const gfx::ImageRef& img) {
    spill(dir_ / name, encoded(img));
    return dir_ / name;
  }
  struct Entry {
    std::string name;
    std::vector<uint8_t> data;
  };
  // Entries are written in the order given, which the order of brushes in the sheet is checked
  // against. The checks are EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  fs::path zip(const std::string& name, const std::vector<Entry>& entries) {
    rtl::ZipWriter w;
    std::string error;
    EXPECT_TRUE(w.create(dir_ / name, &error)) << error;
    for (const Entry& e : entries) EXPECT_TRUE(w.add(e.name, e.data, rtl::ZipCompression::Deflate, &error)) << error;
    EXPECT_TRUE(w.close(&error)) << error;
    return dir_ / name;
  }
  // The zip's single entry declares `declared` bytes in both its headers, whatever it holds.
  fs::path lyingZip(const std::string& name, const std::string& entry, uint32_t declared) {
    const fs::path p = zip(name, {{entry, encoded(solid(8, 8, 0xFF00FF00u))}});
    std::vector<uint8_t> data = slurp(p);
    // Zip header fields are little-endian, whatever the host's byte order.
    auto put32 = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) data[at + i] = uint8_t(v >> (8 * i));
    };
    // Finds the headers by their signatures, PK 3 4 and PK 1 2. The uncompressed size is at offset
    // 22 in the first and 24 in the second; both are patched so that they agree with each other
    // and only the data contradicts them.
    for (size_t i = 0; i + 4 <= data.size(); ++i) {
      if (data[i] != 'P' || data[i + 1] != 'K') continue;
      if (data[i + 2] == 3 && data[i + 3] == 4) put32(i + 22, declared);  // local header
      if (data[i + 2] == 1 && data[i + 3] == 2) put32(i + 24, declared);  // central directory
    }
    spill(p, data);
    return p;
  }

  fs::path dir_;
  const gfx::ImageRef before_ = solid(2048, 256, 0x80402010u);
};

TEST_F(LoadBrushes, NinePicturesMakeTwoRowsWithSevenEmptyCells) {
  std::vector<fs::path> files;
  std::vector<uint32_t> colors;
  for (int i = 0; i < 9; ++i) {
    // Red rises and blue falls with i, from 0xFF1400C8 to 0xFFB40078, so no two brushes share a
    // colour and a swapped cell is noticed.
    colors.push_back(0xFF000000u | uint32_t(20 * (i + 1)) << 16 | uint32_t(200 - 10 * i));
    files.push_back(png("brush" + std::to_string(i) + ".png", solid(10 + i, 20, colors.back())));
  }
  const BrushLoadResult r = loadBrushesToRepository(files);
  EXPECT_EQ(r.count, 9);
  EXPECT_EQ(r.error, "");
  const gfx::ImageRef sheet = AssetRepository::instance().brushes();
  ASSERT_NE(sheet, before_);
  ASSERT_EQ(sheet->width(), 2048);
  // Nine pictures need a second row of cells: 2 * 256. A fatal check, since the loops below read
  // rows up to 511.
  ASSERT_EQ(sheet->height(), 512);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(cellCentre(*sheet, i), colors[size_t(i)]) << "cell " << i;
  for (int i = 9; i < 16; ++i) EXPECT_EQ(coveredInCell(*sheet, i), (Box{0, 0, 0, 0})) << "cell " << i;
}

TEST_F(LoadBrushes, ArchivesGiveTheirPngEntriesInOrderAfterEarlierFiles) {
  // The mixed case in .Png, .ZIP and .PNG is deliberate: extensions have to match in any case.
  const fs::path first = png("first.Png", solid(16, 16, 0xFFFFFFFFu));
  const fs::path archive = zip("set.ZIP", {{"A.PNG", encoded(solid(10, 10, 0xFFFF0000u))},
                                           {"photo.jpg", encoded(solid(10, 10, 0xFF00FF00u), gfx::codec::Format::Jpeg)},
                                           {"folder/", {}},
                                           {"broken.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'}},
                                           {"readme.txt", {'h', 'i'}},
                                           {"sub/b.png", encoded(solid(20, 10, 0xFF0000FFu))}});
  // A missing loose picture is passed over, as is an entry that does not decode. A missing
  // archive, by contrast, fails the whole load (see DamagedArchivesAreReportedNotThrown).
  const BrushLoadResult r = loadBrushesToRepository({first, archive, dir_ / "missing.png"});
  EXPECT_EQ(r.count, 3) << r.detail;
  const gfx::ImageRef sheet = AssetRepository::instance().brushes();
  ASSERT_EQ(sheet->height(), 256);
  EXPECT_EQ(cellCentre(*sheet, 0), 0xFFFFFFFFu);
  // Skipped entries leave no gap: A.PNG and sub/b.png take neighbouring cells although three other
  // entries and a folder lie between them.
  EXPECT_EQ(cellCentre(*sheet, 1), 0xFFFF0000u);
  EXPECT_EQ(cellCentre(*sheet, 2), 0xFF0000FFu);
  EXPECT_EQ(coveredInCell(*sheet, 3), (Box{0, 0, 0, 0}));
}

TEST_F(LoadBrushes, EntriesDeclaredTooLargeAreSkippedUnread) {
  // Almost 4 GB declared. A size this large drops just the entry, and the good file still loads; a
  // modest wrong size, such as 40 or 100000 bytes, makes the whole load fail instead.
  const fs::path huge = lyingZip("huge.zip", "huge.png", 0xFFFFFFF0u);
  const fs::path good = png("good.png", solid(8, 8, 0xFFFF0000u));
  const BrushLoadResult r = loadBrushesToRepository({huge, good});
  EXPECT_EQ(r.count, 1) << r.detail;
}

// A 2 KB archive of three 16000 x 16000 pictures: each is refused from its header (a brush cell shows
// no more than 4096 pixels a side of it), so none is decoded; the good brush after them still loads.
TEST_F(LoadBrushes, HugePicturesAreRefusedFromTheirHeaderUndecoded) {
  const fs::path bomb = fs::path(PV_TEST_FIXTURES) / "bombs/brushes/three-16000x16000.zip";
  ASSERT_LT(fs::file_size(bomb), 5000u);
  const fs::path good = png("good.png", solid(8, 8, 0xFFFF0000u));
  // The counter keeps growing over the process, so only the difference belongs to this load.
  const uint64_t before = gfx::codec::decoderBytesAllocated();
  const BrushLoadResult r = loadBrushesToRepository({bomb, good});
  EXPECT_EQ(r.count, 1) << r.detail;
  // Exactly the good brush's 256 bytes. Decoding even one of the large pictures would add 16000 *
  // 16000 * 4, about a billion.
  EXPECT_EQ(gfx::codec::decoderBytesAllocated() - before, 8u * 8u * 4u);
  EXPECT_EQ(cellCentre(*AssetRepository::instance().brushes(), 0), 0xFFFF0000u);
}

TEST_F(LoadBrushes, NothingReadableReturnsZeroAndKeepsTheSheet) {
  spill(dir_ / "notes.txt", {'h', 'i'});
  spill(dir_ / "fake.png", {'n', 'o', 'p', 'e'});
  const fs::path onlyJpeg = zip("photos.zip", {{"p.jpg", encoded(solid(8, 8, 0xFF808080u), gfx::codec::Format::Jpeg)}});
  // No files at all, a file of another type, pictures that cannot be read, and an intact archive
  // without a PNG: all four must end in the same error.
  const std::vector<std::vector<fs::path>> cases = {
      {},
      {dir_ / "notes.txt"},
      {dir_ / "fake.png", dir_ / "missing.png"},
      {onlyJpeg},
  };
  for (const auto& files : cases) {
    const BrushLoadResult r = loadBrushesToRepository(files);
    EXPECT_EQ(r.count, 0) << files.size();
    EXPECT_EQ(r.error, kBrushLoadError);
    EXPECT_EQ(AssetRepository::instance().brushes(), before_);
  }
}

TEST_F(LoadBrushes, DamagedArchivesAreReportedNotThrown) {
  const fs::path good = png("good.png", solid(8, 8, 0xFFFF0000u));
  const fs::path whole = zip("whole.zip", {{"a.png", encoded(solid(8, 8, 0xFF00FF00u))}});
  std::vector<uint8_t> bytes = slurp(whole);
  // A zip keeps its central directory at the end, so cutting off the second half loses it.
  bytes.resize(bytes.size() / 2);
  spill(dir_ / "truncated.zip", bytes);
  spill(dir_ / "text.zip", {'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p'});
  struct Case {
    const char* what;
    std::vector<fs::path> files;
    std::string named;  // the archive the detail must name
  };
  // The good brush comes before the bad archive in some cases and after it in others: neither
  // position may rescue the load or leave a partly filled sheet. The last two entries really hold
  // a small PNG, longer than 40 bytes and far shorter than 100000.
  const Case cases[] = {
      {"truncated", {good, dir_ / "truncated.zip"}, "truncated.zip"},
      {"not a zip", {dir_ / "text.zip", good}, "text.zip"},
      {"missing", {dir_ / "missing.zip"}, "missing.zip"},
      {"entry longer than declared", {lyingZip("short.zip", "a.png", 40), good}, "short.zip"},
      {"entry shorter than declared", {good, lyingZip("long.zip", "a.png", 100000)}, "long.zip"},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so a call that throws cannot pass on the result of the one before.
    // It stands outside the macro, whose block would end its scope.
    BrushLoadResult r;
    EXPECT_NO_THROW(r = loadBrushesToRepository(c.files)) << c.what;
    EXPECT_EQ(r.count, 0) << c.what;
    EXPECT_EQ(r.error, kBrushLoadError) << c.what;
    EXPECT_NE(r.detail.find(c.named), std::string::npos) << c.what << ": " << r.detail;
    EXPECT_EQ(AssetRepository::instance().brushes(), before_) << c.what;
  }
}

// Looks at alpha alone and stops at the first pixel that has any.
bool fullyTransparent(const gfx::Image& img) {
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.row(y)[x] >> 24) return false;
  return true;
}

TEST(BuiltInAssets, ListsHoldTheirPicturesInOrderAndTakeTheUsersOnes) {
  AssetRepository& repo = AssetRepository::instance();
  struct Expected {
    const char* name;
    int w, h;
  };
  const Expected frames[] = {{"1", 2225, 2196}, {"2", 2244, 2424}, {"3", 1122, 1212}, {"4", 816, 1456},
                             {"5", 2260, 3000}, {"6", 1100, 1100}, {"7", 1957, 2331}, {"8", 100, 100}};
  const Expected textures[] = {{"Canvas", 1024, 1024},     {"Paper", 1024, 1024},     {"Impasto", 1024, 1024},
                               {"watercolor", 1024, 1024}, {"cardboard", 1024, 1024}, {"fabric", 1024, 1024}};
  // Checks only the leading entries, so the same lambda serves after a user's picture has been
  // appended. A failed ASSERT leaves the lambda, not the test; the sizes are therefore asserted
  // again before anything is indexed below.
  auto check = [](const NamedImageList& list, const auto& expected) {
    ASSERT_GE(list.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
      EXPECT_EQ(list[i].name, expected[i].name);
      ASSERT_TRUE(list[i].image) << expected[i].name;
      EXPECT_EQ(list[i].image->width(), expected[i].w) << expected[i].name;
      EXPECT_EQ(list[i].image->height(), expected[i].h) << expected[i].name;
    }
  };
  const NamedImageList frameSnapshot = repo.frameList();
  const NamedImageList textureSnapshot = repo.textureList();
  check(frameSnapshot, frames);
  check(textureSnapshot, textures);
  // The exact count needs a repository nobody has appended to yet. The pictures appended below
  // stay in the singleton for the rest of the process.
  ASSERT_EQ(frameSnapshot.size(), 8u);
  ASSERT_EQ(textureSnapshot.size(), 6u);
  EXPECT_TRUE(fullyTransparent(*frameSnapshot[7].image));

  const gfx::ImageRef mine = solid(30, 40, 0xFF112233u);
  repo.appendFrame("my frame.png", mine);
  repo.appendTexture("my paper.png", mine);
  EXPECT_EQ(frameSnapshot.size(), 8u);  // taken before: unchanged
  const NamedImageList frames2 = repo.frameList(), textures2 = repo.textureList();
  check(frames2, frames);
  check(textures2, textures);
  ASSERT_EQ(frames2.size(), 9u);
  ASSERT_EQ(textures2.size(), 7u);
  EXPECT_EQ(frames2[8].name, "my frame.png");
  // The list hands back the very image it was given, not a copy.
  EXPECT_EQ(frames2[8].image, mine);
  EXPECT_EQ(textures2[6].image, mine);
}

TEST(BuiltInAssets, SinglePicturesAndTheReplaceableFrame) {
  AssetRepository& repo = AssetRepository::instance();
  struct Expected {
    const char* name;
    int w, h;
  };
  // The brush sheets are whole rows of 256-pixel cells: 1536 is six rows, 768 three and 512 two.
  const Expected pictures[] = {
      {"Brushes", 2048, 1536},
      {"DefaultBrushes", 2048, 1536},
      {"WatercolorBrushes", 2048, 768},
      {"PastelBrushes", 2048, 512},
      {"TemplateMatchingBrushes", 1250, 2000},
      {"PaintBrushSim", 80, 80},
      {"PaintBrushSim2", 54, 56},
      {"PaintBrushSim3", 38, 39},
      {"VCLwatercolortexture", 1024, 768},
      {"WatercolorTexture", 1024, 1024},
      {"PencilTexture", 512, 166},
      {"DefaultImage", 960, 1440},
  };
  for (const Expected& e : pictures) {
    const gfx::ImageRef img = repo.image(e.name);
    ASSERT_TRUE(img) << e.name;
    EXPECT_EQ(img->width(), e.w) << e.name;
    EXPECT_EQ(img->height(), e.h) << e.name;
    // The same pointer on a second request shows that the picture was kept.
    EXPECT_EQ(repo.image(e.name), img) << e.name << " decoded once";
  }
  // An unknown name gives null and no exception.
  EXPECT_EQ(repo.image("NoSuchPicture"), nullptr);

  const gfx::ImageRef builtIn = repo.frame();
  ASSERT_TRUE(builtIn);
  EXPECT_EQ(builtIn->width(), 2244);
  EXPECT_EQ(builtIn->height(), 2424);
  const gfx::ImageRef chosen = solid(50, 60, 0xFF445566u);
  repo.setFrame(chosen);
  EXPECT_EQ(repo.frame(), chosen);
  // Puts the built-in frame back, because the singleton outlives this test.
  repo.setFrame(builtIn);
}

TEST(BuiltInAssets, WatercolorTexturePixelsIsTheRoundedLumaComputedOnce) {
  const gfx::ImageRef texture = AssetRepository::instance().image("WatercolorTexture");
  ASSERT_TRUE(texture);
  // Asked from several threads at once: one grid, computed once.
  std::vector<const TextureLuma*> seen(4);
  {
    // Leaving the block joins the jthreads, so each slot is written before it is compared. Each
    // thread writes its own slot, so no lock is needed.
    std::vector<std::jthread> threads;
    for (auto& s : seen) threads.emplace_back([&s] { s = &watercolorTexturePixels(); });
  }
  // Loading the textures after the grid exists must not build another one: the pointers taken
  // before are compared with the one fetched after.
  loadTextures();
  const TextureLuma& grid = watercolorTexturePixels();
  for (const TextureLuma* s : seen) EXPECT_EQ(s, &grid);
  ASSERT_EQ(grid.width, 1024);
  ASSERT_EQ(grid.height, 1024);
  ASSERT_EQ(grid.grid.size(), 1024u * 1024u);
  // Row first, then column. The corners and two inner points are unequal pairs for the most part,
  // so swapped axes would read other pixels.
  const std::pair<int, int> at[] = {{0, 0}, {0, 1023}, {511, 300}, {1023, 0}, {1023, 1023}, {700, 77}};
  for (const auto& [row, col] : at) {
    const uint32_t p = texture->row(row)[col];
    // The weights add up to 1, so the luma stays within 0 to 255. Pure green gives 0.587 * 255 =
    // 149.685, stored as 150; an exact half goes to the even neighbour, 2.5 to 2.
    const double luma = 0.299 * double((p >> 16) & 0xFF) + 0.587 * double((p >> 8) & 0xFF) + 0.114 * double(p & 0xFF);
    EXPECT_EQ(grid.at(row, col), rtl::roundHalfEven(luma)) << row << "," << col;
  }
}

}  // namespace
