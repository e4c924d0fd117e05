// Effect tables for tests: the program's own, with routines of the test's under the numbers the window
// or a script names.
#pragma once
#include <algorithm>
#include <deque>
#include <initializer_list>
#include <vector>

#include "effects/effect_table.h"

namespace testing_support {

class TestEffectTable {
public:
  // Runs `routine` for `number`. A built-in effect of that number keeps everything else (name, sliders,
  // options, working memory), so the window shows it as ever; another number gets a bare effect with
  // `options` that works in `workingMemory` pictures (none: a test's routine rarely keeps any).
  struct Swap {
    int number;
    engine::EffectRoutine routine;
    engine::EffectOptions options = {};
    int workingMemory = 0;
  };

  explicit TestEffectTable(std::initializer_list<Swap> swaps)
      : table_(effects::allEffects().begin(), effects::allEffects().end()) {
    for (const Swap& s : swaps) {
      const engine::EffectDescriptor* builtIn = effects::findEffect(s.number, table_);
      engine::EffectDescriptor& d = own_.emplace_back(
          builtIn
              ? *builtIn
              : engine::EffectDescriptor{.number = s.number, .options = s.options, .workingMemory = s.workingMemory});
      d.routine = s.routine;
      const engine::EffectDescriptor* swapped = &d;
      if (builtIn) std::replace(table_.begin(), table_.end(), builtIn, swapped);
      else table_.push_back(swapped);
    }
  }
  TestEffectTable(const TestEffectTable&) = delete;
  TestEffectTable& operator=(const TestEffectTable&) = delete;

  operator effects::EffectTable() const { return table_; }

private:
  std::deque<engine::EffectDescriptor> own_;  // the table points into them
  std::vector<const engine::EffectDescriptor*> table_;
};

}  // namespace testing_support
