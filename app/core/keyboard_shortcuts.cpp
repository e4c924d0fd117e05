/*
 * Finds the command for a key press in two steps: normalisedKey settles on one key code, then
 * commandFor switches on it with the modifiers and the text-entry flag. Nothing is remembered
 * between presses. isPicturePasteKey reads the raw press instead, so Alt+V is Paste in the table
 * but no picture paste there.
 */
#include "app/core/keyboard_shortcuts.h"

namespace app::keys {

int normalisedKey(const KeyPress& press) {
  // A key code wins over the character, even one the table does not know.
  if (press.key != 0 || press.text == 0) return press.key;
  const char32_t c = press.text;
  if (c >= U'a' && c <= U'z') return int(c - U'a' + U'A');
  if (c >= U'A' && c <= U'Z') return int(c);
  if (c == U'+' || c == U'=') return kPlus;
  if (c == U'-' || c == U'_') return kMinus;
  // Digits end here too: they count only through their key code.
  return 0;
}

Command commandFor(const KeyPress& press, bool textEntry) {
  const bool cmd = commandHeld(press), shift = press.shift;
  // A plain letter only counts outside text entry, where it is not typing.
  const bool plain = !cmd && !textEntry;
  // Ctrl+Shift rows want the Ctrl key itself.
  const bool ctrlShift = press.ctrl && shift;
  switch (normalisedKey(press)) {
    case '0': return cmd ? Command::ZoomActualSize : Command::None;
    case kMinus:
    // With the modifier this zooms even in text entry; without it only outside, so a "6" or "-"
    // meant for an edit box is still typed.
    case '6': return cmd || !textEntry ? Command::ZoomOut : Command::None;
    case kPlus: return cmd || !textEntry ? Command::ZoomIn : Command::None;
    case 'B': return cmd ? Command::Batch : Command::None;
    case 'C': return cmd ? Command::Copy : plain ? Command::Donation : Command::None;
    case 'E': return cmd ? Command::ScriptEditor : plain ? Command::AutoEnhance : Command::None;
    case 'F': return cmd ? Command::FitToView : Command::None;
    case 'L':
      // Tested before the modifier, since Ctrl+Shift+L would also pass as Ctrl+L. Alt+Shift+L does
      // not match here and gives Language.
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
    // The function keys type nothing, so they work in text entry and with any modifiers.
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
  return press.key == 'V' || press.text == U'v' || press.text == U'V' || press.text == 22;
}

}  // namespace app::keys
