/*
 * Turns the engine's effect descriptors into what the interface shows: slider captions and values
 * by effect number, display names and one list per group. A number splits into its hundreds and
 * its last two digits; the table indexes by both, the lists by the last two alone.
 * InitializeParameters fills the table with the descriptors' defaults, while resetEffect takes
 * them from a table of its own.
 */
#include "app/core/effect_catalogue.h"

#include "app/core/translation.h"
#include "effects/effect_table.h"

namespace app {

TParameters& TParamsTable::operator()(int n) {
  if (!validNumber(n)) {
    // Cleared on each invalid lookup, so a write through an earlier one neither lasts nor reaches
    // a real effect.
    scratch_ = {};
    return scratch_;
  }
  // Number 312 is entry [3][12].
  return entries_[size_t(n / 100)][size_t(n % 100)];
}

const TParameters& TParamsTable::operator()(int n) const {
  static const TParameters empty{};
  return validNumber(n) ? entries_[size_t(n / 100)][size_t(n % 100)] : empty;
}

void TParamsTable::InitializeParameters() {
  for (const engine::EffectDescriptor* d : effects::allEffects()) {
    TParameters& p = (*this)(d->number);
    for (size_t i = 0; i < 5; ++i) {
      p.Name[i] = d->sliders[i].caption;
      p.Value[i] = d->sliders[i].defaultValue;
    }
  }
}

void TParamsTable::resetEffect(int effectNumber) {
  if (!validNumber(effectNumber)) return;
  TParamsTable fresh;
  fresh.InitializeParameters();
  (*this)(effectNumber) = fresh(effectNumber);
}

std::string GetEffectName(int effectNumber) {
  const engine::EffectDescriptor* d = effects::findEffect(effectNumber);
  if (!d) return Translate("Unknown Effect");
  return d->translatedName ? Translate(d->name) : d->name;
}

const std::array<EffectList, 5>& effectLists() {
  static const std::array<EffectList, 5> lists = [] {
    std::array<EffectList, 5> l = {{
        {"      Sketch && Drawing", int(engine::EffectGroup::SketchAndDrawing), {}},
        {"      Pen && Ink", int(engine::EffectGroup::PenAndInk), {}},
        {"      Painting", int(engine::EffectGroup::Painting), {}},
        {"      Photo lab", int(engine::EffectGroup::PhotoLab), {}},
        {"      Stylize", int(engine::EffectGroup::Stylize), {}},
    }};
    // An effect's row is its number's last two digits, so the lists hold them in number order.
    for (const engine::EffectDescriptor* d : effects::allEffects()) {
      if (d->group == engine::EffectGroup::None || !*d->listText) continue;
      // Group values count from 1 in the order of the lists above; a reordered enum would misfile
      // the effects.
      EffectList& list = l[size_t(int(d->group) - 1)];
      const size_t row = size_t(d->number % 100);
      // Grows only as far as needed: row 7 in an empty list makes 8 items, and rows without an
      // effect stay as default items.
      if (list.items.size() <= row) list.items.resize(row + 1);
      list.items[row] = d->listText;
    }
    return l;
  }();
  return lists;
}

}  // namespace app
