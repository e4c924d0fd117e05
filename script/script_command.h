// One parsed line of a script: what the interpreter runs. Plain data, built by the parser.
#pragma once
#include <array>
#include <string>

#include "engine/effect_descriptor.h"
#include "gfx/types.h"

namespace script {

// The commands, in the order the language lists them.
enum class CommandKind {
  Effect,
  Save,
  Load,
  Swap,
  Reset,
  Blend,
  Texture,
  Frame,
  Text,
  Font,
  Resize,
  Clear,  // CLEAR and NOCLEAR
  Contour,
  LutFile,
  LutEmbedded,
  Enhance
};

// Every line starts from these values; its command then sets what it reads.
struct Command {
  CommandKind kind = CommandKind::Effect;
  int lineNumber = 0;  // 1-based, counting blank and comment lines

  int effectNumber = 0;                              // EFFECT: as written, for its step label
  const engine::EffectDescriptor* effect = nullptr;  // EFFECT: null for a number no effect has
  std::array<int, 5> values{};  // EFFECT: the five slider values; CLEAR and CONTOUR: values[0] is on (1) or off (0)

  std::string slotName;    // SAVE, LOAD: lower-cased
  std::string blendSlot;   // BLEND: lower-cased
  float blendOpacity = 0;  // 0..1
  gfx::Blend blendMode = gfx::Blend::SrcOver;

  int textureStrength = -1;  // -1: the context's
  float textureScale = -1;   // negative: the context's
  int textureIndex = 0;      // negative means 0

  std::string frameStyle;     // empty: picture frame; "brushstrokes": brush-stroke frame
  int frameIndex = -1;        // negative means 0
  int frameSize = -1;         // margin or border width; negative: the default
  gfx::Color frameColor = 0;  // 0: the context's colour
  int frameBrushSize = 40;

  float textX = 0, textY = 0;
  bool textXPercent = false, textYPercent = false;
  std::string textString;
  gfx::Color textColorOverride = 0;  // 0: none
  float textSizeOverride = 0;        // <= 0: none
  std::string textFontOverride;      // empty: none
  std::string textStyleOverride;     // empty: none
  int textShadowOverride = -1;       // 1 on, 0 off, -1 not given

  std::string fontName;
  float fontSize = 0;
  std::string fontStyleName;
  gfx::Color fontColor = 0;  // 0: unchanged

  float resizeW = 0, resizeH = 0;
  bool resizeWPercent = false, resizeHPercent = false;

  gfx::Color contourColor = 0;  // opaque black once the line is a CONTOUR line

  std::string lutFilePath;      // as written, not resolved
  std::string lutEmbeddedName;  // empty: the first built-in table

  bool operator==(const Command&) const = default;
};

}  // namespace script
