// A message's places are filled in order from its values; a translated pattern is read for nothing else.
#include <gtest/gtest.h>

#include "rtl/message.h"

namespace {

TEST(Message, PlacesAreFilledInOrderAndNothingElseIsRead) {
  const struct {
    const char* pattern;
    std::vector<std::string> values;
    const char* text;
  } cases[] = {
      {"only %d of %d data lines (size %d)", {"1999", "4096", "16"}, "only 1999 of 4096 data lines (size 16)"},
      {"Datei %s: %d", {"a%d.cube", "3"}, "Datei a%d.cube: 3"},  // a value is never read as a place
      {"%d %s %x %% %n", {"1", "b"}, "1 b %x %% %n"},            // only %d and %s are places
      {"%d and %d", {"1"}, "1 and %d"},                          // places beyond the values stay
      {"no places", {"1"}, "no places"},
      {"ends in %", {"1"}, "ends in %"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rtl::fillPlaces(c.pattern, c.values), c.text) << c.pattern;
    EXPECT_EQ((rtl::Message{c.pattern, c.values}.text()), c.text) << c.pattern;
  }
  EXPECT_TRUE(rtl::Message{}.empty());
}

}  // namespace
