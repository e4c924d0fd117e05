// The script language: lines to commands, with a line-numbered message for every faulty line.
// Pure functions of the text, the decimal separator and the effect table numbers are looked up in; safe
// on any thread.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "effects/effect_table.h"
#include "engine/text_drawing.h"
#include "gfx/types.h"
#include "script/script_command.h"

namespace script {

struct ParseResult {
  std::vector<Command> commands;    // accepted lines, in line order (kept faulty lines included)
  std::vector<std::string> errors;  // "Line N: ..." for every faulty line, in line order, as shown
  std::vector<int> errorLines;      // the line of each error
  bool ok() const { return errors.empty(); }
};

// The decimal separator of the user's locale ('.' when it cannot be found out): the one scripts are
// read and written with.
char userDecimalSeparator();

// Parses every line (line 1 first); never stops early and never throws for bad input. EFFECT lines take
// their descriptors from `effects`.
ParseResult parseScript(const std::vector<std::string>& lines, char decimalSeparator = userDecimalSeparator(),
                        effects::EffectTable effects = effects::allEffects());
// The same for a whole text, split at LF, CRLF or a lone CR.
ParseResult parseScriptText(std::string_view text, char decimalSeparator = userDecimalSeparator(),
                            effects::EffectTable effects = effects::allEffects());

// The tokens of one line, trimmed of characters up to code 32 at both ends.
std::vector<std::string> tokenizeScriptLine(std::string_view line);

// The effect an EFFECT argument names (a number, or an identifier or display name in `effects`); -1 for
// none.
int resolveEffectId(std::string_view token, effects::EffectTable effects = effects::allEffects());
// The display name scripts give an effect, or "Effect N" for a number without one.
std::string scriptEffectDisplayName(int effectNumber);

gfx::Blend parseBlendMode(std::string_view word);
engine::FontStyle parseFontStyle(std::string_view word);
// "#RRGGBB", "#AARRGGBB", with "$" or no prefix; false (colour untouched) for anything else.
bool parseHexColor(std::string_view text, gfx::Color& color);

struct NumberOrPercent {
  float value = 0;
  bool percent = false;
};
NumberOrPercent parseNumberOrPercent(std::string_view text, char decimalSeparator);

// A 32-bit integer: decimal with an optional sign, or up to 8 hexadecimal digits after "$", "x" or "0x"
// (a sign may stand before the prefix) read as a 32-bit pattern, so "$FFFFFFFF" is -1; nullopt when the
// text is none of these or a decimal lies outside 32 bits.
std::optional<int> parseScriptInteger(std::string_view text);
// A decimal number with the given separator: blanks around it, an optional sign, digits with at most one
// separator and no exponent. nullopt for other text and for values a float cannot hold.
std::optional<float> parseScriptNumber(std::string_view text, char decimalSeparator);

struct KeyValue {
  std::string key;  // upper-cased; empty for a token without "="
  std::string value;
};
KeyValue splitKeyValue(std::string_view token);

}  // namespace script
