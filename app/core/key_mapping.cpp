#include "app/core/key_mapping.h"

namespace app {

ShortcutKey normaliseShortcut(const KeyPress& press) {
  ShortcutKey s;
  s.command = press.ctrl || press.alt;
  s.shift = press.shift;
  s.ctrl = press.ctrl;
  int key = press.key;
  if (key == 0) {
    const char32_t c = press.character;
    if (c >= U'a' && c <= U'z') key = int(c - U'a' + U'A');
    else if (c >= U'A' && c <= U'Z') key = int(c);
    else if (c == U'+' || c == U'=' || c == U'-' || c == U'_') key = int(c);
  }
  // Plus shares its key with "=", minus with "_": either face of the key is the same shortcut.
  if (key == '=') key = '+';
  else if (key == '_') key = '-';
  s.key = key;
  return s;
}

}  // namespace app
