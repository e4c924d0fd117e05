/*
 * Hands each text back unchanged and names "en" as the language.
 */
#include "app/core/translation.h"

namespace app {

const std::string& currentLanguage() {
  static const std::string english = "en";
  return english;
}

std::string Translate(std::string_view english) { return std::string(english); }

}  // namespace app
