/*
 * Turns a pattern and its values into text by one left-to-right scan, after swapping in the
 * translated pattern when a translation is installed.
 */
#include "rtl/message.h"

#include <atomic>

namespace rtl {

namespace {

std::atomic<PatternTranslation> patternTranslation{nullptr};

}  // namespace

std::string Message::text() const { return fillPlaces(pattern, values); }

std::string Message::shown() const {
  // Loaded once, so a concurrent change cannot put null between the test and the call.
  const PatternTranslation translation = patternTranslation.load();
  return translation ? fillPlaces(translation(pattern), values) : text();
}

void setMessagePatterns(PatternTranslation translation) { patternTranslation.store(translation); }

std::string fillPlaces(std::string_view pattern, const std::vector<std::string>& values) {
  std::string out;
  out.reserve(pattern.size() + 16);
  size_t next = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const bool place = pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 'd' || pattern[i + 1] == 's');
    // Inserted values are not scanned again; "%d of %d" with the single value "3" gives "3 of %d".
    if (place && next < values.size()) {
      out += values[next++];
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace rtl
