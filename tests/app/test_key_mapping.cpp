// The main window's shortcuts read the same on every keyboard: Ctrl or Alt is the command key, Meta
// counts for nothing, and a press known only by its character still finds its key.
#include <gtest/gtest.h>

#include "app/core/key_mapping.h"

namespace {

TEST(KeyMapping, CtrlOrAltIsTheCommandKeyAndMetaIsIgnored) {
  using app::KeyPress;
  using app::ShortcutKey;
  const struct {
    KeyPress press;
    ShortcutKey expected;
  } cases[] = {
      // key, character, ctrl, alt, shift, meta -> key, command, shift, ctrl
      {{'Z', U'z', false, false, false, false}, {'Z', false, false, false}},
      {{'Z', 0x1A, true, false, false, false}, {'Z', true, false, true}},
      {{'Z', U'z', false, true, false, false}, {'Z', true, false, false}},
      {{'Z', 0x1A, true, true, true, false}, {'Z', true, true, true}},
      {{'Z', U'z', false, false, false, true}, {'Z', false, false, false}},
      {{'Z', 0x1A, true, false, true, true}, {'Z', true, true, true}},
      {{'U', U'U', false, false, true, false}, {'U', false, true, false}},
      // Only the character is known: letters in either case, and both faces of plus and minus.
      {{0, U'u', false, false, false, false}, {'U', false, false, false}},
      {{0, U'S', true, false, false, false}, {'S', true, false, true}},
      {{0, U'+', false, false, false, false}, {'+', false, false, false}},
      {{0, U'=', false, false, false, false}, {'+', false, false, false}},
      {{0, U'-', true, false, false, false}, {'-', true, false, true}},
      {{0, U'_', false, false, true, false}, {'-', false, true, false}},
      {{'=', U'=', true, false, false, false}, {'+', true, false, true}},
      {{'_', U'_', false, false, true, false}, {'-', false, true, false}},
      // Anything else with no key code matches no shortcut.
      {{0, U'ü', false, false, false, false}, {0, false, false, false}},
      {{0, U'5', false, false, false, false}, {0, false, false, false}},
      {{0, 0, true, false, false, false}, {0, true, false, true}},
      // Keys that carry their own code keep it.
      {{0x01000000, 0x1B, false, false, false, false}, {0x01000000, false, false, false}},
  };
  for (const auto& c : cases) {
    const ShortcutKey got = app::normaliseShortcut(c.press);
    EXPECT_EQ(got, c.expected) << "key " << c.press.key << " char " << uint32_t(c.press.character) << " ctrl "
                               << c.press.ctrl << " alt " << c.press.alt << " shift " << c.press.shift << " meta "
                               << c.press.meta;
  }
}

}  // namespace
