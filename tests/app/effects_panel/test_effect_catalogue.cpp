// The effect descriptors as the window shows them: numbers, names, list rows, slider captions and
// defaults, and the options each effect honours.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/effects_panel/effect_catalogue.h"
#include "app/language/translation.h"
#include "effects/effect_table.h"
#include "engine/effect_engine.h"

namespace {

using engine::EffectDescriptor;

// Holds the effect descriptors against literal tables, so a changed number, caption, default, list
// row or option has to be changed here as well. The tests walk effects::allEffects() or
// app::effectLists() and look the same effects up again by number, which ties the table, the
// lookup and the lists to the same descriptor objects. Slider values come from a local SliderTable
// filled by loadDefaults, so one test's edits to them do not reach another. The language test
// alone changes state that outlives it, and puts it back before it ends.
TEST(EffectTable, EveryNumberOnceInOrderEachWithItsRoutine) {
  int previous = -1;
  for (const EffectDescriptor* d : effects::allEffects()) {
    SCOPED_TRACE(d->number);
    EXPECT_GT(d->number, previous) << "numbers ascend, so none is listed twice";
    previous = d->number;
    EXPECT_TRUE(app::SliderTable::hasEntryFor(*d)) << "parameter files have a slot for it";
    // Compares addresses, not contents: the lookup has to return the listed descriptor itself,
    // because the list test below identifies effects by pointer.
    EXPECT_EQ(effects::findEffect(d->number), d);
    EXPECT_NE(d->routine, nullptr);
    // The range check also covers unused sliders, so their range has to include the 0 they hold.
    for (const engine::SliderSpec& s : d->sliders) {
      EXPECT_LE(s.min, s.defaultValue);
      EXPECT_LE(s.defaultValue, s.max);
      if (!s.used()) {
        EXPECT_EQ(s.defaultValue, 0) << "an unused slider holds 0";
      }
    }
  }
  EXPECT_EQ(effects::allEffects().size(), 25u);
  // 99 lies just below the lowest number, 100, so a lookup that settled for the nearest entry
  // would be caught here.
  EXPECT_EQ(effects::findEffect(99), nullptr);
}

// What the window shows for each effect: its name, and each slider's caption and starting value.
TEST(EffectCatalogue, NamesCaptionsAndDefaultsAreTheOnesTheWindowShows) {
  // A slider the effect does not use is written as an empty caption with the value 0. Stippling,
  // for example, has "darkening" at 50 and four such pairs.
  struct Row {
    int number;
    const char* name;
    std::array<const char*, 5> captions;
    std::array<int, 5> values;
  };
  // clang-format off
  const Row rows[] = {
      {100, "Pencil Sketch 1", {"edge threshold", "edge darkness", "brightness", "contrast", "color intensity"}, {20, 50, 65, 5, 80}},
      {101, "Pencil Sketch 2", {"min stroke size", "max stroke size", "number of strokes", "color intensity", "quality"}, {10, 40, 30, 0, 30}},
      {102, "Pencil Sketch 3", {"iterations", "stroke length", "blending", "contrast", "color intensity"}, {20, 80, 30, 25, 0}},
      {200, "Black & White", {"level of details", "lighten/darken", "simplification", "", ""}, {50, 50, 0, 0, 0}},
      {201, "Stippling", {"darkening", "", "", "", ""}, {50, 0, 0, 0, 0}},
      {202, "Felt-tip pen", {"stroke density", "stroke opacity", "stroke length", "stroke width", "edge intensity"}, {65, 70, 30, 5, 40}},
      {203, "Comic print", {"dot spacing", "min dot size", "max dot size", "color intensity", "contours"}, {10, 0, 100, 50, 60}},
      {204, "Crosshatch", {"density", "looseness", "contrast", "contours", "line weight"}, {55, 45, 50, 45, 45}},
      {300, "Watercolor", {"iterations", "brush complexity", "brush size", "opacity", "edge intensity"}, {30, 40, 40, 100, 20}},
      {301, "Watercolor 2", {"density", "region threshold", "brightness", "edge intensity", "saturation"}, {90, 20, 60, 20, 55}},
      {302, "Oil Pastel", {"min brush size", "max brush size", "iterations", "quality", "opacity"}, {10, 70, 30, 30, 100}},
      {303, "Watercolor splashes", {"min brush size", "max brush size", "iterations", "quality", "opacity"}, {10, 70, 50, 50, 80}},
      {304, "Impasto brushstrokes", {"min brush size", "max brush size", "iterations", "quality", "opacity"}, {10, 50, 50, 50, 100}},
      {305, "Brushstrokes 2", {"brush size", "iterations", "abstraction", "saturation", "opacity"}, {50, 30, 25, 60, 70}},
      {306, "Smooth painting", {"max brush size", "iterations", "", "", ""}, {35, 0, 0, 0, 0}},
      {307, "Stochastic Painting", {"min brush size", "max brush size", "iterations", "precision", "opacity"}, {10, 50, 20, 50, 90}},
      {400, "Orton filter", {"glow radius", "exposure", "strength of effect", "vibrance", "darken/lighten"}, {40, 25, 50, 50, 40}},
      {401, "Adjustments", {"luminosity", "contrast", "vibrance", "structure", "blur/sharpen"}, {52, 52, 55, 15, 52}},
      {402, "Vintage / Sepia", {"color intensity", "strength of effect", "vignette", "grain", "blur"}, {0, 70, 50, 50, 25}},
      {403, "Retro film", {"saturation", "warmth", "contrast", "grain", "vignette"}, {30, 35, 60, 20, 25}},
      {404, "LUTs", {"intensity", "luminosity", "contrast", "blur/sharpen", "saturation"}, {100, 50, 50, 50, 50}},
      {500, "Mosaic", {"iterations", "min dot size", "max dot size", "color tolerance", "quality"}, {20, 20, 80, 35, 25}},
      {501, "Cartoon", {"smoothing", "edge detail", "edge darkness", "color intensity", "edge thickness"}, {30, 55, 85, 40, 20}},
      {502, "Circles", {"iterations", "min disc size", "max disc size", "color tolerance", "quality"}, {20, 30, 80, 35, 25}},
      {503, "Triangles", {"iterations", "min triangle size", "max triangle size", "color tolerance", "quality"}, {10, 30, 50, 35, 25}},
  };
  // clang-format on
  ASSERT_EQ(std::size(rows), effects::allEffects().size());
  app::SliderTable table;
  table.loadDefaults();
  // The rows carry 25 different numbers and the table has been asserted to be equally long, so
  // finding each row's effect also means that no effect is left out.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.number);
    const EffectDescriptor& effect = effects::effectNumbered(r.number);
    EXPECT_EQ(app::effectName(effect), r.name);
    const app::EffectSliders& entry = table(effect);
    for (size_t k = 0; k < 5; ++k) {
      EXPECT_EQ(entry.name[k], r.captions[k]) << "slider " << k + 1;
      EXPECT_EQ(entry.value[k], r.values[k]) << "slider " << k + 1;
    }
  }

