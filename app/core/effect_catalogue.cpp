#include "app/core/effect_catalogue.h"

#include <map>

#include "app/core/translation.h"

namespace app {

TParameters& TParamsTable::operator()(int n) {
  if (!validNumber(n)) {
    scratch_ = {};
    return scratch_;
  }
  return entries_[size_t(n / 100)][size_t(n % 100)];
}

const TParameters& TParamsTable::operator()(int n) const {
  static const TParameters empty{};
  return validNumber(n) ? entries_[size_t(n / 100)][size_t(n % 100)] : empty;
}

namespace {

struct Default {
  int number;
  std::array<const char*, 5> names;
  std::array<int, 5> values;
};

const Default kDefaults[] = {
    {100, {"edge threshold", "edge darkness", "brightness", "contrast", "color intensity"}, {20, 50, 65, 5, 80}},
    {101, {"min stroke size", "max stroke size", "number of strokes", "color intensity", "quality"}, {10, 40, 30, 0, 30}},
    {102, {"iterations", "stroke length", "blending", "contrast", "color intensity"}, {20, 80, 30, 25, 0}},
    {200, {"level of details", "lighten/darken", "simplification", "", ""}, {50, 50, 0, 0, 0}},
    {201, {"darkening", "", "", "", ""}, {50, 0, 0, 0, 0}},
    {202, {"stroke density", "stroke opacity", "stroke length", "stroke width", "edge intensity"}, {65, 70, 30, 5, 40}},
    {203, {"dot spacing", "min dot size", "max dot size", "color intensity", "contours"}, {10, 0, 100, 50, 60}},
    {204, {"density", "looseness", "contrast", "contours", "line weight"}, {55, 45, 50, 45, 45}},
    {300, {"iterations", "brush complexity", "brush size", "opacity", "edge intensity"}, {30, 40, 40, 100, 20}},
    {301, {"density", "region threshold", "brightness", "edge intensity", "saturation"}, {90, 20, 60, 20, 55}},
    {302, {"min brush size", "max brush size", "iterations", "quality", "opacity"}, {10, 70, 30, 30, 100}},
    {303, {"min brush size", "max brush size", "iterations", "quality", "opacity"}, {10, 70, 50, 50, 80}},
    {304, {"min brush size", "max brush size", "iterations", "quality", "opacity"}, {10, 50, 50, 50, 100}},
    {305, {"brush size", "iterations", "abstraction", "saturation", "opacity"}, {50, 30, 25, 60, 70}},
    {306, {"max brush size", "iterations", "", "", ""}, {35, 0, 0, 0, 0}},
    {307, {"min brush size", "max brush size", "iterations", "precision", "opacity"}, {10, 50, 20, 50, 90}},
    {400, {"glow radius", "exposure", "strength of effect", "vibrance", "darken/lighten"}, {40, 25, 50, 50, 40}},
    {401, {"luminosity", "contrast", "vibrance", "structure", "blur/sharpen"}, {52, 52, 55, 15, 52}},
    {402, {"color intensity", "strength of effect", "vignette", "grain", "blur"}, {0, 70, 50, 50, 25}},
    {403, {"saturation", "warmth", "contrast", "grain", "vignette"}, {30, 35, 60, 20, 25}},
    {404, {"intensity", "luminosity", "contrast", "blur/sharpen", "saturation"}, {100, 50, 50, 50, 50}},
    {500, {"iterations", "min dot size", "max dot size", "color tolerance", "quality"}, {20, 20, 80, 35, 25}},
    {501, {"smoothing", "edge detail", "edge darkness", "color intensity", "edge thickness"}, {30, 55, 85, 40, 20}},
    {502, {"iterations", "min disc size", "max disc size", "color tolerance", "quality"}, {20, 30, 80, 35, 25}},
    {503, {"iterations", "min triangle size", "max triangle size", "color tolerance", "quality"}, {10, 30, 50, 35, 25}},
};

const std::map<int, const char*>& effectNames() {
  static const std::map<int, const char*> names = {
      {100, "Pencil Sketch 1"}, {101, "Pencil Sketch 2"}, {102, "Pencil Sketch 3"}, {200, "Black & White"},
      {201, "Stippling"}, {202, "Felt-tip pen"}, {203, "Comic print"}, {204, "Crosshatch"},
      {300, "Watercolor"}, {301, "Watercolor 2"}, {302, "Oil Pastel"}, {303, "Watercolor splashes"},
      {304, "Impasto brushstrokes"}, {305, "Brushstrokes 2"}, {306, "Smooth painting"},
      {307, "Stochastic Painting"}, {400, "Orton filter"}, {401, "Adjustments"}, {402, "Vintage / Sepia"},
      {403, "Retro film"}, {404, "LUTs"}, {500, "Mosaic"}, {501, "Cartoon"}, {502, "Circles"},
      {503, "Triangles"}, {900, "Brushstrokes Frame"},
  };
  return names;
}

}  // namespace

void TParamsTable::InitializeParameters() {
  for (const Default& d : kDefaults) {
    TParameters& p = (*this)(d.number);
    for (size_t i = 0; i < 5; ++i) {
      p.Name[i] = d.names[i];
      p.Value[i] = d.values[i];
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
  const auto& names = effectNames();
  const auto it = names.find(effectNumber);
  if (it == names.end()) return Translate("Unknown Effect");
  if (effectNumber == 501) return it->second;  // every language keeps "Cartoon"
  return Translate(it->second);
}

const std::array<EffectList, 5>& effectLists() {
  static const std::array<EffectList, 5> lists = {{
      {"      Sketch && Drawing", 1, {"Pencil Sketch 1", "Pencil Sketch 2", "Pencil Sketch 3"}},
      {"      Pen && Ink", 2, {"Black & white", "Stippling", "Felt-tip pen", "Comic Print"}},
      {"      Painting",
       3,
       {"Watercolor", "Watercolor 2", "Oil pastel", "Watercolor splashes", "Impasto brushstrokes", "Brushstrokes 2",
        "Smooth painting", "Stochastic painting"}},
      {"      Photo lab", 4, {"Orton filter", "Adjustments", "Vintage / Sepia", "Retro film", "LUTs"}},
      {"      Stylize", 5, {"Mosaic", "Cartoon", "Circles", "Triangles"}},
  }};
  return lists;
}

}  // namespace app
