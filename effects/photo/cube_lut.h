// Colour look-up tables in the .cube text format: the one reader of the program (the LUT effect and the
// table chooser both use it) and the trilinear grading of pixels through a table.
//
// The text as read here:
//  - UTF-8; a byte-order mark at the very start is skipped. Lines end with LF, CR or CR LF; each line is
//    trimmed of blanks and control characters; empty lines and lines starting with '#' are comments.
//  - The keyword is the text before the first space (a tab does not end it), without regard to case.
//    TITLE is ignored. LUT_3D_SIZE N (the rest of the line, an integer; anything else reads as 0) sizes
//    the table to N^3 entries; a repeated size line resizes it and keeps what was read. LUT_1D_SIZE stops
//    reading: one-dimensional tables are refused. DOMAIN_MIN / DOMAIN_MAX with at least three values set
//    the bounds (a value that is not a number reads as 0 / 1).
//  - Any other line is a data line once a size is known (earlier ones are ignored): with at least three
//    pieces (split at spaces and tabs) the first three are the next entry's R, G, B; a piece that is not
//    a finite number reads as 0; lines with fewer pieces are ignored. A line whose first piece starts
//    with a letter or '_' (other than nan / inf) is an unknown keyword and is ignored.
//  - Numbers use '.' whatever the locale. Entries are not range-checked; the grid spans the domain.
//  - The table is usable only when 1 <= N <= 256 and exactly N^3 data lines were read: a file with too
//    few or too many rows is refused, as is a size out of range (checked before anything is allocated).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/message.h"

#include "gfx/image.h"

namespace effects {

// One table entry (and the form of the domain bounds).
struct LutColor {
  float r = 0, g = 0, b = 0;
};

// Largest number of grid points per side accepted (real tables use 16 to 65).
inline constexpr int kMaxLUTSize = 256;
// Largest .cube file read: anything bigger cannot hold a table of the accepted sizes.
inline constexpr uint64_t kMaxCubeFileBytes = uint64_t(1) << 30;

struct CubeLUT {
  int gridSize = 0;               // N; 0 means there is no usable table
  std::vector<LutColor> entries;  // N^3 entries, red varying fastest, then green, then blue
  LutColor domainMin{0, 0, 0};
  LutColor domainMax{1, 1, 1};
  std::string error;    // why the text is not a usable table (empty when it is), in English
  rtl::Message reason;  // the same, to be shown in the user's language

  bool valid() const { return gridSize > 0; }
  // Entry of the grid point (r, g, b), each 0..N-1.
  size_t entryIndex(int r, int g, int b) const {
    return size_t(r) + size_t(gridSize) * (size_t(g) + size_t(gridSize) * size_t(b));
  }
};

// Reads .cube text. Never throws for bad content: an unusable table comes back with gridSize 0 and `error`.
CubeLUT parseCubeLut(std::string_view text);
CubeLUT parseCubeLut(std::span<const uint8_t> bytes);
// Whether `path` names a regular file this process may read, the only kind a table is read from: a pipe
// would hold the reader until a writer comes, which may be never, and a device may give bytes without end.
bool isTableFile(const std::filesystem::path& path);
// Reads a .cube file. A file that is not a table file (above), or cannot be opened or read, throws
// std::runtime_error naming it and why (rtl::checkReadableFile's reason).
CubeLUT readCubeLutFile(const std::filesystem::path& path);

// A table made ready for grading: entries padded to four floats, and per channel and input level the
// grid cell, its step to the next cell and the fraction, so the pixel loop does no coordinate maths.
// Immutable once built; shared between runs (and threads) by reference.
class PreparedLUT {
public:
  explicit PreparedLUT(CubeLUT table);

  const CubeLUT& table() const { return table_; }
  int size() const { return table_.gridSize; }

  // Grades `count` premultiplied BGRA pixels. intensity (0..1) blends the graded colour with the input
  // colour; 1 is the table's colour alone. Transparent pixels stay transparent; colour never exceeds alpha.
  void gradeRow(const uint32_t* src, uint32_t* dst, int count, float intensity) const;
  uint32_t gradePixel(uint32_t px, float intensity) const;

private:
  struct alignas(16) Entry {
    float v[4];  // R, G, B, padding
  };
  CubeLUT table_;
  std::vector<Entry> grid_;
  // Per channel (0 red, 1 green, 2 blue) and input level 0..255.
  std::array<std::array<uint32_t, 256>, 3> base_{};  // index contribution of the lower grid point
  std::array<std::array<uint32_t, 256>, 3> step_{};  // index distance to the upper point (0 at the last one)
  std::array<std::array<float, 256>, 3> frac_{};
};

// The whole picture graded through a table (the chooser's thumbnail uses it); nullptr when out of memory.
gfx::ImageRef gradeImage(const gfx::Image& source, const PreparedLUT& lut, float intensity);

// The table chooser's preview: the thumbnail graded at full strength through the table in `bytes`.
// nullptr without a thumbnail, for bytes that are no usable table, or when memory is short. Reads only its
// arguments, so previews may be rendered on several threads at once.
gfx::ImageRef lutPreview(const gfx::ImageRef& thumbnail, std::span<const uint8_t> bytes);

}  // namespace effects
