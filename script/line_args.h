// One script line being read: its tokens (the keyword first), where its messages go, the number format
// and the effects EFFECT may name. Every command's reader takes its arguments through it, so every error has the same
// voice.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "rtl/message.h"
#include "script/script_parser.h"

namespace script {

class LineArgs {
public:
  LineArgs(const std::vector<std::string>& tokens, int lineNumber, char decimalSeparator, effects::EffectTable effects,
           ParseResult& result)
      : tokens_(tokens), lineNumber_(lineNumber), separator_(decimalSeparator), effects_(effects), result_(result) {}

  // Tokens including the keyword.
  size_t count() const { return tokens_.size(); }
  bool has(size_t i) const { return i < tokens_.size(); }
  const std::string& operator[](size_t i) const { return tokens_[i]; }

  int integer(size_t i, int fallback) const { return parseScriptInteger(tokens_[i]).value_or(fallback); }
  float number(std::string_view text, float fallback) const {
    return parseScriptNumber(text, separator_).value_or(fallback);
  }
  NumberOrPercent numberOrPercent(size_t i) const { return parseNumberOrPercent(tokens_[i], separator_); }
  effects::EffectTable effects() const { return effects_; }

  // Adds "Line N: " and the text to the messages.
  void report(const char* text) const { report(rtl::Message{text, {}}); }
  // The same with a token as the user wrote it, in double quotes after the text.
  void report(const char* text, const std::string& token) const {
    report(rtl::Message{std::string(text) + " \"%s\"", {token}});
  }

private:
  void report(const rtl::Message& what) const {
    result_.errors.push_back(rtl::Message{"Line %d: %s", {std::to_string(lineNumber_), what.shown()}}.shown());
    result_.errorLines.push_back(lineNumber_);
  }

  const std::vector<std::string>& tokens_;
  int lineNumber_;
  char separator_;
  effects::EffectTable effects_;
  ParseResult& result_;
};

}  // namespace script