  // Resetting one effect brings back only its own captions and values.
  const EffectDescriptor& watercolor = effects::effectNumbered(300);
  // 300 and 301 are neighbours in the table and get the same values that are nobody's defaults, so
  // a reset that hit the wrong entry, or both, would show in one of the two comparisons.
  const EffectDescriptor& watercolor2 = effects::effectNumbered(301);
  table(watercolor).value = {1, 2, 3, 4, 5};
  table(watercolor2).value = {1, 2, 3, 4, 5};
  table.resetEffect(watercolor);
  EXPECT_EQ(table(watercolor).value, (std::array<int, 5>{30, 40, 40, 100, 20}));
  EXPECT_EQ(table(watercolor2).value, (std::array<int, 5>{1, 2, 3, 4, 5}));
}

TEST(EffectCatalogue, NamesFollowTheLanguageExceptCartoon) {
  // The two lists pair up by position. Cartoon is given a translation on purpose: with "Karikatur"
  // available, the unchanged name shows that it is exempt and not merely untranslated.
  app::buildTranslations({"Watercolor", "Cartoon"}, {"Aquarell", "Karikatur"});
  app::setCurrentLanguage("de");
  EXPECT_EQ(app::effectName(effects::effectNumbered(300)), "Aquarell");
  EXPECT_EQ(app::effectName(effects::effectNumbered(501)), "Cartoon");
  // Translations and language belong to the whole process. Left in place, they would turn the
  // English names other tests compare with into German ones.
  app::clearTranslations();
  app::setCurrentLanguage("en");
}

