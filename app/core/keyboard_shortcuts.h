// The main window's keyboard shortcuts as a table: which command a key press asks for, given the
// modifiers held and whether text entry has the focus. Enter and Esc depend on what is open and are
// decided by the window itself.
#pragma once

namespace app::keys {

// Key codes of the table: letters and digits are their upper-case ASCII codes.
inline constexpr int kMinus = 189, kPlus = 187, kF1 = 112, kF2 = 113, kF10 = 121, kF11 = 122, kF12 = 123;

struct KeyPress {
  int key = 0;        // a code above, or 0 when the key has none
  char32_t text = 0;  // the character the key typed; decides when `key` is 0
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

// The key code a press stands for: its own, or when it has none the one its character gives ("a".."z"
// and "A".."Z" their letter, "+" and "=" plus, "-" and "_" minus).
int normalisedKey(const KeyPress& press);
// Ctrl or Alt: the command modifier of this platform.
inline bool commandHeld(const KeyPress& press) { return press.ctrl || press.alt; }
// The command for a press; None leaves the key to the focused control. `textEntry`: an edit box has
// the focus, so plain letters are typing.
Command commandFor(const KeyPress& press, bool textEntry);
// The number boxes' paste of a picture: Ctrl itself (not Alt) with V, or the control character that
// Ctrl+V types.
bool isPicturePasteKey(const KeyPress& press);

}  // namespace app::keys
