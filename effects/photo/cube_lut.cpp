#include "effects/photo/cube_lut.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <limits>
#include <stdexcept>

#include "rtl/numbers.h"
#include "rtl/parallel.h"
#include "rtl/readable_file.h"

namespace effects {
namespace {

constexpr uint64_t kShortestDataLine = 6;

std::string_view trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && uint8_t(s[b]) <= 0x20) ++b;
  while (e > b && uint8_t(s[e - 1]) <= 0x20) --e;
  return s.substr(b, e - b);
}

// Position of the next CR or LF from `pos`, or the text's size. A plain scan: find_first_of looks each
// character up in the set of two, which costs a quarter of the time of reading a large table.
size_t lineEnd(std::string_view text, size_t pos) {
  while (pos < text.size() && text[pos] != '\n' && text[pos] != '\r') ++pos;
  return pos;
}

bool sameKeyword(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c != b[i]) return false;
  }
  return true;
}

// Splits at spaces and tabs, dropping empty pieces; keeps the first `max` pieces and returns the count
// of all pieces up to max + 1 (enough to tell "fewer than" from "at least").
size_t splitPieces(std::string_view line, std::string_view* out, size_t max) {
  size_t n = 0, i = 0;
  while (i < line.size() && n <= max) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    if (n < max) out[n] = line.substr(i, j - i);
    ++n;
    i = j;
  }
  return n;
}

// A piece as a Single, or `fallback` when it is not a number: "nan", "inf" and values beyond the
// Single range included, so no non-finite value ever reaches the table.
float numberOr(std::string_view piece, float fallback) {
  const auto v = rtl::parseDouble(piece);
  if (!v || !std::isfinite(*v)) return fallback;
  const float f = float(*v);
  return std::isfinite(f) ? f : fallback;
}

// "nan", "inf" or "infinity", in any case and with or without a sign: the words a number reader takes
// for values that no colour is.
bool namesNoColor(std::string_view piece) {
  if (!piece.empty() && (piece[0] == '+' || piece[0] == '-')) piece.remove_prefix(1);
  return sameKeyword(piece, "NAN") || sameKeyword(piece, "INF") || sameKeyword(piece, "INFINITY");
}

// A data value: what is no number at all reads as 0, other words too ("banana", "infrared"); a number
// too large for the table is held at kDataLimit (its colour is clamped when graded anyway), so that 1e300
// stays white instead of turning black. False for nan and inf themselves: the table is refused.
constexpr double kDataLimit = 1e6;

bool dataValue(std::string_view piece, float& value) {
  if (namesNoColor(piece)) return false;
  const auto v = rtl::parseDouble(piece);
  value = !v || !std::isfinite(*v) ? 0.0f : float(std::clamp(*v, -kDataLimit, kDataLimit));
  return true;
}

// A first piece that starts like a name rather than a number: a keyword this reader does not know
// (LUT_3D_INPUT_RANGE and the like). "nan" and "inf" are values, read as 0 like any other non-number.
bool isUnknownKeyword(std::string_view piece) {
  if (piece.empty()) return false;
  const char c = piece[0];
  if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')) return false;
  return !sameKeyword(piece, "NAN") && !sameKeyword(piece, "INF") && !sameKeyword(piece, "INFINITY");
}

CubeLUT refused(CubeLUT t, rtl::Message why) {
  t.gridSize = 0;
  t.entries.clear();
  t.entries.shrink_to_fit();
  t.error = why.text();
  t.reason = std::move(why);
  return t;
}

}  // namespace

