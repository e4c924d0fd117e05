#include "app/effects_panel/effect_catalogue.h"

#include "app/language/translation.h"
#include "effects/effect_table.h"

namespace app {

EffectSliders& SliderTable::operator()(int n) {
  if (!validNumber(n)) {
    scratch_ = {};
    return scratch_;
  }
  return entries_[size_t(n / 100)][size_t(n % 100)];
}

const EffectSliders& SliderTable::operator()(int n) const {
  static const EffectSliders kEmpty{};
  return validNumber(n) ? entries_[size_t(n / 100)][size_t(n % 100)] : kEmpty;
}

void SliderTable::loadDefaults() {
  for (const engine::EffectDescriptor* d : effects::allEffects()) {
    EffectSliders& p = (*this)(d->number);
    for (size_t i = 0; i < 5; ++i) {
      p.name[i] = d->sliders[i].caption;
      p.value[i] = d->sliders[i].defaultValue;
    }
  }
}

void SliderTable::resetEffect(int effectNumber) {
  if (!validNumber(effectNumber)) return;
  SliderTable fresh;
  fresh.loadDefaults();
  (*this)(effectNumber) = fresh(effectNumber);
}

std::string effectName(const engine::EffectDescriptor& effect) {
  return effect.translatedName ? translate(effect.name) : effect.name;
}

std::string effectName(int effectNumber) {
  const engine::EffectDescriptor* d = effects::findEffect(effectNumber);
  return d ? effectName(*d) : translate("Unknown Effect");
}

std::string runName(const engine::RunClaim& claim) {
  return claim.kind == engine::RunKind::Effect && claim.effect ? effectName(*claim.effect) : translate(claim.name);
}

const std::array<EffectList, 5>& effectLists() {
  static const std::array<EffectList, 5> kLists = [] {
    std::array<EffectList, 5> l = {{
        {"      Sketch && Drawing", int(engine::EffectGroup::SketchAndDrawing), {}, {}, {}},
        {"      Pen && Ink", int(engine::EffectGroup::PenAndInk), {}, {}, {}},
        {"      Painting", int(engine::EffectGroup::Painting), {}, {}, {}},
        {"      Photo lab", int(engine::EffectGroup::PhotoLab), {}, {}, {}},
        {"      Stylize", int(engine::EffectGroup::Stylize), {}, {}, {}},
    }};
    // An effect's row is its number's last two digits, so the lists hold them in number order.
    for (const engine::EffectDescriptor* d : effects::allEffects()) {
      if (d->group == engine::EffectGroup::None || !*d->listText) continue;
      EffectList& list = l[size_t(int(d->group) - 1)];
      const size_t row = size_t(d->number % 100);
      if (list.items.size() <= row) {
        list.items.resize(row + 1);
        list.switchedItems.resize(row + 1);
        list.translatedItems.resize(row + 1, true);
      }
      list.items[row] = d->listText;
      list.switchedItems[row] = d->name;
      list.translatedItems[row] = d->translatedName;
    }
    return l;
  }();
  return kLists;
}

}  // namespace app
