// The interface's texts in the current language, looked up by their exact English text.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The current language's text for an English interface string, as it is shown; the string itself for
// "en" or when the table has no entry for it. Keys match exactly: no trimming, no case folding. Texts
// and tables write a shown "&" as "&&", so every "&&" comes back as one "&".
std::string translate(std::string_view english);

// Two-letter code of the interface language, "en" at start. Any code is accepted.
std::string currentLanguage();
void setCurrentLanguage(std::string_view code);

void clearTranslations();
// Rebuilds the table from two line-aligned lists; pairs with an empty side are skipped, a later line
// with the same English text replaces an earlier one.
void buildTranslations(const std::vector<std::string>& english, const std::vector<std::string>& target);
// The table's entry for an English text, whatever the current language; false when there is none.
bool lookupTranslation(std::string_view english, std::string* translated);
// The English text, as shown, of a text translate() has given out in the current language; false for
// any other text. Lets a language switch put back a text the program wrote in the language it leaves.
bool englishOfShown(std::string_view shown, std::string* english);
// Whether the table holds any pair (the component walk does nothing on an empty table).
bool hasTranslations();
// Adds every key later passed to translate() to `sink` (null stops it): a test's check that the English
// table holds the keys the running program asks for.
void recordTranslationKeys(std::vector<std::string>* sink);

}  // namespace app
