// Script lines to commands: a tokenizer, a keyword table and one small argument reader per command.
// Every faulty line adds its message; a line is then dropped or, where a bad argument only falls back to
// its default, kept (any message fails the whole script, so a kept line never runs).
#include <string>
#include <string_view>
#include <vector>

#include "effects/effect_table.h"
#include "rtl/message.h"
#include "rtl/text_file.h"
#include "script/script_parser.h"
#include "script/script_text.h"

namespace script {

namespace {

// One line being read: its tokens (the keyword first), where its messages go and the number format.
class LineArgs {
public:
  LineArgs(const std::vector<std::string>& tokens, int lineNumber, char decimalSeparator, ParseResult& result)
      : tokens_(tokens), lineNumber_(lineNumber), separator_(decimalSeparator), result_(result) {}

  // Tokens including the keyword.
  size_t count() const { return tokens_.size(); }
  bool has(size_t i) const { return i < tokens_.size(); }
  const std::string& operator[](size_t i) const { return tokens_[i]; }

  int integer(size_t i, int fallback) const { return parseScriptInteger(tokens_[i]).value_or(fallback); }
  float number(std::string_view text, float fallback) const {
    return parseScriptNumber(text, separator_).value_or(fallback);
  }
  NumberOrPercent numberOrPercent(size_t i) const { return parseNumberOrPercent(tokens_[i], separator_); }

  // Adds "Line N: " and the text to the messages.
  void report(const char* text) const { report(rtl::Message{text, {}}); }
  // The same with a token as the user wrote it, in double quotes after the text.
  void report(const char* text, const std::string& token) const {
    report(rtl::Message{std::string(text) + " \"%s\"", {token}});
  }

private:
  void report(const rtl::Message& what) const {
    result_.errors.push_back(rtl::Message{"Line %d: %s", {std::to_string(lineNumber_), what.shown()}}.shown());
    result_.errorLines.push_back(lineNumber_);
  }

