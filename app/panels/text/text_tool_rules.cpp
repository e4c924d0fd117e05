/*
 * Turns installed font names into the list the user picks from, keeps font sizes usable, and works
 * out where text goes and how it grows under a dragged corner. The functions keep no state, so a
 * caller carries the values between calls. For a corner drag, grabAt names the corner,
 * resizeAnchor fixes the opposite one from the metrics before the change, draggedSize gives the
 * new size, and baselineKeeping needs the text measured again at that size.
 */
#include "app/panels/text/text_tool_rules.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace app::text {

namespace {

// Weight, width and slant words that fonts append to a family's name, longest forms first so that
// " Extra Condensed" goes before " Condensed".
constexpr std::array<std::string_view, 38> kStyleSuffixes{" Extra Condensed",
                                                          " Semi Condensed",
                                                          " Ultra Condensed",
                                                          " Ultra Expanded",
                                                          " Extra Expanded",
                                                          " Semi Expanded",
                                                          " Ultra Compressed",
                                                          " Medium Cond",
                                                          " Demi Cond",
                                                          " Bold Cond",
                                                          " Light Cond",
                                                          " Black Cond",
                                                          " ExtraBold",
                                                          " SemiBold",
                                                          " DemiBold",
                                                          " UltraBold",
                                                          " Extra Bold",
                                                          " SuperBold",
                                                          " ExtraLight",
                                                          " UltraLight",
                                                          " SemiLight",
                                                          " Extra Light",
                                                          " Condensed",
                                                          " Expanded",
                                                          " Compressed",
                                                          " Narrow",
                                                          " Wide",
                                                          " Medium",
                                                          " Black",
                                                          " Heavy",
                                                          " Thin",
                                                          " Regular",
                                                          " Normal",
                                                          " Book",
                                                          " Ret",
                                                          " Bold",
                                                          " Italic",
                                                          " Oblique"};

// Folds ASCII letters only. Other bytes pass unchanged, so accented letters in a name match only
// when their bytes are the same.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool equalNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Folds case exactly as equalNoCase does, so names that differ only in case end up side by side
// after sorting, which std::unique needs.
bool lessNoCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return lower(x) < lower(y); });
}

// The result points into the caller's characters, which must outlive it.
std::string_view trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string normaliseFamilyName(std::string_view name) {
  std::string_view s = trimmed(name);
  // Checked before the suffix loop as a prefix: whatever follows it is dropped, and the spelling
  // here replaces the caller's, so "segoe ui variable text" gives "Segoe UI Variable".
  constexpr std::string_view kVariable = "Segoe UI Variable";
  if (s.size() >= kVariable.size() && equalNoCase(s.substr(0, kVariable.size()), kVariable))
    return std::string(kVariable);
  // Each cut restarts the search from the first suffix until a full pass finds none: "Arial Narrow
  // Bold Italic" loses " Italic", then " Bold", then " Narrow", leaving "Arial".
  for (bool cut = true; cut;) {
    cut = false;
    for (std::string_view suffix : kStyleSuffixes) {
      // The size test keeps the substr start from wrapping below zero. Suffixes begin with a
      // space, so only whole words go: "Facebook" keeps its "book", and a family named just
      // "Black" stays, which also means a cut never empties the name.
      if (s.size() >= suffix.size() && equalNoCase(s.substr(s.size() - suffix.size()), suffix)) {
        s = trimmed(s.substr(0, s.size() - suffix.size()));
        cut = true;
        break;
      }
    }
  }
  return std::string(s);
}

std::vector<std::string> familyListNames(const std::vector<std::string>& systemFamilies) {
  std::vector<std::string> out;
  for (const std::string& family : systemFamilies) {
    if (family.empty() || family.front() == '@') continue;
    std::string name = normaliseFamilyName(family);
    // A name made only of blanks passes the test above but is empty once trimmed.
    if (!name.empty()) out.push_back(std::move(name));
  }
  // Stable, so among names equal but for case the first one from the system survives the erase:
  // "Arial Black", "arial" become "Arial", "arial" and then "Arial".
  std::stable_sort(out.begin(), out.end(), lessNoCase);
  out.erase(
      std::unique(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return equalNoCase(a, b); }),
      out.end());
  return out;
}

