// The main window's keyboard shortcuts as a table: which command a key press asks for, given the
// modifiers held and whether text entry has the focus. Enter and Esc depend on what is open and are
// decided by the window itself.
#pragma once
#include <cstdint>

namespace app::keys {

// Key codes of the table: letters and digits are their upper-case ASCII codes.
inline constexpr int kMinus = 189, kPlus = 187, kF1 = 112, kF2 = 113, kF10 = 121, kF11 = 122, kF12 = 123;

struct KeyPress {
  int key = 0;        // a code above, or 0 when the key has none
  char32_t text = 0;  // the character the key typed; decides when `key` is 0
  // The physical key's XKB code (the Linux input code + 8), 0 when unknown. Under a layout whose letters
  // are not Latin it tells which letter the key carries on the Latin layout.
  uint32_t keyCode = 0;
  bool ctrl = false;  // the Ctrl key itself
  bool alt = false;
  bool shift = false;
  bool meta = false;  // the Super/Windows key: reserved for the desktop, never a command modifier here
};

enum class Command {
  None,
  ZoomActualSize,
  ZoomOut,
  ZoomIn,
  Batch,
  Copy,
  Donation,
  ScriptEditor,
  AutoEnhance,
  FitToView,
  ExportLanguages,
  Language,
  RotateLeft,
  FullReset,
  Open,
  Print,
  Quit,
  Resize,
  RotateRight,
  Save,
  SplitView,
  UpdateCheck,
  Paste,
  Undo,
  Redo,
  Help,
  About,
  MainMenu,
  CombineSourceAndResult,
  SwapSourceAndResult,
};

// The key code a press stands for: its own; when it has none, the Latin letter or digit of its physical
// key; else the one its character gives ("a".."z" and "A".."Z" their letter, a letter of the Russian or
// Ukrainian layout the Latin letter on the same key, "+" and "=" plus, "-" and "_" minus). A shortcut
// is a key, so Ctrl+S is the same key on a Cyrillic layout.
int normalisedKey(const KeyPress& press);
// The Latin letter or digit on a physical key of a standard keyboard, from its XKB code; 0 for others.
int latinKeyAtCode(uint32_t keyCode);
// The Latin letter on the key that carries `c` on the Russian or Ukrainian layout; 0 for others.
int latinKeyForCyrillic(char32_t c);
// Ctrl or Alt: the command modifier of this platform.
inline bool commandHeld(const KeyPress& press) { return press.ctrl || press.alt; }
// The command for a press; None leaves the key to the focused control. `textEntry`: an edit box has
// the focus, so plain letters are typing.
Command commandFor(const KeyPress& press, bool textEntry);
// The number boxes' paste of a picture: Ctrl itself (not Alt) with V, or the control character that
// Ctrl+V types.
bool isPicturePasteKey(const KeyPress& press);

}  // namespace app::keys
