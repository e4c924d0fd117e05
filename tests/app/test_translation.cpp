// The translation table and the walk that puts a window's captions into the current language.
#include <gtest/gtest.h>

#include "app/core/translation.h"

using namespace app;

namespace {

struct TableReset {
  ~TableReset() {
    ClearTranslations();
    SetCurrentLanguage("en");
  }
};

TEST(Translation, LookupFollowsTheLanguageAndTheExactKey) {
  TableReset reset;
  BuildTranslations({"Apply effect", "Black & White", "", "Stippling", " Paper"},
                    {"Effekt anwenden", "Schwarz & Weiss", "Leer", "", " Papier"});
  EXPECT_EQ(Translate("Apply effect"), "Apply effect");  // English: the table is not consulted
  SetCurrentLanguage("de");
  const std::pair<const char*, const char*> cases[] = {
      {"Apply effect", "Effekt anwenden"},
      {"Black & white", "Black & white"},  // keys match case-sensitively
      {"Stippling", "Stippling"},          // pairs with an empty side are skipped
      {" Paper", " Papier"},               // leading spaces are part of the key
      {"Paper", "Paper"},
      {"Unknown", "Unknown"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(Translate(in), out) << in;
  BuildTranslations({"Apply effect", "Apply effect"}, {"first", "second"});
  EXPECT_EQ(Translate("Apply effect"), "second");  // a later line wins
  SetCurrentLanguage("xx");                        // any code is accepted
  EXPECT_EQ(GetCurrentLanguage(), "xx");
}

// The tables write a shown "&" as "&&"; every caption and hint shows one.
TEST(Translation, DoubledAmpersandShowsAsOne) {
  TableReset reset;
  BuildTranslations({"Drag && drop: blend with current"}, {"Glisser && deposer : fusionner"});
  const std::pair<const char*, const char*> english[] = {
      {"Drag && drop: blend with current", "Drag & drop: blend with current"},
      {"      Sketch && Drawing", "      Sketch & Drawing"},
      {"Black & white", "Black & white"},  // a single one stays
      {"&&&&", "&&"},
      {"a &&& b", "a && b"},
  };
  for (auto [in, out] : english) EXPECT_EQ(Translate(in), out) << in;
  SetCurrentLanguage("fr");
  EXPECT_EQ(Translate("Drag && drop: blend with current"), "Glisser & deposer : fusionner");
  std::string raw;
  ASSERT_TRUE(LookupTranslation("Drag && drop: blend with current", &raw));
  EXPECT_EQ(raw, "Glisser && deposer : fusionner");  // the table itself keeps its own spelling
}

}  // namespace