double clampSize(double size) {
  // std::clamp would let NaN through, since every comparison with it is false. Infinity gives the
  // default as well, not the maximum.
  if (!std::isfinite(size)) return kDefaultSize;
  return std::clamp(size, kMinSize, kMaxSize);
}

gfx::Point placeText(bool havePicture, float viewW, float viewH, gfx::Point pan, float zoom, float advance,
                     float ascent, float descent) {
  // Written as a negation so that a NaN zoom is caught along with zero and negative ones.
  if (!havePicture || !(zoom > 0)) return {100, 100};
  // Undoes view = pan + zoom * picture for the view's middle, then steps back half the text. With
  // an 800 x 600 view, no pan, zoom 2, advance 100, ascent -20 and descent 5 the baseline starts
  // at (150, 157.5), and the text spans y 137.5 to 162.5 around 150.
  return {(viewW / 2 - pan.x) / zoom - advance / 2, (viewH / 2 - pan.y) / zoom - (ascent + descent) / 2};
}

Grab grabAt(const gfx::Rect& box, gfx::Point p) {
  // Strictly less, so a pointer exactly kHandleReach away misses. Corners are tried before the
  // inside of the box, because their reach overlaps it.
  const auto near = [&](float x, float y) { return std::hypot(p.x - x, p.y - y) < kHandleReach; };
  if (near(box.l, box.t)) return Grab::TopLeft;
  if (near(box.r, box.t)) return Grab::TopRight;
  if (near(box.l, box.b)) return Grab::BottomLeft;
  if (near(box.r, box.b)) return Grab::BottomRight;
  if (p.x >= box.l && p.x <= box.r && p.y >= box.t && p.y <= box.b) return Grab::Move;
  return Grab::None;
}

// Ascent is negative, so adding it to the baseline gives the top edge. For baseline (100, 100),
// advance 80, ascent -20 and descent 5, dragging TopLeft anchors the bottom right at (180, 105).
// The box margin is not counted.
gfx::Point resizeAnchor(Grab handle, gfx::Point baseline, const LineMetrics& m) {
  switch (handle) {
    case Grab::TopLeft: return {baseline.x + m.advance, baseline.y + m.descent};
    case Grab::TopRight: return {baseline.x, baseline.y + m.descent};
    case Grab::BottomLeft: return {baseline.x + m.advance, baseline.y + m.ascent};
    case Grab::BottomRight: return {baseline.x, baseline.y + m.ascent};
    default: return baseline;
  }
}

float draggedSize(float startSize, Grab handle, gfx::Point delta, float zoom) {
  // The mean of both axes, signed so that moving away from the text is positive. Movement across
  // the corner's diagonal cancels out: (10, -10) on BottomRight gives 0.
  float outward = 0;
  switch (handle) {
    case Grab::TopLeft: outward = -(delta.x + delta.y) / 2; break;
    case Grab::TopRight: outward = (delta.x - delta.y) / 2; break;
    case Grab::BottomLeft: outward = (delta.y - delta.x) / 2; break;
    case Grab::BottomRight: outward = (delta.x + delta.y) / 2; break;
    default: return startSize;
  }
  // Dividing by zoom turns view pixels into picture pixels. From size 24, BottomRight dragged by
  // (40, 20) at zoom 0.5 moves 30 outward and adds 18, giving 42.
  const float size = zoom > 0 ? startSize + outward * 0.3f / zoom : startSize;
  return std::isfinite(size) ? std::clamp(size, kMinDragSize, kMaxDragSize) : startSize;
}

// The inverse of resizeAnchor, to be given the new metrics. With TopLeft and anchor (180, 105),
// text grown to advance 160, ascent -40 and descent 10 starts at (20, 95), so its bottom right is
// still (180, 105).
gfx::Point baselineKeeping(Grab handle, gfx::Point anchor, const LineMetrics& m) {
  switch (handle) {
    case Grab::TopLeft: return {anchor.x - m.advance, anchor.y - m.descent};
    case Grab::TopRight: return {anchor.x, anchor.y - m.descent};
    case Grab::BottomLeft: return {anchor.x - m.advance, anchor.y - m.ascent};
    case Grab::BottomRight: return {anchor.x, anchor.y - m.ascent};
    default: return anchor;
  }
}

}  // namespace app::text
