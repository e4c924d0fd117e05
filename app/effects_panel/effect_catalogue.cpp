/*
 * Turns the effect descriptors into what the panels show: names, slider captions and values, and
 * the five lists. An effect's number is the key throughout: its hundreds and last two digits find
 * its sliders in the grid, and the last two digits alone give its row in the list of its group.
 * Slider captions are stored untranslated, while effectName and runName translate when asked.
 */
#include "app/effects_panel/effect_catalogue.h"

#include "app/language/translation.h"
#include "effects/effect_table.h"

namespace app {

// Number 312 is group 3, place 12. The scratch entry is cleared at each request, so values written
// for one effect without a place do not show up for the next.
EffectSliders& SliderTable::operator()(const engine::EffectDescriptor& effect) {
  if (!hasEntryFor(effect)) {
    scratch_ = {};
    return scratch_;
  }
  return at(effect.number / 100, effect.number % 100);
}

const EffectSliders& SliderTable::operator()(const engine::EffectDescriptor& effect) const {
  static const EffectSliders kEmpty{};
  return hasEntryFor(effect) ? at(effect.number / 100, effect.number % 100) : kEmpty;
}

void SliderTable::loadDefaults() {
  for (const engine::EffectDescriptor* d : effects::allEffects()) resetEffect(*d);
}

void SliderTable::resetEffect(const engine::EffectDescriptor& effect) {
  if (!hasEntryFor(effect)) return;
  EffectSliders& entry = (*this)(effect);
  for (size_t i = 0; i < 5; ++i) {
    entry.name[i] = effect.sliders[i].caption;
    entry.value[i] = effect.sliders[i].defaultValue;
  }
}

std::string effectName(const engine::EffectDescriptor& effect) {
  return effect.translatedName ? translate(effect.name) : effect.name;
}

std::string runName(const engine::RunClaim& claim) {
  return claim.kind == engine::RunKind::Effect && claim.effect ? effectName(*claim.effect) : translate(claim.name);
}

std::array<EffectList, 5> makeEffectLists(effects::EffectTable table) {
  std::array<EffectList, 5> l = {{
      {"      Sketch && Drawing", int(engine::EffectGroup::SketchAndDrawing), {}, {}, {}, {}},
      {"      Pen && Ink", int(engine::EffectGroup::PenAndInk), {}, {}, {}, {}},
      {"      Painting", int(engine::EffectGroup::Painting), {}, {}, {}, {}},
      {"      Photo lab", int(engine::EffectGroup::PhotoLab), {}, {}, {}, {}},
      {"      Stylize", int(engine::EffectGroup::Stylize), {}, {}, {}, {}},
  }};
  // An effect's row is its number's last two digits, so the lists hold them in number order.
  for (const engine::EffectDescriptor* d : table) {
    if (d->group == engine::EffectGroup::None || !*d->listText) continue;
    // Group values count from 1, so the captions above must stay in the order of those values.
    EffectList& list = l[size_t(int(d->group) - 1)];
    const size_t row = size_t(d->number % 100);
    // Effects may come in any order, so a list grows to the highest row seen. The four vectors
    // grow together to keep one index valid for all; a skipped row stays with a null effect and
    // empty texts.
    if (list.items.size() <= row) {
      list.rows.resize(row + 1);
      list.items.resize(row + 1);
      list.switchedItems.resize(row + 1);
      list.translatedItems.resize(row + 1, true);
    }
    list.rows[row] = d;
    list.items[row] = d->listText;
    list.switchedItems[row] = d->name;
    list.translatedItems[row] = d->translatedName;
  }
  return l;
}

const std::array<EffectList, 5>& effectLists() {
  // Built once, on the first call, and shared by later callers.
  static const std::array<EffectList, 5> kLists = makeEffectLists(effects::allEffects());
  return kLists;
}

}  // namespace app
