/*
 * Turns a key press into a command in two steps: normalisedKey reduces the press to one key code,
 * and commandFor looks that code up together with the modifiers and the text-entry flag. The two
 * Latin lookups serve normalisedKey when a press brings no code of its own. No state is kept
 * between presses, so a result depends on the arguments alone.
 */
#include "app/keyboard_shortcuts.h"

#include <string_view>
#include <utility>

namespace app::keys {

int latinKeyAtCode(uint32_t keyCode) {
  // The rows of a standard keyboard from their first XKB code: digits 1..0, then Q..P, A..L and Z..M.
  static constexpr struct {
    uint32_t first;
    const char* keys;
  } kRows[] = {{10, "1234567890"}, {24, "QWERTYUIOP"}, {38, "ASDFGHJKL"}, {52, "ZXCVBNM"}};
  // The rows cover codes 10 to 19, 24 to 33, 38 to 46 and 52 to 58 without overlap: code 39 gives
  // 'S', while 20, just past the digits, gives 0.
  for (const auto& row : kRows) {
    const std::string_view keys(row.keys);
    if (keyCode >= row.first && keyCode < row.first + keys.size()) return keys[keyCode - row.first];
  }
  return 0;
}

int latinKeyForCyrillic(char32_t c) {
  // Lower case; the Russian layout's letters, then the Ukrainian ones on the keys where they differ.
  static constexpr std::pair<char32_t, char> kKeys[] = {
      {U'й', 'Q'}, {U'ц', 'W'}, {U'у', 'E'}, {U'к', 'R'}, {U'е', 'T'}, {U'н', 'Y'}, {U'г', 'U'},
      {U'ш', 'I'}, {U'щ', 'O'}, {U'з', 'P'}, {U'ф', 'A'}, {U'ы', 'S'}, {U'в', 'D'}, {U'а', 'F'},
      {U'п', 'G'}, {U'р', 'H'}, {U'о', 'J'}, {U'л', 'K'}, {U'д', 'L'}, {U'я', 'Z'}, {U'ч', 'X'},
      {U'с', 'C'}, {U'м', 'V'}, {U'и', 'B'}, {U'т', 'N'}, {U'ь', 'M'}, {U'і', 'S'}};
  // Capitals: U+0410..U+042F lie 32 below their small letters; the Ukrainian I on its own.
  if (c >= U'А' && c <= U'Я') c += 32;
  // Its small letter lies 80 above it, so the shift by 32 does not fit.
  if (c == U'І') c = U'і';
  for (const auto& [letter, key] : kKeys)
    if (letter == c) return key;
  return 0;
}

int normalisedKey(const KeyPress& press) {
  if (press.key != 0) return press.key;
  // The physical key goes before the character, so a letter key keeps its code whatever the layout
  // types; codes outside the rows fall through to the character.
  if (const int latin = latinKeyAtCode(press.keyCode)) return latin;
  const char32_t c = press.text;
  if (c == 0) return 0;
  if (c >= U'a' && c <= U'z') return int(c - U'a' + U'A');
  if (c >= U'A' && c <= U'Z') return int(c);
  if (c == U'+' || c == U'=') return kPlus;
  if (c == U'-' || c == U'_') return kMinus;
  return latinKeyForCyrillic(c);
}

Command commandFor(const KeyPress& press, bool textEntry) {
  const bool cmd = commandHeld(press), shift = press.shift;
  // A plain letter only counts outside text entry, where it is not typing.
  const bool plain = !cmd && !textEntry;
  // Ctrl+Shift rows want the Ctrl key itself.
  const bool ctrlShift = press.ctrl && shift;
  switch (normalisedKey(press)) {
    case '0': return cmd ? Command::ZoomActualSize : Command::None;
    // Minus and 6 zoom out with or without a modifier; in text entry they need one, or the box
    // could not receive them.
    case kMinus:
    case '6': return cmd || !textEntry ? Command::ZoomOut : Command::None;
    case kPlus: return cmd || !textEntry ? Command::ZoomIn : Command::None;
    case 'B': return cmd ? Command::Batch : Command::None;
    case 'C': return cmd ? Command::Copy : plain ? Command::Donation : Command::None;
    case 'E': return cmd ? Command::ScriptEditor : plain ? Command::AutoEnhance : Command::None;
    case 'F': return cmd ? Command::FitToView : Command::None;
    case 'L':
      // Must come before the `cmd` test: Ctrl sets `cmd` too and would give Language, as
      // Alt+Shift+L does.
      if (ctrlShift) return Command::ExportLanguages;
      return cmd ? Command::Language : plain ? Command::RotateLeft : Command::None;
    case 'N': return ctrlShift ? Command::FullReset : Command::None;
    case 'O': return cmd ? Command::Open : Command::None;
    case 'P': return cmd ? Command::Print : Command::None;
    case 'Q': return cmd ? Command::Quit : Command::None;
    case 'R': return cmd ? Command::Resize : plain ? Command::RotateRight : Command::None;
    case 'S':
      if (cmd) return shift ? Command::ScriptEditor : Command::Save;
      return plain ? Command::SplitView : Command::None;
    case 'U': return plain ? Command::UpdateCheck : Command::None;
    case 'V': return cmd ? Command::Paste : Command::None;
    case 'Z':
      if (!cmd) return Command::None;
      return shift ? Command::Redo : Command::Undo;
    // The function keys ignore modifiers and text entry. Their codes equal the ASCII of 'p', 'q',
    // 'y', 'z' and '{', so letters have to arrive here in upper case.
    case kF1: return Command::Help;
    case kF2: return Command::About;
    case kF10: return Command::MainMenu;
    case kF11: return Command::CombineSourceAndResult;
    case kF12: return Command::SwapSourceAndResult;
    default: return Command::None;
  }
}

bool isPicturePasteKey(const KeyPress& press) {
  if (!press.ctrl) return false;
  return normalisedKey(press) == 'V' || press.text == 22;
}

}  // namespace app::keys