// The five lists, their rows in number order, each row carrying its effect.
TEST(EffectCatalogue, ListsHoldTheirEffectsRowByRow) {
  // The captions are compared with their six leading spaces and the doubled ampersand, which Qt
  // shows as a single one in button and label texts. The row texts are separate from the effect
  // names and may differ in capitals, such as "Oil pastel" here and "Oil Pastel" as the name of
  // 302.
  const std::array<std::pair<const char*, std::vector<std::string>>, 5> expected = {{
      {"      Sketch && Drawing", {"Pencil Sketch 1", "Pencil Sketch 2", "Pencil Sketch 3"}},
      {"      Pen && Ink", {"Black & white", "Stippling", "Felt-tip pen", "Comic Print"}},
      {"      Painting",
       {"Watercolor", "Watercolor 2", "Oil pastel", "Watercolor splashes", "Impasto brushstrokes", "Brushstrokes 2",
        "Smooth painting", "Stochastic painting"}},
      {"      Photo lab", {"Orton filter", "Adjustments", "Vintage / Sepia", "Retro film", "LUTs"}},
      {"      Stylize", {"Mosaic", "Cartoon", "Circles", "Triangles"}},
  }};
  const auto& lists = app::effectLists();
  for (size_t i = 0; i < lists.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lists[i].caption, expected[i].first);
    // Groups count from 1 while the array counts from 0. The number follows from group * 100 +
    // row, so row 2 of the third list is 3 * 100 + 2 = 302, and inserting a row in the middle
    // would shift the effects after it.
    EXPECT_EQ(lists[i].group, int(i) + 1);
    EXPECT_EQ(lists[i].items, expected[i].second);
    // Fatal, because the loop below indexes rows with the length of items.
    ASSERT_EQ(lists[i].rows.size(), lists[i].items.size());
    for (size_t row = 0; row < lists[i].items.size(); ++row) {
      const EffectDescriptor* d = lists[i].rows[row];
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d, effects::findEffect(lists[i].group * 100 + int(row)));
      EXPECT_EQ(lists[i].items[row], d->listText);
    }
  }
}

// The options each effect honours, which decide the panel's switches and buttons and what a run takes
// from the window.
TEST(EffectTable, OptionsEachEffectHonours) {
  // Numbers absent from these sets are expected to have the option off, so an effect that gains an
  // option fails here until it is entered.
  const std::set<int> erase = {202, 300, 301, 302, 303, 304, 305, 307, 500, 501, 502, 503};
  const std::set<int> contours = {500, 502, 503};
  const std::set<int> table = {404};
  // Effects absent from the map are expected to have BrushSheet::None. 307 has a sheet too, but
  // the shared one, and so falls outside the 302 to 304 range that customBrushes() is checked
  // against.
  const std::map<int, engine::BrushSheet> sheets = {{302, engine::BrushSheet::Pastel},
                                                    {303, engine::BrushSheet::Watercolor},
                                                    {304, engine::BrushSheet::Impasto},
                                                    {307, engine::BrushSheet::SharedImpasto}};
  for (const EffectDescriptor* d : effects::allEffects()) {
    SCOPED_TRACE(d->number);
    const engine::EffectOptions& o = d->options;
    EXPECT_EQ(o.eraseBackground, erase.count(d->number) > 0);
    EXPECT_EQ(o.shapeContours, contours.count(d->number) > 0);
    EXPECT_EQ(o.colorTable, table.count(d->number) > 0);
    const auto sheet = sheets.find(d->number);
    EXPECT_EQ(o.brushSheet, sheet == sheets.end() ? engine::BrushSheet::None : sheet->second);
    // The user's own brushes can be loaded for the three painters with a sheet of their own.
    EXPECT_EQ(o.customBrushes(), d->number >= 302 && d->number <= 304);
  }
}

}  // namespace
