/*
 * Keeps one process-wide dictionary behind a mutex, turning English interface texts into the
 * current language and remembering what it handed out. buildTranslations fills the pairs;
 * translate reads them and notes each hit in a reverse map, from which englishOfShown answers.
 * Clearing or rebuilding empties both maps, so a language switch has to put shown texts back into
 * English before it does either.
 */
#include "app/language/translation.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace app {

namespace {

struct Dictionary {
  std::mutex mutex;  // the main thread fills it; lookups may come from any thread
  std::string language = "en";
  std::unordered_map<std::string, std::string> pairs;
  std::unordered_map<std::string, std::string> givenOut;  // shown translation -> shown English
  // Not owned: the sink must stay alive until recordTranslationKeys replaces it or sets null.
  std::vector<std::string>* recorder = nullptr;
};

Dictionary& dictionary() {
  static Dictionary d;
  return d;
}

// Pairs collapse from the left and a lone "&" stays: "A&&B" gives "A&B", "&&&" gives "&&".
std::string shownText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    shown += text[i];
    if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '&') ++i;
  }
  return shown;
}

}  // namespace

std::string translate(std::string_view english) {
  Dictionary& d = dictionary();
  std::lock_guard lock(d.mutex);
  // Noted before the language check, so keys are collected under "en" too, repeats included.
  if (d.recorder) d.recorder->emplace_back(english);
  if (d.language == "en") return shownText(english);
  const auto it = d.pairs.find(std::string(english));
  if (it == d.pairs.end()) return shownText(english);
  std::string shown = shownText(it->second);
  // When two English texts share one translation, the first one asked for stays the answer.
  d.givenOut.try_emplace(shown, shownText(english));
  return shown;
}

bool englishOfShown(std::string_view shown, std::string* english) {
  Dictionary& d = dictionary();
  std::lock_guard lock(d.mutex);
  const auto it = d.givenOut.find(std::string(shown));
  if (it == d.givenOut.end()) return false;
  if (english) *english = it->second;
  return true;
}

std::string currentLanguage() {
  Dictionary& d = dictionary();
  std::lock_guard lock(d.mutex);
  return d.language;
}

// Leaves the pairs alone; the table has to be rebuilt separately.
void setCurrentLanguage(std::string_view code) {
  Dictionary& d = dictionary();
  std::lock_guard lock(d.mutex);
  d.language = std::string(code);
}

void clearTranslations() {
  Dictionary& d = dictionary();
  std::lock_guard lock(d.mutex);
  d.pairs.clear();
  d.givenOut.clear();
}

void buildTranslations(const std::vector<std::string>& english, const std::vector<std::string>& target) {
  Dictionary& d = dictionary();
  std::lock_guard lock(d.mutex);
  d.pairs.clear();
  d.givenOut.clear();
  const size_t n = std::min(english.size(), target.size());
  for (size_t i = 0; i < n; ++i)
    if (!english[i].empty() && !target[i].empty()) d.pairs[english[i]] = target[i];
}

bool lookupTranslation(std::string_view english, std::string* translated) {
  Dictionary& d = dictionary();
  std::lock_guard lock(d.mutex);
  const auto it = d.pairs.find(std::string(english));
  if (it == d.pairs.end()) return false;
  // Handed back as stored, "&&" still doubled, and not noted in givenOut.
  if (translated) *translated = it->second;
  return true;
}

bool hasTranslations() {
  Dictionary& d = dictionary();
  std::lock_guard lock(d.mutex);
  return !d.pairs.empty();
}

void recordTranslationKeys(std::vector<std::string>* sink) {
  Dictionary& d = dictionary();
  std::lock_guard lock(d.mutex);
  d.recorder = sink;
}

}  // namespace app
