// Effect names and lists as the window shows them, and the table of every effect's five slider captions
// and values, all read from the effect descriptors.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "effects/effect_table.h"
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

// Every effect's five slider captions and values, in the grid the parameter files store: 10 groups of
// 20 places, an effect in the place of its number (group = number / 100, place = number % 100).
class SliderTable {
public:
  static constexpr int kGroups = 10, kPositions = 20;
  // Whether the grid has a place for the effect; every listed effect has one.
  static bool hasEntryFor(const engine::EffectDescriptor& effect) {
    return effect.number >= 0 && effect.number < kGroups * 100 && effect.number % 100 < kPositions;
  }
  // The effect's entry; an effect without a place gets a scratch entry that nothing reads back.
  EffectSliders& operator()(const engine::EffectDescriptor& effect);
  const EffectSliders& operator()(const engine::EffectDescriptor& effect) const;
  // A place of the grid, as the parameter files name it.
  EffectSliders& at(int group, int position) { return entries_[size_t(group)][size_t(position)]; }
  const EffectSliders& at(int group, int position) const { return entries_[size_t(group)][size_t(position)]; }

  // Writes every effect's built-in captions and values; other entries are left alone.
  void loadDefaults();
  // Only this effect returns to its built-in captions and values.
  void resetEffect(const engine::EffectDescriptor& effect);
  bool operator==(const SliderTable&) const = default;

private:
  // No braces: each entry zeroes itself, and braces here crash clang 14 where a table is declared.
  std::array<std::array<EffectSliders, kPositions>, kGroups> entries_;
  EffectSliders scratch_;
};

// The translated display name ("Cartoon" is never translated).
std::string effectName(const engine::EffectDescriptor& effect);
// The name the busy message gives a run: its effect's for an effect run, else its claim's, translated.
std::string runName(const engine::RunClaim& claim);

// The five effect lists of the left panel, top to bottom.
struct EffectList {
  std::string caption;                                // expander caption, e.g. "      Sketch && Drawing"
  int group;                                          // the effects' engine::EffectGroup
  std::vector<const engine::EffectDescriptor*> rows;  // the effect of each row
  std::vector<std::string> items;                     // list item texts, row by row, as the lists first show them
  // What a language switch puts on each row: the effect's name, translated unless the effect keeps its
  // English name. A few names are spelt unlike their rows ("Oil Pastel" against "Oil pastel").
  std::vector<std::string> switchedItems;
  std::vector<bool> translatedItems;
};
// The lists of the effects in `table`, each effect in the row its descriptor gives it.
std::array<EffectList, 5> makeEffectLists(effects::EffectTable table);
// The lists of the program's own effects.
const std::array<EffectList, 5>& effectLists();

}  // namespace app