  const std::vector<std::string>& tokens_;
  int lineNumber_;
  char separator_;
  ParseResult& result_;
};

// "#N" picks a frame or texture; "#FF..." is a colour, not an index.
bool isIndexToken(std::string_view token) {
  return token.size() > 1 && token.front() == '#' && !startsWithIgnoringCase(token, "#FF");
}

// "brush=N": the brush-stroke frame's brush size, when the token is one.
bool readBrushOption(std::string_view token, int& brushSize) {
  constexpr std::string_view kBrush = "brush=";
  if (!startsWithIgnoringCase(token, kBrush)) return false;
  brushSize = parseScriptInteger(token.substr(kBrush.size())).value_or(40);
  return true;
}

// The readers: each fills the command from the arguments and returns false when the line is dropped.

bool readEffect(const LineArgs& a, Command& c) {
  if (a.count() < 7) {
    a.report("EFFECT requires 6 arguments (id P1 P2 P3 P4 P5)");
    return false;
  }
  c.effectNumber = resolveEffectId(a[1]);
  if (c.effectNumber < 0) {
    a.report("Unknown effect", a[1]);
    return false;
  }
  c.effect = effects::findEffect(c.effectNumber);
  for (size_t k = 0; k < c.values.size(); ++k) c.values[k] = a.integer(k + 2, 0);
  return true;
}

bool readSave(const LineArgs& a, Command& c) {
  if (a.count() < 2) {
    a.report("SAVE requires a slot name");
    return false;
  }
  c.slotName = toAsciiLower(a[1]);
  return true;
}

bool readLoad(const LineArgs& a, Command& c) {
  if (a.count() < 2) {
    a.report("LOAD requires a slot name");
    return false;
  }
  c.slotName = toAsciiLower(a[1]);
  return true;
}

bool readNothing(const LineArgs&, Command&) { return true; }

bool readBlend(const LineArgs& a, Command& c) {
  if (a.count() < 3) {
    a.report("BLEND requires at least slot and opacity");
    return false;
  }
  c.blendSlot = toAsciiLower(a[1]);
  const float opacity = a.number(a[2], 50) / 100;
  c.blendOpacity = opacity < 0 ? 0 : opacity > 1 ? 1 : opacity;
  c.blendMode = a.has(3) ? parseBlendMode(a[3]) : gfx::Blend::SrcOver;
  return true;
}

bool readTexture(const LineArgs& a, Command& c) {
  size_t p = 1;
  if (a.has(1) && isIndexToken(a[1])) {
    c.textureIndex = parseScriptInteger(std::string_view(a[1]).substr(1)).value_or(-1);
    p = 2;
  }
  // Strength and scale come as a pair; a strength alone is ignored.
  if (a.has(p + 1)) {
    c.textureStrength = a.integer(p, -1);
    c.textureScale = a.number(a[p + 1], -1);
  }
  return true;
}

bool readBrushstrokesFrame(const LineArgs& a, Command& c) {
  c.frameStyle = "brushstrokes";
  if (a.has(2)) c.frameSize = a.integer(2, 60);
  if (a.has(3) && !readBrushOption(a[3], c.frameBrushSize) && !parseHexColor(a[3], c.frameColor))
    a.report("Invalid color or option", a[3]);
  if (a.has(4) && !readBrushOption(a[4], c.frameBrushSize)) a.report("Unknown option", a[4]);
  return true;
}

bool readFrame(const LineArgs& a, Command& c) {
  if (a.has(1) && equalsIgnoringCase(a[1], "BRUSHSTROKES")) return readBrushstrokesFrame(a, c);
  size_t p = 1;
  if (a.has(1) && isIndexToken(a[1])) {
    c.frameIndex = parseScriptInteger(std::string_view(a[1]).substr(1)).value_or(-1);
    p = 2;
  }
  if (a.has(p)) c.frameSize = a.integer(p, -1);
  if (a.has(p + 1) && !parseHexColor(a[p + 1], c.frameColor)) a.report("Invalid hex color", a[p + 1]);
  return true;
}

bool readText(const LineArgs& a, Command& c) {
  if (a.count() < 4) {
    a.report("TEXT requires at least x, y, and a string");
    return false;
  }
  const NumberOrPercent x = a.numberOrPercent(1), y = a.numberOrPercent(2);
  c.textX = x.value;
  c.textXPercent = x.percent;
  c.textY = y.value;
  c.textYPercent = y.percent;
  c.textString = a[3];
  // Options: a later one overrides an earlier one of the same key; unknown keys and bare words are ignored.
  for (size_t i = 4; i < a.count(); ++i) {
    const KeyValue option = splitKeyValue(a[i]);
    if (option.key == "SIZE") {
      c.textSizeOverride = a.number(option.value, 0);
    } else if (option.key == "COLOR") {
      parseHexColor(option.value, c.textColorOverride);  // an invalid colour is ignored
    } else if (option.key == "FONT") {
      c.textFontOverride = option.value;
    } else if (option.key == "STYLE") {
      c.textStyleOverride = option.value;
    } else if (option.key == "SHADOW") {
      c.textShadowOverride = equalsIgnoringCase(option.value, "ON") ? 1 : 0;
    }
  }
  return true;
}

bool readFont(const LineArgs& a, Command& c) {
  if (a.count() < 3) {
    a.report("FONT requires at least name and size");
    return false;
  }
  c.fontName = a[1];
  c.fontSize = a.number(a[2], 24);
  if (a.has(3)) c.fontStyleName = a[3];
  if (a.has(4) && !parseHexColor(a[4], c.fontColor)) a.report("Invalid hex color", a[4]);
  return true;
}

bool readResize(const LineArgs& a, Command& c) {
  if (a.count() < 3) {
    a.report("RESIZE requires width and height");
    return false;
  }
  const NumberOrPercent w = a.numberOrPercent(1), h = a.numberOrPercent(2);
  if (!(w.value > 0) || !(h.value > 0)) {
    a.report("RESIZE dimensions must be positive");
    return false;
  }
  c.resizeW = w.value;
  c.resizeWPercent = w.percent;
  c.resizeH = h.value;
  c.resizeHPercent = h.percent;
  return true;
}

bool readClear(const LineArgs&, Command& c) {
  c.values[0] = 1;
  return true;
}

bool readNoClear(const LineArgs&, Command& c) {
  c.values[0] = 0;
  return true;
}

bool readContour(const LineArgs& a, Command& c) {
  c.contourColor = 0xFF000000;
  if (a.has(1) && equalsIgnoringCase(a[1], "ON")) {
    c.values[0] = 1;
    if (a.has(2)) parseHexColor(a[2], c.contourColor);  // an invalid colour keeps black
  }
  return true;
}

// The arguments from `first` on, joined with one space each: a name or path with single spaces needs no
// quotes.
std::string joinFrom(const LineArgs& a, size_t first) {
  std::string joined;
  for (size_t i = first; i < a.count(); ++i) {
    if (i > first) joined += ' ';
    joined += a[i];
  }
  return joined;
}

bool readLutFile(const LineArgs& a, Command& c) {
  if (a.count() < 2) {
    a.report("LUT_FILE requires a file path");
    return false;
  }
  std::string path(trimBlanks(a[1]));
  if (a.has(2)) path += ' ' + joinFrom(a, 2);
  if (path.size() > 1 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
  c.lutFilePath = std::move(path);
  return true;
}

bool readLutEmbedded(const LineArgs& a, Command& c) {
  c.lutEmbeddedName = std::string(trimBlanks(joinFrom(a, 1)));
  return true;
}

struct Keyword {
  std::string_view word;
  CommandKind kind;
  bool (*read)(const LineArgs&, Command&);
};

constexpr Keyword kKeywords[] = {
    {"EFFECT", CommandKind::Effect, readEffect},     {"SAVE", CommandKind::Save, readSave},
    {"LOAD", CommandKind::Load, readLoad},           {"SWAP", CommandKind::Swap, readNothing},
    {"RESET", CommandKind::Reset, readNothing},      {"BLEND", CommandKind::Blend, readBlend},
    {"TEXTURE", CommandKind::Texture, readTexture},  {"FRAME", CommandKind::Frame, readFrame},
    {"TEXT", CommandKind::Text, readText},           {"FONT", CommandKind::Font, readFont},
    {"RESIZE", CommandKind::Resize, readResize},     {"CLEAR", CommandKind::Clear, readClear},
    {"NOCLEAR", CommandKind::Clear, readNoClear},    {"CONTOUR", CommandKind::Contour, readContour},
    {"LUT_FILE", CommandKind::LutFile, readLutFile}, {"LUT_EMBEDDED", CommandKind::LutEmbedded, readLutEmbedded},
    {"ENHANCE", CommandKind::Enhance, readNothing},
};

const Keyword* findKeyword(std::string_view word) {
  for (const Keyword& k : kKeywords)
    if (equalsIgnoringCase(word, k.word)) return &k;
  return nullptr;
}

}  // namespace

std::vector<std::string> tokenizeScriptLine(std::string_view line) {
  line = trimBlanks(line);
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    const char quote = line[i];
    if (quote == '"' || quote == '\'') {
      // No escapes: the next same quote ends the token (and the next token may start right after it);
      // without one the token runs to the end of the line.
      const size_t close = line.find(quote, i + 1);
      const size_t end = close == std::string_view::npos ? line.size() : close;
      tokens.emplace_back(line.substr(i + 1, end - i - 1));
      i = close == std::string_view::npos ? line.size() : close + 1;
    } else {
      const size_t space = line.find(' ', i);
      const size_t end = space == std::string_view::npos ? line.size() : space;
      tokens.emplace_back(line.substr(i, end - i));
      i = end;
    }
  }
  return tokens;
}

ParseResult parseScript(const std::vector<std::string>& lines, char decimalSeparator) {
  ParseResult result;
  // Commands are large: a list grown step by step would copy them again and again.
  result.commands.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = trimBlanks(lines[i]);
    if (line.empty() || line.front() == '#') continue;
    const std::vector<std::string> tokens = tokenizeScriptLine(line);
    const LineArgs args(tokens, int(i + 1), decimalSeparator, result);
    const Keyword* keyword = findKeyword(tokens.front());
    if (!keyword) {
      args.report("Unknown command", tokens.front());
      continue;
    }
    Command command;
    command.kind = keyword->kind;
    command.lineNumber = int(i + 1);
    if (keyword->read(args, command)) result.commands.push_back(std::move(command));
  }
  return result;
}

ParseResult parseScriptText(std::string_view text, char decimalSeparator) {
  constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
  if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
  return parseScript(rtl::splitLines(text), decimalSeparator);
}

}  // namespace script
