// Everything the program knows about one effect, declared next to its routine: the number that
// parameter files and scripts store, its name and list row, its five sliders, the options it honours
// and the routine itself. The lists, the effect panel, the engine's input capture and the runners read
// these instead of testing effect numbers.
#pragma once
#include <array>
#include <cstddef>
#include <initializer_list>

#include "engine/effect_context.h"

namespace engine {

// How far beyond its slider a value may reach by default: scripts and parameter files may give any
// number, and some effects read values past the slider, but at these ends every effect still costs no
// more than about twice what it costs at its sliders' tops (measured with every value at the end).
inline constexpr int kHardReach = 1000000;

// One slider: its caption (an English translation key; empty when the effect has no use for it),
// the value it starts at, the range it moves in, and the hard range the engine holds every value to
// before the routine sees it, whatever its source.
struct SliderSpec {
  const char* caption = "";
  int defaultValue = 0;
  int min = 0, max = 100;
  int hardMin = -kHardReach, hardMax = kHardReach;
  bool used() const { return caption && *caption; }
};

// A slider whose every value the engine holds to the slider's own range, whatever its source: for
// values the routine could not use beyond it.
constexpr SliderSpec heldToSlider(SliderSpec spec) {
  spec.hardMin = spec.min;
  spec.hardMax = spec.max;
  return spec;
}

// One slider placed by the name its effect reads it by (`EffectRun::slider`).
template <class Slider>
struct NamedSlider {
  Slider name;
  SliderSpec spec;
};

// The five slider slots of a descriptor, each named slider in its own slot and the rest unused. Runs at
// compile time, so a name out of range or given twice does not build.
template <class Slider>
consteval std::array<SliderSpec, 5> namedSliders(std::initializer_list<NamedSlider<Slider>> named) {
  std::array<SliderSpec, 5> placed{};
  std::array<bool, 5> taken{};
  for (const NamedSlider<Slider>& n : named) {
    const auto slot = size_t(n.name);
    if (slot >= placed.size() || taken[slot]) throw "each slider name has one of the five slots";
    placed[slot] = n.spec;
    taken[slot] = true;
  }
  return placed;
}

// The effect lists of the left panel, top to bottom; an effect in no list is started elsewhere.
enum class EffectGroup { None = 0, SketchAndDrawing = 1, PenAndInk = 2, Painting = 3, PhotoLab = 4, Stylize = 5 };

// Where a brush-stamp painter takes its brush sheet from when a run starts.
enum class BrushSheet {
  None,
  Pastel,        // the pastel sheet, or the user's own sheet loaded for this effect
  Watercolor,    // the watercolour sheet, or the user's own
  Impasto,       // the default sheet (40 cells), or the user's own with its cell count
  SharedImpasto  // the default sheet unless the user's own is loaded for the impasto painter
};

// The run options an effect honours.
struct EffectOptions {
  bool eraseBackground = false;  // starts from a cleared canvas or paints over the current result
  bool shapeContours = false;    // outlines its shapes in the chosen colour
  bool colorTable = false;       // grades with the chosen colour look-up table
  BrushSheet brushSheet = BrushSheet::None;
  bool customBrushes() const {
    return brushSheet == BrushSheet::Pastel || brushSheet == BrushSheet::Watercolor ||
           brushSheet == BrushSheet::Impasto;
  }
};

// The working memory of an effect that has not been measured, in pictures.
inline constexpr int kDefaultWorkingMemory = 4;

struct EffectDescriptor {
  int number = 0;                  // kept: parameter files and scripts store it
  const char* name = "";           // display name, an English translation key
  const char* scriptId = nullptr;  // the identifier scripts name it by; null: scripts name it by number only
  const char* listText = "";       // its row in the effect list (the row is number % 100)
  EffectGroup group = EffectGroup::None;
  std::array<SliderSpec, 5> sliders{};
  EffectOptions options{};
  EffectRoutine routine = nullptr;  // null: run outside the dispatch table
  bool translatedName = true;       // false: every language keeps the English name
  // True: the hard range of every slider is the slider's own. False: each slider's hard range holds
  // (some effects read script values beyond the sliders' range).
  bool clampsSliders = false;
  // The smallest width and height the effect works on: a smaller picture is nothing to do, which the
  // engine ends before the routine runs (the document as it was, and a final run says why).
  int minSide = 1;
  // The fewest pixels the effect works on, whatever its sides (a long thin picture may hold enough):
  // a picture with fewer is nothing to do as well. An effect gives this or a smallest side, not both.
  int minArea = 0;
  // What a final run works in besides its input and the picture it makes, in multiples of the
  // picture's bytes (measured peaks, rounded up): a caller that must stay under a memory ceiling counts
  // it before the run starts. The default suits an effect that keeps a few planes of its picture.
  int workingMemory = kDefaultWorkingMemory;

  std::array<int, 5> defaults() const {
    return {sliders[0].defaultValue, sliders[1].defaultValue, sliders[2].defaultValue, sliders[3].defaultValue,
            sliders[4].defaultValue};
  }
  // The range slider k's values are held to before the routine sees them.
  std::array<int, 2> hardRange(size_t k) const {
    const SliderSpec& s = sliders[k];
    return clampsSliders ? std::array<int, 2>{s.min, s.max} : std::array<int, 2>{s.hardMin, s.hardMax};
  }
  // The values the routine is handed for these slider values: the one place they are clamped.
  std::array<int, 5> routineValues(std::array<int, 5> values) const {
    for (size_t k = 0; k < values.size(); ++k) {
      const auto [lo, hi] = hardRange(k);
      values[k] = values[k] < lo ? lo : values[k] > hi ? hi : values[k];
    }
    return values;
  }
};

}  // namespace engine
