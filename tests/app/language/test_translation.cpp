// The translation table and the walk that puts a window's captions into the current language.
#include <gtest/gtest.h>

#include "app/language/translation.h"

using namespace app;

namespace {

struct TableReset {
  ~TableReset() {
    clearTranslations();
    setCurrentLanguage("en");
  }
};

TEST(Translation, LookupFollowsTheLanguageAndTheExactKey) {
  TableReset reset;
  buildTranslations({"Apply effect", "Black & White", "", "Stippling", " Paper"},
                    {"Effekt anwenden", "Schwarz & Weiss", "Leer", "", " Papier"});
  EXPECT_EQ(translate("Apply effect"), "Apply effect");  // English: the table is not consulted
  setCurrentLanguage("de");
  const std::pair<const char*, const char*> cases[] = {
      {"Apply effect", "Effekt anwenden"},
      {"Black & white", "Black & white"},  // keys match case-sensitively
      {"Stippling", "Stippling"},          // pairs with an empty side are skipped
      {" Paper", " Papier"},               // leading spaces are part of the key
      {"Paper", "Paper"},
      {"Unknown", "Unknown"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(translate(in), out) << in;
  buildTranslations({"Apply effect", "Apply effect"}, {"first", "second"});
  EXPECT_EQ(translate("Apply effect"), "second");  // a later line wins
  setCurrentLanguage("xx");                        // any code is accepted
  EXPECT_EQ(currentLanguage(), "xx");
}

// The tables write a shown "&" as "&&"; every caption and hint shows one.
TEST(Translation, DoubledAmpersandShowsAsOne) {
  TableReset reset;
  buildTranslations({"Drag && drop: blend with current"}, {"Glisser && deposer : fusionner"});
  const std::pair<const char*, const char*> english[] = {
      {"Drag && drop: blend with current", "Drag & drop: blend with current"},
      {"      Sketch && Drawing", "      Sketch & Drawing"},
      {"Black & white", "Black & white"},  // a single one stays
      {"&&&&", "&&"},
      {"a &&& b", "a && b"},
  };
  for (auto [in, out] : english) EXPECT_EQ(translate(in), out) << in;
  setCurrentLanguage("fr");
  EXPECT_EQ(translate("Drag && drop: blend with current"), "Glisser & deposer : fusionner");
  std::string raw;
  ASSERT_TRUE(lookupTranslation("Drag && drop: blend with current", &raw));
  EXPECT_EQ(raw, "Glisser && deposer : fusionner");  // the table itself keeps its own spelling
}

}  // namespace
