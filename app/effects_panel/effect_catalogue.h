// Effect names and lists as the window shows them, and the table of every effect's five slider captions
// and values, all read from the effect descriptors.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "engine/effect_descriptor.h"
#include "engine/run_state.h"

namespace app {

// One effect's sliders. Captions are English translation keys; an empty caption disables its slider.
// Values are what the sliders give (0..100), but a parameter file may store any integer.
struct EffectSliders {
  std::array<int, 5> value{};
  std::array<std::string, 5> name;
  bool operator==(const EffectSliders&) const = default;
};

// Params[N div 100, N mod 100] for effect number N: 10 groups x 20 positions.
class SliderTable {
public:
  static constexpr int kGroups = 10, kPositions = 20;
  // The entry of an effect number; numbers outside 0..999 get a scratch entry that nothing reads back.
  EffectSliders& operator()(int effectNumber);
  const EffectSliders& operator()(int effectNumber) const;
  EffectSliders& at(int group, int position) { return entries_[size_t(group)][size_t(position)]; }
  const EffectSliders& at(int group, int position) const { return entries_[size_t(group)][size_t(position)]; }
  static bool validNumber(int effectNumber) {
    return effectNumber >= 0 && effectNumber < kGroups * 100 && effectNumber % 100 < kPositions;
  }

  // Writes every effect's built-in captions and values; other entries are left alone.
  void loadDefaults();
  // Only this effect returns to its built-in captions and values.
  void resetEffect(int effectNumber);
  bool operator==(const SliderTable&) const = default;

private:
  // No braces: each entry zeroes itself, and braces here crash clang 14 where a table is declared.
  std::array<std::array<EffectSliders, kPositions>, kGroups> entries_;
  EffectSliders scratch_;
};

// The translated display name ("Cartoon" is never translated).
std::string effectName(const engine::EffectDescriptor& effect);
// The same for a number read from a file ("Unknown Effect" for numbers without one).
std::string effectName(int effectNumber);
// The name the busy message gives a run: its effect's for an effect run, else its claim's, translated.
std::string runName(const engine::RunClaim& claim);

// The five effect lists of the left panel, top to bottom.
struct EffectList {
  std::string caption;             // expander caption, e.g. "      Sketch && Drawing"
  int group;                       // effect number = group * 100 + row
  std::vector<std::string> items;  // list item texts, row by row, as the lists first show them
  // What a language switch puts on each row: the effect's name, translated unless the effect keeps its
  // English name. A few names are spelt unlike their rows ("Oil Pastel" against "Oil pastel").
  std::vector<std::string> switchedItems;
  std::vector<bool> translatedItems;
};
const std::array<EffectList, 5>& effectLists();

}  // namespace app
