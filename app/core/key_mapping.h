// The main window's shortcut keys, read the same way on every keyboard: which key, and whether the
// command modifier is held.
#pragma once

namespace app {

// A key press as the toolkit reports it. Key codes are the toolkit's: printable keys carry the
// upper-case Latin-1 code of their character ('A', '+', '-'), 0 when only the character is known.
struct KeyPress {
  int key = 0;
  char32_t character = 0;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool meta = false;
};

struct ShortcutKey {
  int key = 0;           // 'A'..'Z' for letters, '+' for plus and "=", '-' for minus and "_"; others as given
  bool command = false;  // Ctrl or Alt is held
  bool shift = false;
  bool ctrl = false;  // the Ctrl key itself, for the few shortcuts that do not accept Alt
  bool operator==(const ShortcutKey&) const = default;
};

// Ctrl and Alt both count as the command modifier; Meta (the system key) is ignored, so it neither
// makes nor blocks a shortcut. A press with no key code takes it from its character.
ShortcutKey normaliseShortcut(const KeyPress& press);

}  // namespace app