CubeLUT parseCubeLut(std::string_view text) {
  CubeLUT t;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  int64_t n = 0;          // current size per side
  uint64_t capacity = 0;  // n^3
  uint64_t count = 0;     // entries taken
  bool tooMany = false;   // a smaller repeated size left more entries than the table holds
  bool sawSize = false;

  size_t pos = 0;
  int lineNumber = 0;
  while (pos < text.size()) {
    ++lineNumber;
    const size_t end = lineEnd(text, pos);
    std::string_view line = text.substr(pos, end - pos);
    if (end == text.size()) pos = text.size();
    else pos = (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? end + 2 : end + 1;

    line = trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    const std::string_view keyword = line.substr(0, line.find(' '));

    if (sameKeyword(keyword, "TITLE")) continue;
    if (sameKeyword(keyword, "LUT_3D_SIZE")) {
      sawSize = true;
      const auto v = rtl::parseInt(trimmed(line.substr(keyword.size())));
      const int64_t size = v ? *v : 0;
      // Checked before anything is allocated: the count is at most 256^3, far inside 64 bits.
      if (size < 0 || size > kMaxLUTSize)
        return refused(std::move(t),
                       {"the table size %s is outside 1 to %d",
                        {std::string(trimmed(line.substr(keyword.size()))), std::to_string(kMaxLUTSize)}});
      n = size;
      capacity = uint64_t(n) * uint64_t(n) * uint64_t(n);
      if (count > capacity) tooMany = true;
      // The table grows with the rows actually read, reserved only as far as the rest of the text could
      // hold rows ("0 0 0" and a line end each): a few bytes declaring the largest size must not fill
      // hundreds of megabytes before they are found to hold nothing.
      const uint64_t rowsLeft = (text.size() - pos) / kShortestDataLine + 1;
      t.entries.reserve(size_t(std::min(capacity, count + rowsLeft)));
      continue;
    }
    if (sameKeyword(keyword, "LUT_1D_SIZE"))
      return refused(std::move(t), {"one-dimensional tables are not supported", {}});

    const bool isMin = sameKeyword(keyword, "DOMAIN_MIN");
    if (isMin || sameKeyword(keyword, "DOMAIN_MAX")) {
      std::string_view p[4];
      if (splitPieces(line, p, 4) >= 4) {
        const float d = isMin ? 0.0f : 1.0f;
        (isMin ? t.domainMin : t.domainMax) = {numberOr(p[1], d), numberOr(p[2], d), numberOr(p[3], d)};
      }
      continue;
    }

    // A data line. A keyword we do not know is skipped whatever follows it: taken as an entry it
    // would shift every later colour of the table by one grid point.
    if (n == 0) continue;
    std::string_view p[3];
    if (splitPieces(line, p, 3) < 3 || isUnknownKeyword(p[0])) continue;
    if (count >= capacity) continue;  // a full table ignores further rows
    LutColor entry;
    float* channels[3] = {&entry.r, &entry.g, &entry.b};
    for (int k = 0; k < 3; ++k)
      if (!dataValue(p[k], *channels[k]))
        return refused(std::move(t),
                       {"line %d: \"%s\" is not a colour value", {std::to_string(lineNumber), std::string(p[k])}});
    t.entries.push_back(entry);
    ++count;
  }

  if (n == 0)
    return refused(std::move(t),
                   {sawSize ? "the table size is not a whole number above 0" : "no LUT_3D_SIZE line", {}});
  if (tooMany)
    return refused(std::move(t),
                   {"more data lines read than %d (size %d)", {std::to_string(capacity), std::to_string(n)}});
  if (count != capacity)
    return refused(std::move(t), {"only %d of %d data lines (size %d)",
                                  {std::to_string(count), std::to_string(capacity), std::to_string(n)}});
  t.gridSize = int(n);
  return t;
}

CubeLUT parseCubeLut(std::span<const uint8_t> bytes) {
  return parseCubeLut(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool isTableFile(const std::filesystem::path& path) { return rtl::checkReadableFile(path).readable(); }

CubeLUT readCubeLutFile(const std::filesystem::path& path) {
  if (const rtl::FileCheck check = rtl::checkReadableFile(path); !check.readable())
    throw std::runtime_error("Cannot read file \"" + path.string() + "\": " + check.reason);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open file \"" + path.string() + "\"");
  std::string text;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) throw std::runtime_error("Cannot read file \"" + path.string() + "\"");
  // The largest table (256 points a side) is about half a gigabyte of text.
  if (uint64_t(size) > kMaxCubeFileBytes) {
    return refused(CubeLUT{}, {"the file is too large for a colour table", {}});
  }
  text.resize(size_t(size));
  in.seekg(0, std::ios::beg);
  if (size > 0 && !in.read(text.data(), size)) throw std::runtime_error("Cannot read file \"" + path.string() + "\"");
  return parseCubeLut(std::string_view(text));
}

// ---- Grading ----

PreparedLUT::PreparedLUT(CubeLUT table) : table_(std::move(table)) {
  const int n = table_.gridSize;
  if (n <= 0) return;
  grid_.resize(table_.entries.size());
  for (size_t i = 0; i < grid_.size(); ++i)
    grid_[i] = {{table_.entries[i].r, table_.entries[i].g, table_.entries[i].b, 0}};

  const float mins[3] = {table_.domainMin.r, table_.domainMin.g, table_.domainMin.b};
  const float maxs[3] = {table_.domainMax.r, table_.domainMax.g, table_.domainMax.b};
  const uint32_t stride[3] = {1u, uint32_t(n), uint32_t(n) * uint32_t(n)};
  const float sizeMinusOne = float(n - 1);
  for (int ch = 0; ch < 3; ++ch) {
    const float range = maxs[ch] - mins[ch];
    const float inv = range > 0 ? 1.0f / range : 1.0f;
    for (int c = 0; c < 256; ++c) {
      float v = (float(c) * (1.0f / 255.0f) - mins[ch]) * inv * sizeMinusOne;
      if (!(v > 0)) v = 0;  // NaN as well
      if (v > sizeMinusOne) v = sizeMinusOne;
      const int i0 = int(v);
      const int i1 = i0 < n - 1 ? i0 + 1 : i0;
      base_[size_t(ch)][size_t(c)] = uint32_t(i0) * stride[ch];
      step_[size_t(ch)][size_t(c)] = uint32_t(i1 - i0) * stride[ch];
      frac_[size_t(ch)][size_t(c)] = v - float(i0);
    }
  }
}

namespace {

inline float lerp(float a, float b, float t) { return a + (b - a) * t; }

// A graded component (nominally 0..1) as a level; clamped while still floating point.
inline int level(float v) {
  double d = double(v) * 255.0;
  if (!(d > 0)) return 0;  // NaN as well
  if (d > 255) d = 255;
  return int(std::nearbyint(d));
}

inline int blendLevel(int c, int graded, float intensity) {
  double d = double(c) + double(graded - c) * double(intensity);
  if (!(d > 0)) return 0;
  if (d > 255) d = 255;
  return int(std::nearbyint(d));
}

}  // namespace

uint32_t PreparedLUT::gradePixel(uint32_t px, float intensity) const {
  const uint32_t a = gfx::alphaOf(px);
  if (a == 0) return 0;  // colour never above alpha
  uint32_t r = gfx::redOf(px), g = gfx::greenOf(px), b = gfx::blueOf(px);
  if (a < 255) {
    r = std::min<uint32_t>(255, r * 255 / a);
    g = std::min<uint32_t>(255, g * 255 / a);
    b = std::min<uint32_t>(255, b * 255 / a);
  }
  const uint32_t i000 = base_[0][r] + base_[1][g] + base_[2][b];
  const uint32_t dr = step_[0][r], dg = step_[1][g], db = step_[2][b];
  const float fr = frac_[0][r], fg = frac_[1][g], fb = frac_[2][b];
  const Entry* grid = grid_.data();
  const Entry& p000 = grid[i000];
  const Entry& p100 = grid[i000 + dr];
  const Entry& p010 = grid[i000 + dg];
  const Entry& p110 = grid[i000 + dg + dr];
  const Entry& p001 = grid[i000 + db];
  const Entry& p101 = grid[i000 + db + dr];
  const Entry& p011 = grid[i000 + db + dg];
  const Entry& p111 = grid[i000 + db + dg + dr];
  // Along red, then green, then blue; every step stored as a Single. The four lanes (red, green, blue and
  // padding) are worked together, which the compiler turns into vector operations.
  float c00[4], c10[4], c01[4], c11[4], c0[4], c1[4], out[4];
  for (int k = 0; k < 4; ++k) {
    c00[k] = lerp(p000.v[k], p100.v[k], fr);
    c10[k] = lerp(p010.v[k], p110.v[k], fr);
    c01[k] = lerp(p001.v[k], p101.v[k], fr);
    c11[k] = lerp(p011.v[k], p111.v[k], fr);
  }
  for (int k = 0; k < 4; ++k) {
    c0[k] = lerp(c00[k], c10[k], fg);
    c1[k] = lerp(c01[k], c11[k], fg);
  }
  for (int k = 0; k < 4; ++k) out[k] = lerp(c0[k], c1[k], fb);
  int red = level(out[0]), green = level(out[1]), blue = level(out[2]);
  if (intensity < 1) {
    red = blendLevel(int(r), red, intensity);
    green = blendLevel(int(g), green, intensity);
    blue = blendLevel(int(b), blue, intensity);
  }
  if (a < 255) {
    red = int(uint32_t(red) * a / 255);
    green = int(uint32_t(green) * a / 255);
    blue = int(uint32_t(blue) * a / 255);
  }
  return gfx::argb(a, uint32_t(red), uint32_t(green), uint32_t(blue));
}

void PreparedLUT::gradeRow(const uint32_t* src, uint32_t* dst, int count, float intensity) const {
  if (grid_.empty()) {
    std::copy(src, src + count, dst);
    return;
  }
  intensity = std::clamp(intensity, 0.0f, 1.0f);
  // Photographs repeat colours along a row (sky, shadows): the last answer is kept.
  uint32_t lastIn = 0, lastOut = 0;
  for (int x = 0; x < count; ++x) {
    const uint32_t px = src[x];
    if (px != lastIn || x == 0) {
      lastIn = px;
      lastOut = gradePixel(px, intensity);
    }
    dst[x] = lastOut;
  }
}

gfx::ImageRef gradeImage(const gfx::Image& source, const PreparedLUT& lut, float intensity) {
  auto out = gfx::PixelBuffer::allocate(source.width(), source.height(), false);
  if (!out) return nullptr;
  rtl::parallelFor(0, source.height(), 16, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) lut.gradeRow(source.row(y), out->row(y), source.width(), intensity);
  });
  return gfx::Image::adopt(std::move(*out));
}

gfx::ImageRef lutPreview(const gfx::ImageRef& thumbnail, std::span<const uint8_t> bytes) {
  if (!thumbnail || bytes.empty()) return nullptr;
  CubeLUT table = parseCubeLut(bytes);
  if (!table.valid()) return nullptr;
  const PreparedLUT lut(std::move(table));
  return gradeImage(*thumbnail, lut, 1.0f);
}

}  // namespace effects
