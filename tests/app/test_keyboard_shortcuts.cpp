// The shortcut table: letters are typing inside edit boxes, Ctrl or Alt is the command modifier, Meta
// never is, and keys without a code are read from their character.
#include <gtest/gtest.h>

#include "app/keyboard_shortcuts.h"

namespace {

using app::keys::Command;
using app::keys::KeyPress;

KeyPress press(int key, const char* mods = "") {
  KeyPress p;
  p.key = key;
  for (const char* m = mods; *m; ++m) {
    if (*m == 'c') p.ctrl = true;
    if (*m == 'a') p.alt = true;
    if (*m == 's') p.shift = true;
    if (*m == 'm') p.meta = true;
  }
  return p;
}

TEST(KeyboardShortcuts, TableOfKeysModifiersAndFocus) {
  namespace k = app::keys;
  const struct {
    KeyPress key;
    bool textEntry;
    Command command;
  } cases[] = {
      {press('R'), false, Command::RotateRight},
      {press('R'), true, Command::None},  // typing an R
      {press('R', "c"), true, Command::Resize},
      {press('R', "a"), false, Command::Resize},       // Alt is a command modifier too
      {press('R', "m"), false, Command::RotateRight},  // Meta is not
      {press('L'), false, Command::RotateLeft},
      {press('L', "c"), false, Command::Language},
      {press('L', "cs"), false, Command::ExportLanguages},
      {press('L', "as"), false, Command::Language},  // the export wants the Ctrl key itself
      {press('N', "cs"), false, Command::FullReset},
      {press('N', "c"), false, Command::None},
      {press('N', "as"), false, Command::None},
      {press('S'), false, Command::SplitView},
      {press('S', "c"), true, Command::Save},
      {press('S', "cs"), false, Command::ScriptEditor},
      {press('E', "c"), false, Command::ScriptEditor},
      {press('E'), false, Command::AutoEnhance},
      {press('E'), true, Command::None},
      {press('C', "c"), true, Command::Copy},
      {press('C'), false, Command::Donation},
      {press('Z', "c"), false, Command::Undo},
      {press('Z', "cs"), false, Command::Redo},
      {press('Z'), false, Command::None},
      {press('6'), false, Command::ZoomOut},  // the key the minus sign shares on some layouts
      {press('6'), true, Command::None},
      {press(k::kMinus), true, Command::None},
      {press(k::kMinus, "c"), true, Command::ZoomOut},
      {press(k::kPlus), false, Command::ZoomIn},
      {press('0', "c"), false, Command::ZoomActualSize},
      {press('0'), false, Command::None},
      {press('F', "c"), false, Command::FitToView},
      {press('B', "c"), false, Command::Batch},
      {press('O', "c"), false, Command::Open},
      {press('P', "c"), false, Command::Print},
      {press('Q', "c"), false, Command::Quit},
      {press('V', "c"), false, Command::Paste},
      {press('U'), false, Command::UpdateCheck},
      {press('U', "c"), false, Command::None},
      {press(k::kF1), true, Command::Help},
      {press(k::kF2), false, Command::About},
      {press(k::kF10), false, Command::MainMenu},
      {press(k::kF11, "s"), false, Command::CombineSourceAndResult},
      {press(k::kF12), false, Command::SwapSourceAndResult},
      {press('X'), false, Command::None},
  };
  for (const auto& c : cases)
    EXPECT_EQ(app::keys::commandFor(c.key, c.textEntry), c.command)
        << c.key.key << " ctrl " << c.key.ctrl << " alt " << c.key.alt << " shift " << c.key.shift << " meta "
        << c.key.meta << " edit " << c.textEntry;
}

TEST(KeyboardShortcuts, KeysWithoutACodeAreReadFromTheirCharacter) {
  const struct {
    char32_t text;
    int key;
  } cases[] = {{U'r', 'R'},
               {U'R', 'R'},
               {U'=', app::keys::kPlus},
               {U'+', app::keys::kPlus},
               {U'_', app::keys::kMinus},
               {U'-', app::keys::kMinus},
               {U'é', 0},
               {U'7', 0}};
  for (const auto& c : cases) {
    KeyPress p;
    p.text = c.text;
    EXPECT_EQ(app::keys::normalisedKey(p), c.key) << uint32_t(c.text);
  }
  // A code of its own wins over the character.
  KeyPress p = press('Q');
  p.text = U'a';
  EXPECT_EQ(app::keys::normalisedKey(p), 'Q');
}

// Under a Russian or Ukrainian layout the letter keys type Cyrillic: the physical key, or without it the
// letter's place on that layout, gives the Latin letter the shortcut table knows.
TEST(KeyboardShortcuts, CyrillicLayoutsReachTheLatinShortcuts) {
  const struct {
    char32_t text;
    uint32_t keyCode;
    int key;
  } cases[] = {
      // The layout tool counts the Cyrillic letters' bytes, not their width: this table is laid out by hand.
      // clang-format off
      {U'ы', 39, 'S'}, {U'і', 39, 'S'}, {U'ы', 0, 'S'}, {U'І', 0, 'S'},  // Russian and Ukrainian S
      {U'я', 52, 'Z'}, {U'Я', 0, 'Z'}, {U'к', 27, 'R'}, {U'д', 46, 'L'}, {U'с', 54, 'C'}, {U'м', 55, 'V'},
      {U'щ', 0, 'O'}, {U'з', 0, 'P'}, {U'и', 0, 'B'}, {U'т', 0, 'N'}, {U'х', 0, 0}, {U'ж', 0, 0},
      {0, 19, '0'}, {0, 10, '1'}, {0, 58, 'M'},
      {U'ё', 49, 0},    // a key outside the letters and digits has no Latin letter
      {U'é', 11, '2'},  // the digit row of a layout that types letters there
      // clang-format on
  };
  for (const auto& c : cases) {
    KeyPress p;
    p.text = c.text;
    p.keyCode = c.keyCode;
    EXPECT_EQ(app::keys::normalisedKey(p), c.key) << uint32_t(c.text) << " at " << c.keyCode;
  }
  // The commands follow: Ctrl+S saves, Ctrl+Z undoes, a plain S splits the view.
  KeyPress save;
  save.text = U'ы';
  save.ctrl = true;
  EXPECT_EQ(app::keys::commandFor(save, false), Command::Save);
  KeyPress undo;
  undo.keyCode = 52;
  undo.ctrl = true;
  EXPECT_EQ(app::keys::commandFor(undo, true), Command::Undo);
  KeyPress split;
  split.text = U'і';
  EXPECT_EQ(app::keys::commandFor(split, false), Command::SplitView);
  EXPECT_EQ(app::keys::commandFor(split, true), Command::None);  // typed in an edit box
  KeyPress paste;
  paste.text = U'м';
  paste.ctrl = true;
  EXPECT_TRUE(app::keys::isPicturePasteKey(paste));
}

// The number boxes' picture paste: Ctrl with V, by code or by the character it typed; Alt, Meta or a
// plain V is not it.
TEST(KeyboardShortcuts, APictureIsPastedIntoANumberBoxOnlyWithCtrlV) {
  const struct {
    int key;
    char32_t text;
    bool ctrl, alt, meta;
    bool paste;
  } cases[] = {{'V', 0, true, false, false, true},      {0, U'v', true, false, false, true},
               {0, U'V', true, false, false, true},     {0, char32_t(22), true, false, false, true},
               {'V', 0, false, true, false, false},     {'V', 0, false, false, true, false},
               {'V', U'v', false, false, false, false}, {'C', 0, true, false, false, false}};
  for (const auto& c : cases) {
    KeyPress p;
    p.key = c.key;
    p.text = c.text;
    p.ctrl = c.ctrl;
    p.alt = c.alt;
    p.meta = c.meta;
    EXPECT_EQ(app::keys::isPicturePasteKey(p), c.paste) << c.key << " " << uint32_t(c.text);
  }
}

}  // namespace
