// The parameter files (.pvp): every effect's five slider captions and values as INI-like UTF-8 text.
#pragma once
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/effects_panel/effect_catalogue.h"

namespace app {

// The file's exact bytes: byte-order mark, two comment lines, an empty line, then the 200 sections
// [Effect_c_i] (c = 0..9 outer, i = 0..19 inner) of Name1..Name5 and Value1..Value5 and an empty line
// each. Every line ends with CR LF; 2403 lines in all.
std::string writeParamsText(const SliderTable& params);

// Writes writeParamsText through a temporary file that replaces `file` only when complete, so a failed
// save leaves an existing file as it was. On failure returns false with the system's message in *error
// (the window shows "Error saving parameters: " followed by it).
bool saveParamsFile(const SliderTable& params, const std::filesystem::path& file, std::string* error);

// The five sliders of the panel as they stand: positions and the ranges they keep them in.
struct ShownSliders {
  std::array<int, 5> value{}, min{}, max{};
};

// Saves the table with the entry of `effect` as the sliders show it (saveParamsFile otherwise). The panel
// stores slider values only when its preview timer fires, and a save just after a slider moved must not
// miss what the user sees. A stored value beyond a slider's range that the slider only shows clamped is
// kept. With no effect, or one without an entry, the table is saved as it stands.
bool saveParamsFileAsShown(SliderTable& params, const engine::EffectDescriptor* effect, const ShownSliders& shown,
                           const std::filesystem::path& file, std::string* error);

// Applies the text to `params`: a leading byte-order mark is skipped, lines may end in CR LF, LF or CR.
// Only keys Name1..Name5 and Value1..Value5 (case-sensitive) inside a valid [Effect_c_i] section count;
// values are stored as they stand, without clamping (the sliders clamp); a value that is not a 32-bit
// integer gives 0. Entries the text does not mention keep their contents; the last value read wins.
void readParamsText(SliderTable& params, std::string_view text);

// Reads the whole file first, so a read error changes nothing (false, message in *error; the window shows
// "Error loading parameters: " followed by it). A missing file is no error and changes nothing.
// After a successful load the window sets its five sliders from the entry of the selected effect, if
// any.
bool loadParamsFile(SliderTable& params, const std::filesystem::path& file, std::string* error);

// The integer syntax of the files: optional leading blanks, an optional sign, then decimal digits, or
// hexadecimal digits after "$" or "0x"; nothing may follow. Decimal must fit 32 bits signed; hex may use
// all 32 bits and is taken as their two's-complement value ("$FFFFFFFF" is -1). Exposed for tests.
bool parseParamInt(std::string_view text, int& value);

}  // namespace app
