/*
 * Turns the slider table into INI-like text and back. Writing is a single pass over the groups and
 * positions. Reading is a line scanner whose only state is the current section: parseHeader moves
 * it, and the key lines that follow store into that entry. parseParamInt reads both the section
 * numbers and the values, while disk access is left to the rtl text-file functions around these
 * two passes.
 */
#include "app/effects_panel/parameter_files.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <vector>

#include "rtl/readable_file.h"
#include "rtl/text_file.h"

namespace app {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The cast matters where char is signed: UTF-8 bytes from 0x80 up would compare as negative, and
// trim would cut accented letters off the ends of captions.
bool isBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 0x20; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlankOrControl(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlankOrControl(s.back())) s.remove_suffix(1);
  return s;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "Effect_c_i" -> the section's (c, i). Returns false when the line leaves the current section alone.
bool parseHeader(std::string_view inner, int& category, int& index) {
  // "Effect_3_12" splits at its underscores into "Effect", "3" and "12", giving section (3, 12).
  // "Effect_3" has two parts and is refused before category or index is touched.
  constexpr std::string_view kPrefix = "Effect_";
  if (inner.substr(0, kPrefix.size()) != kPrefix) return false;
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t cut = inner.find('_', start);
    parts.push_back(inner.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start));
    if (cut == std::string_view::npos) break;
    start = cut + 1;
  }
  if (parts.size() != 3) return false;
  int c = 0, i = 0;
  // Parts that are no numbers: the keys below belong to no entry rather than to the previous section.
  if (!parseParamInt(parts[1], c) || !parseParamInt(parts[2], i) || c < 0 || c >= SliderTable::kGroups || i < 0 ||
      i >= SliderTable::kPositions) {
    // With both at -1, readParamsText skips key lines until a later header names a valid section.
    category = index = -1;
    return true;
  }
  category = c;
  index = i;
  return true;
}

}  // namespace

bool parseParamInt(std::string_view s, int& value) {
  size_t p = 0;
  while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) ++p;
  bool negative = false;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
  bool hex = false;
  if (p < s.size() && s[p] == '$') {
    hex = true;
    p += 1;
  } else if (p + 1 < s.size() && s[p] == '0' && (s[p + 1] == 'x' || s[p + 1] == 'X')) {
    hex = true;
    p += 2;
  }
  // A sign or hex prefix with no digit after it is no number, and neither is empty text.
  if (p == s.size()) return false;
  uint64_t magnitude = 0;
  // The extra negative value is allowed for: "-2147483648" passes, "2147483648" does not. Testing
  // after each digit keeps the magnitude within 32 bits before the next multiplication, so 64 bits
  // cannot overflow however long the text.
  const uint64_t limit = hex ? 0xFFFFFFFFu : (negative ? 0x80000000u : 0x7FFFFFFFu);
  for (; p < s.size(); ++p) {
    const int d = hex ? hexDigit(s[p]) : (s[p] >= '0' && s[p] <= '9' ? s[p] - '0' : -1);
    if (d < 0) return false;
    magnitude = magnitude * (hex ? 16 : 10) + uint64_t(d);
    if (magnitude > limit) return false;
  }
  const uint32_t bits = uint32_t(magnitude);
  // Negating as unsigned avoids signed overflow: for "-2147483648" the bits 0x80000000 negate to
  // themselves and convert to the smallest int.
  value = static_cast<int32_t>(negative ? 0u - bits : bits);
  return true;
}

std::string writeParamsText(const SliderTable& params) {
  std::string out;
  out.reserve(200 * 160);
  out += kBom;
  out += "# Pictaverne Parameters File\r\n";
  out += "# Format: [Effect_Category_Index]\r\n";
  out += "\r\n";
  for (int c = 0; c < SliderTable::kGroups; ++c) {
    for (int i = 0; i < SliderTable::kPositions; ++i) {
      const EffectSliders& entry = params.at(c, i);
      out += "[Effect_" + std::to_string(c) + "_" + std::to_string(i) + "]\r\n";
      for (int k = 0; k < 5; ++k) out += "Name" + std::to_string(k + 1) + "=" + entry.name[size_t(k)] + "\r\n";
      for (int k = 0; k < 5; ++k)
        out += "Value" + std::to_string(k + 1) + "=" + std::to_string(entry.value[size_t(k)]) + "\r\n";
      out += "\r\n";
    }
  }
  return out;
}

bool saveParamsFile(const SliderTable& params, const std::filesystem::path& file, std::string* error) {
  // The text carries its own byte-order mark, so the writer adds none.
  return rtl::writeTextFile(file, writeParamsText(params), false, error);
}

bool saveParamsFileAsShown(SliderTable& params, const engine::EffectDescriptor* effect, const ShownSliders& shown,
                           const std::filesystem::path& file, std::string* error) {
  if (effect && SliderTable::hasEntryFor(*effect)) {
    std::array<int, 5>& stored = params(*effect).value;
    // With a range of 0..100 and 150 stored, a slider at 100 equals the clamped value and 150
    // stays; a slider at 80 differs, so 80 is stored.
    for (size_t k = 0; k < 5; ++k)
      if (std::clamp(stored[k], shown.min[k], shown.max[k]) != shown.value[k]) stored[k] = shown.value[k];
  }
  return saveParamsFile(params, file, error);
}

void readParamsText(SliderTable& params, std::string_view text) {
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  int category = -1, index = -1;
  for (const std::string& raw : rtl::splitLines(text)) {
    const std::string_view line = trim(raw);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      // The result can be ignored because parseHeader changes category and index only when it
      // returns true.
      parseHeader(line.size() >= 2 ? line.substr(1, line.size() - 2) : std::string_view(), category, index);
      continue;
    }
    if (category < 0 || index < 0) continue;
    // Only the first "=" divides the line, so a caption may itself contain one.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    const std::string_view key = trim(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
    if (key.size() == 5 && key.substr(0, 4) == "Name" && key[4] >= '1' && key[4] <= '5') {
      params.at(category, index).name[size_t(key[4] - '1')] = std::string(value);
    } else if (key.size() == 6 && key.substr(0, 5) == "Value" && key[5] >= '1' && key[5] <= '5') {
      int v = 0;
      if (!parseParamInt(value, v)) v = 0;
      params.at(category, index).value[size_t(key[5] - '1')] = v;
    }
  }
}

bool loadParamsFile(SliderTable& params, const std::filesystem::path& file, std::string* error) {
  // A file that is not there loads nothing; one that is there but cannot be read fails below with why.
  if (rtl::checkReadableFile(file).problem == rtl::FileProblem::Missing) return true;
  const auto text = rtl::readTextFile(file, error);
  if (!text) return false;
  readParamsText(params, *text);
  return true;
}

}  // namespace app
