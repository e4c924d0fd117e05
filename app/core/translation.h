// The interface's texts in the current language, looked up by their English text.
#pragma once
#include <string>
#include <string_view>

namespace app {

// The current language's text for an English interface string; the string itself for English or when
// the current table has no entry.
std::string Translate(std::string_view english);

// "en" until a language is chosen.
const std::string& currentLanguage();

}  // namespace app
