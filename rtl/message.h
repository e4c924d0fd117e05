// A message for the user kept as its English pattern and the values of its places, so that the window
// can show it in the user's language while runners and logs print the English.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

struct Message {
  std::string pattern;              // English, with a "%d" or "%s" for each value, in order
  std::vector<std::string> values;  // already written out ("1999", a file name)

  bool empty() const { return pattern.empty(); }
  // The English text.
  std::string text() const;
  // The text in the language the program shows messages in (see setMessagePatterns): what a message
  // that reaches the user as text is written with.
  std::string shown() const;
};

// How patterns are put into the user's language: the window installs its translation once at start;
// without it (the runners, the tests) messages stay English.
using PatternTranslation = std::string (*)(std::string_view englishPattern);
void setMessagePatterns(PatternTranslation translation);

// `pattern` with its "%d" and "%s" places filled by `values` in order. A translated pattern is no format
// string to trust: nothing else in it is read, and places beyond the values stay as they are.
std::string fillPlaces(std::string_view pattern, const std::vector<std::string>& values);

}  // namespace rtl
