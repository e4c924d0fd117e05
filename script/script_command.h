// One parsed line of a script: what the interpreter runs. Plain data, built by the parser: one struct per
// command with the arguments its line gave, each starting from the defaults below.
#pragma once
#include <array>
#include <string>
#include <variant>

#include "engine/effect_descriptor.h"
#include "gfx/types.h"

namespace script {

struct EffectCommand {
  int effectNumber = 0;                              // as written, for the step label
  const engine::EffectDescriptor* effect = nullptr;  // null for a number no effect has
  std::array<int, 5> values{};
  bool operator==(const EffectCommand&) const = default;
};

struct SaveCommand {
  std::string slot;  // lower-cased
  bool operator==(const SaveCommand&) const = default;
};

struct LoadCommand {
  std::string slot;  // lower-cased
  bool operator==(const LoadCommand&) const = default;
};

struct SwapCommand {
  bool operator==(const SwapCommand&) const = default;
};

struct ResetCommand {
  bool operator==(const ResetCommand&) const = default;
};

struct BlendCommand {
  std::string slot;   // lower-cased
  float opacity = 0;  // 0..1
  gfx::Blend mode = gfx::Blend::SrcOver;
  bool operator==(const BlendCommand&) const = default;
};

struct TextureCommand {
  int index = 0;      // negative means 0
  int strength = -1;  // -1: the context's
  float scale = -1;   // negative: the context's
  bool operator==(const TextureCommand&) const = default;
};

struct FrameCommand {
  bool brushstrokes = false;  // the brush-stroke frame instead of a picture frame
  int index = -1;             // negative means 0
  int size = -1;              // margin or border width; negative: the default
  gfx::Color color = 0;       // 0: the context's colour
  int brushSize = 40;
  bool operator==(const FrameCommand&) const = default;
};

struct TextCommand {
  float x = 0, y = 0;
  bool xPercent = false, yPercent = false;
  std::string text;
  gfx::Color color = 0;  // 0: the font's
  float size = 0;        // <= 0: the font's
  std::string font;      // empty: the font's
  std::string style;     // empty: the font's
  int shadow = -1;       // 1 on, 0 off, -1 not given
  bool operator==(const TextCommand&) const = default;
};

struct FontCommand {
  std::string name;
  float size = 0;
  std::string style;
  gfx::Color color = 0;  // 0: unchanged
  bool operator==(const FontCommand&) const = default;
};

struct ResizeCommand {
  float width = 0, height = 0;
  bool widthPercent = false, heightPercent = false;
  bool operator==(const ResizeCommand&) const = default;
};

struct ClearCommand {  // CLEAR and NOCLEAR
  bool on = false;
  bool operator==(const ClearCommand&) const = default;
};

struct ContourCommand {
  bool on = false;
  gfx::Color color = 0xFF000000;
  bool operator==(const ContourCommand&) const = default;
};

struct LutFileCommand {
  std::string path;  // as written, not resolved
  bool operator==(const LutFileCommand&) const = default;
};

struct LutEmbeddedCommand {
  std::string name;  // empty: the first built-in table
  bool operator==(const LutEmbeddedCommand&) const = default;
};

struct EnhanceCommand {
  bool operator==(const EnhanceCommand&) const = default;
};

using CommandArgs = std::variant<EffectCommand, SaveCommand, LoadCommand, SwapCommand, ResetCommand, BlendCommand,
                                 TextureCommand, FrameCommand, TextCommand, FontCommand, ResizeCommand, ClearCommand,
                                 ContourCommand, LutFileCommand, LutEmbeddedCommand, EnhanceCommand>;

struct CommandRow;

struct Command {
  int lineNumber = 0;  // 1-based, counting blank and comment lines
  CommandArgs args;
  const CommandRow* row = nullptr;  // the keyword's row: how the line is labelled and run

  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(args);
  }
  template <typename T>
  const T& as() const {
    return std::get<T>(args);
  }
  bool operator==(const Command& other) const { return lineNumber == other.lineNumber && args == other.args; }
};

}  // namespace script
