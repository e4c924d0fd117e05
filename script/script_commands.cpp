// Each command in three functions (read its line, label its step, run it), then the table that names
// them, one row per keyword. Every picture operation makes a new picture, so slots that share one with
// the working picture keep their content.
#include "script/script_commands.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <utility>

#include "effects/effect_table.h"
#include "effects/painting/brushstroke_frame.h"
#include "effects/photo/embedded_luts.h"
#include "engine/auto_enhance.h"
#include "engine/effect_engine.h"
#include "engine/frame_composition.h"
#include "engine/image_blend.h"
#include "engine/image_ops.h"
#include "engine/paper_texture.h"
#include "engine/text_drawing.h"
#include "gfx/surface.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"
#include "script/line_args.h"
#include "script/script_parser.h"
#include "script/script_run.h"
#include "script/script_text.h"

namespace script {

namespace {

// --- Shared by several commands ---

// "#N" picks a frame or texture; "#FF..." is a colour, not an index.
bool isIndexToken(std::string_view token) {
  return token.size() > 1 && token.front() == '#' && !startsWithIgnoringCase(token, "#FF");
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

template <typename T>
bool readNothing(const LineArgs&, T&) {
  return true;
}

// The bytes of one picture of the working picture's size: what most steps make.
uint64_t sameSizeBytes(const ScriptRun& run) {
  return run.working ? pictureBytes(run.working->width(), run.working->height()) : 0;
}

// Most image operations draw into a surface and hand out a copy of it: two pictures at their end.
constexpr uint64_t kDrawnAndCopied = 2;

// What the shared blur takes besides its picture: its transposed copy, in whole 2 MB pages, and each
// worker's padded rows of `side` pixels and three sigmas either side (32 bytes a pixel, twice).
uint64_t blurExtraBytes(uint64_t pictureBytes, int64_t side, float sigma) {
  constexpr uint64_t kPage = uint64_t(2) << 20;
  const uint64_t transposed = (pictureBytes + kPage - 1) / kPage * kPage;
  const auto pad = uint64_t(std::ceil(3 * std::max(0.0f, sigma))) + 1;
  return transposed + uint64_t(rtl::workerCount()) * 64 * (2 * pad + uint64_t(std::max<int64_t>(0, side)));
}

bool surfaceAllowed(int64_t w, int64_t h) {
  return w > 0 && h > 0 && w <= gfx::kMaxSide && h <= gfx::kMaxSide && gfx::sizeAllowed(int(w), int(h));
}

rtl::Message textSizeTooLarge(float size) {
  return {"The text size %s is above the largest, %d",
          {std::to_string(int64_t(std::min(size, 1e18f))), std::to_string(int(engine::kMaxTextSize))}};
}

// --- EFFECT id P1 P2 P3 P4 P5 ---

bool readEffect(const LineArgs& a, EffectCommand& c) {
  if (a.count() < 7) {
    a.report("EFFECT requires 6 arguments (id P1 P2 P3 P4 P5)");
    return false;
  }
  c.effectNumber = resolveEffectId(a[1], a.effects());
  if (c.effectNumber < 0) {
    a.report("Unknown effect", a[1]);
    return false;
  }
  c.effect = effects::findEffect(c.effectNumber, a.effects());
  for (size_t k = 0; k < c.values.size(); ++k) c.values[k] = a.integer(k + 2, 0);
  return true;
}

rtl::Message labelEffect(const EffectCommand& c, char) {
  return {"%s", {rtl::Message{scriptEffectDisplayName(c.effectNumber), {}}.shown()}};
}

void runEffect(ScriptRun& run, const Command& line, const EffectCommand& c) {
  // The new picture and what the routine works in meanwhile, which for some effects is many pictures.
  const uint64_t working = c.effect && c.effect->routine ? uint64_t(std::max(0, c.effect->workingMemory)) : 0;
  run.reserve(line, sameSizeBytes(run) * (1 + working));
  if (!run.working) fail(line, {"No working image for EFFECT", {}});
  // Blank, as a final run from the window gets it: the routine draws every pixel, so a copy of the
  // picture would only be written over.
  auto surface = gfx::Surface::make(run.working->width(), run.working->height());
  if (!surface) fail(line, {"Could not create surface", {}});
  // The canvas a non-erasing effect paints over: the working picture, unless RESET just chose the one
  // before it. It travels with this run only; the window's document is not touched.
  const gfx::ImageRef canvas = run.resetCanvas ? std::exchange(run.resetCanvas, nullptr) : run.working;
  // An effect number without a routine, or one with nothing to do, leaves the picture as drawn (in a
  // new picture, as every step makes one).
  if (!c.effect ||
      !engine::EffectEngine::instance().runNowOver(&run.session, canvas, run.working, *surface, *c.effect, c.values))
    surface->writePixels(run.working->data(), run.working->rowBytes(), gfx::PixelLayout::BGRA_Premul, 0, 0,
                         run.working->width(), run.working->height());
  surface->flush();
  // The surface's own pixels, not a copy: the step needs no second picture.
  gfx::ImageRef result = surface->takeImage();
  if (!result) throw std::bad_alloc();
  run.working = std::move(result);
}

// --- SAVE slot, LOAD slot, SWAP, RESET ---

bool readSave(const LineArgs& a, SaveCommand& c) {
  if (a.count() < 2) {
    a.report("SAVE requires a slot name");
    return false;
  }
  c.slot = toAsciiLower(a[1]);
  return true;
}

rtl::Message labelSave(const SaveCommand& c, char) { return {"Save \u2192 %s", {c.slot}}; }

void runSave(ScriptRun& run, const Command& line, const SaveCommand& c) {
  if (!run.working) fail(line, {"No working image to SAVE", {}});
  run.slots[c.slot] = run.working;
}

bool readLoad(const LineArgs& a, LoadCommand& c) {
  if (a.count() < 2) {
    a.report("LOAD requires a slot name");
    return false;
  }
  c.slot = toAsciiLower(a[1]);
  return true;
}

rtl::Message labelLoad(const LoadCommand& c, char) { return {"Load \u2190 %s", {c.slot}}; }

void runLoad(ScriptRun& run, const Command& line, const LoadCommand& c) {
  const auto it = run.slots.find(c.slot);
  if (it == run.slots.end()) fail(line, {"Slot \"%s\" not found", {c.slot}});
  run.working = it->second;
}

rtl::Message labelSwap(const SwapCommand&, char) { return {"Swap source \u2194 result", {}}; }

void runSwap(ScriptRun& run, const Command&, const SwapCommand&) {
  const auto it = run.slots.find("src");
  gfx::ImageRef old = it == run.slots.end() ? nullptr : it->second;
  run.slots["src"] = run.working;
  run.slots["dst"] = std::move(old);
}

rtl::Message labelReset(const ResetCommand&, char) { return {"Reset to source", {}}; }

void runReset(ScriptRun& run, const Command& line, const ResetCommand&) {
  const auto it = run.slots.find("src");
  if (it == run.slots.end()) fail(line, {"\"src\" slot not found (should never happen)", {}});
  // The next EFFECT paints over the picture as it was before the reset.
  if (run.working) run.resetCanvas = run.working;
  run.working = it->second;
}

// --- BLEND slot opacity [mode] ---

bool readBlend(const LineArgs& a, BlendCommand& c) {
  if (a.count() < 3) {
    a.report("BLEND requires at least slot and opacity");
    return false;
  }
  c.slot = toAsciiLower(a[1]);
  const float opacity = a.number(a[2], 50) / 100;
  c.opacity = opacity < 0 ? 0 : opacity > 1 ? 1 : opacity;
  c.mode = a.has(3) ? parseBlendMode(a[3]) : gfx::Blend::SrcOver;
  return true;
}

rtl::Message labelBlend(const BlendCommand& c, char) { return {"Blend \u2190 %s", {c.slot}}; }

void runBlend(ScriptRun& run, const Command& line, const BlendCommand& c) {
  const auto it = run.slots.find(c.slot);
  if (it == run.slots.end()) fail(line, {"Slot \"%s\" not found for BLEND", {c.slot}});
  // A slot of another size is first stretched to the working picture's, into one more picture.
  const bool stretched = run.working && it->second &&
                         (it->second->width() != run.working->width() || it->second->height() != run.working->height());
  run.reserve(line, sameSizeBytes(run) * (kDrawnAndCopied + (stretched ? 1 : 0)));
  run.working = engine::blendImages(run.working, it->second, c.opacity, c.mode);
}

// --- TEXTURE [#index] [strength scale] ---

bool readTexture(const LineArgs& a, TextureCommand& c) {
  size_t p = 1;
  if (a.has(1) && isIndexToken(a[1])) {
    c.index = parseScriptInteger(std::string_view(a[1]).substr(1)).value_or(-1);
    p = 2;
  }
  // Strength and scale come as a pair; a strength alone is ignored.
  if (a.has(p + 1)) {
    c.strength = a.integer(p, -1);
    c.scale = a.number(a[p + 1], -1);
  }
  return true;
}

rtl::Message labelTexture(const TextureCommand&, char) { return {"Apply texture", {}}; }

void runTexture(ScriptRun& run, const Command& line, const TextureCommand& c) {
  const gfx::ImageRef& picture = run.listed(line, std::max(0, c.index), ScriptRun::Listed::Texture);
  // The textured copy, and the texture's relief read out at its own size.
  run.reserve(line, sameSizeBytes(run) * kDrawnAndCopied + pictureBytes(picture->width(), picture->height()));
  if (!run.working) return;
  const int strength = c.strength < 0 ? run.context.textureStrength : c.strength;
  // A scale of 0 has no meaning (the texture would shrink to nothing): like a missing one, it takes
  // the panel's.
  const float scale = c.scale > 0 ? c.scale : run.context.textureScale;
  gfx::ImageRef result = run.working;
  engine::applyPaperTexture(result, *picture, strength, scale);
  run.working = std::move(result);
}

// --- FRAME [#index] [margin] [color], FRAME BRUSHSTROKES [width] [color] [brush=N] ---

// "brush=N": the brush-stroke frame's brush size, when the token is one.
bool readBrushOption(std::string_view token, int& brushSize) {
  constexpr std::string_view kBrush = "brush=";
  if (!startsWithIgnoringCase(token, kBrush)) return false;
  brushSize = parseScriptInteger(token.substr(kBrush.size())).value_or(40);
  return true;
}

bool readBrushstrokesFrame(const LineArgs& a, FrameCommand& c) {
  c.brushstrokes = true;
  if (a.has(2)) c.size = a.integer(2, 60);
  if (a.has(3) && !readBrushOption(a[3], c.brushSize) && !parseHexColor(a[3], c.color))
    a.report("Invalid color or option", a[3]);
  if (a.has(4) && !readBrushOption(a[4], c.brushSize)) a.report("Unknown option", a[4]);
  return true;
}

bool readFrame(const LineArgs& a, FrameCommand& c) {
  if (a.has(1) && equalsIgnoringCase(a[1], "BRUSHSTROKES")) return readBrushstrokesFrame(a, c);
  size_t p = 1;
  if (a.has(1) && isIndexToken(a[1])) {
    c.index = parseScriptInteger(std::string_view(a[1]).substr(1)).value_or(-1);
    p = 2;
  }
  if (a.has(p)) c.size = a.integer(p, -1);
  if (a.has(p + 1) && !parseHexColor(a[p + 1], c.color)) a.report("Invalid hex color", a[p + 1]);
  return true;
}

rtl::Message labelFrame(const FrameCommand& c, char) {
  return {c.brushstrokes ? "Apply brushstrokes frame" : "Apply frame", {}};
}

void runBrushstrokesFrame(ScriptRun& run, const Command& line, const FrameCommand& c) {
  if (run.context.brushAtlasShort) throw std::bad_alloc();
  if (!run.context.brushAtlas) fail(line, {"No brush atlas available for brushstrokes frame", {}});
  const int width = c.size < 0 ? 60 : c.size;
  const gfx::Color color = c.color == 0 ? run.context.frameMarginColor : c.color;
  const int brush = std::clamp(c.brushSize, 10, 200);
  // A border too wide for the picture is refused below with its own reason.
  if (run.working && effects::frameWidthProblem(run.working->width(), run.working->height(), width).empty()) {
    // The atlas recoloured and copied, its stamps and their halvings; the border, its strips and
    // copies, and the framed picture drawn and copied.
    const gfx::Image& atlas = *run.context.brushAtlas;
    const effects::FrameGeometry g = effects::brushstrokesFrameGeometry(run.working->width(), run.working->height(),
                                                                        width, brush, atlas.width());
    run.reserve(line, 3 * pictureBytes(atlas.width(), atlas.height()) + 4 * pictureBytes(g.width, g.height));
  }
  std::string problem;
  gfx::ImageRef framed = effects::applyBrushstrokesFrame(run.working, run.context.brushAtlas, color, width, brush,
                                                         &problem);
  // A frame that could not be made is an error, not a picture passed through unchanged.
  if (!problem.empty()) fail(line, {"%s", {problem}});
  run.working = std::move(framed);
}

void runPictureFrame(ScriptRun& run, const Command& line, const FrameCommand& c) {
  const int index = std::max(0, c.index);
  const gfx::ImageRef& frame = run.listed(line, index, ScriptRun::Listed::Frame);
  if (!run.working) return;
  const int margin = c.size < 0 ? run.context.frameMarginSize : c.size;
  // A margin beyond the largest is refused rather than quietly made the largest.
  if (margin > engine::kMaxFrameMargin)
    fail(line, {"The frame margin %d is above the largest, %d",
                {std::to_string(margin), std::to_string(engine::kMaxFrameMargin)}});
  const gfx::Color color = c.color == 0 ? run.context.frameMarginColor : c.color;
  int w = 0, h = 0;
  if (!engine::frameCompositionSize(run.working->width(), run.working->height(), *frame, margin, &w, &h))
    fail(line, {"Frame #%d would make the picture larger than %d pixels a side",
                {std::to_string(index), std::to_string(gfx::kMaxSide)}});
  // The framed picture with the frame's own borders.
  run.reserve(line, pictureBytes(w, h));
  run.working = engine::applyNinePatchFrame(run.working, frame, margin, color);
}

void runFrame(ScriptRun& run, const Command& line, const FrameCommand& c) {
  if (run.working) {
    const int margin = c.size < 0 ? run.context.frameMarginSize : c.size;
    const int64_t side = std::clamp<int64_t>(margin, 0, engine::kMaxFrameMargin);
    if (!c.brushstrokes)
      run.reserve(line, pictureBytes(run.working->width() + 2 * side, run.working->height() + 2 * side));
  }
  if (c.brushstrokes) runBrushstrokesFrame(run, line, c);
  else runPictureFrame(run, line, c);
}

// --- TEXT x y "string" [SIZE= COLOR= FONT= STYLE= SHADOW=], FONT name size [style] [color] ---

bool readText(const LineArgs& a, TextCommand& c) {
  if (a.count() < 4) {
    a.report("TEXT requires at least x, y, and a string");
    return false;
  }
  const NumberOrPercent x = a.numberOrPercent(1), y = a.numberOrPercent(2);
  c.x = x.value;
  c.xPercent = x.percent;
  c.y = y.value;
  c.yPercent = y.percent;
  c.text = a[3];
  // Options: a later one overrides an earlier one of the same key; unknown keys and bare words are ignored.
  for (size_t i = 4; i < a.count(); ++i) {
    const KeyValue option = splitKeyValue(a[i]);
    if (option.key == "SIZE") {
      c.size = a.number(option.value, 0);
    } else if (option.key == "COLOR") {
      parseHexColor(option.value, c.color);  // an invalid colour is ignored
    } else if (option.key == "FONT") {
      c.font = option.value;
    } else if (option.key == "STYLE") {
      c.style = option.value;
    } else if (option.key == "SHADOW") {
      c.shadow = equalsIgnoringCase(option.value, "ON") ? 1 : 0;
    }
  }
  return true;
}

rtl::Message labelText(const TextCommand&, char) { return {"Draw text", {}}; }

// What drawing text takes besides the picture it makes. A shadow is drawn on a layer of the picture's
// size, and blurred in a frame enlarged by its offset (at most the picture's side), into a new picture.
uint64_t textWorkingBytes(const gfx::Image& picture, float size, bool shadow) {
  const uint64_t one = pictureBytes(picture.width(), picture.height());
  if (!shadow) return one;  // the copy handed out
  const engine::TextShadow drop = engine::scriptTextShadow(size);
  const auto margin = [](float offset, int side) {
    return int64_t(std::ceil(std::min(std::abs(offset), float(side)))) + 1;
  };
  const int64_t fw = picture.width() + 2 * margin(drop.dx, picture.width());
  const int64_t fh = picture.height() + 2 * margin(drop.dy, picture.height());
  const uint64_t frame = pictureBytes(fw, fh);
  return 2 * one + frame + blurExtraBytes(frame, std::max(fw, fh), drop.sigma);
}

void runText(ScriptRun& run, const Command& line, const TextCommand& c) {
  if (!run.working) fail(line, {"No working image for TEXT", {}});
  const std::string& family = c.font.empty() ? run.text.family : c.font;
  const float size = c.size > 0 ? c.size : run.text.size;
  // A size no text can be drawn at is said so, not drawn as nothing.
  if (size > engine::kMaxTextSize) fail(line, textSizeTooLarge(size));
  const engine::FontStyle style = c.style.empty() ? run.text.style : parseFontStyle(c.style);
  const gfx::Color color = c.color != 0 ? c.color : run.text.color;
  const bool shadow = c.shadow == 1 ? true : c.shadow == 0 ? false : run.text.shadow;
  run.reserve(line, sameSizeBytes(run) + textWorkingBytes(*run.working, size, shadow));
  run.working = engine::drawTextOnImage(run.working, c.x, c.y, c.xPercent, c.yPercent, c.text, family, size, style,
                                        color, shadow);
}

bool readFont(const LineArgs& a, FontCommand& c) {
  if (a.count() < 3) {
    a.report("FONT requires at least name and size");
    return false;
  }
  c.name = a[1];
  c.size = a.number(a[2], 24);
  if (a.has(3)) c.style = a[3];
  if (a.has(4) && !parseHexColor(a[4], c.color)) a.report("Invalid hex color", a[4]);
  return true;
}

rtl::Message labelFont(const FontCommand&, char) { return {"Set font", {}}; }

void runFont(ScriptRun& run, const Command& line, const FontCommand& c) {
  if (!c.name.empty()) run.text.family = c.name;
  if (c.size > engine::kMaxTextSize) fail(line, textSizeTooLarge(c.size));
  if (c.size > 0) run.text.size = c.size;
  if (!c.style.empty()) run.text.style = parseFontStyle(c.style);
  if (c.color != 0) run.text.color = c.color;
}

// --- RESIZE width height (pixels or percent) ---

bool readResize(const LineArgs& a, ResizeCommand& c) {
  if (a.count() < 3) {
    a.report("RESIZE requires width and height");
    return false;
  }
  const NumberOrPercent w = a.numberOrPercent(1), h = a.numberOrPercent(2);
  if (!(w.value > 0) || !(h.value > 0)) {
    a.report("RESIZE dimensions must be positive");
    return false;
  }
  c.width = w.value;
  c.widthPercent = w.percent;
  c.height = h.value;
  c.heightPercent = h.percent;
  return true;
}

// "0.#" with the script's decimal separator: at most one decimal, none when it is 0.
std::string oneDecimal(float value, char separator) {
  std::string s = rtl::formatDouble(value, 1);
  if (s.size() >= 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  std::replace(s.begin(), s.end(), '.', separator);
  return s;
}

std::string sizeLabel(float value, bool percent, char separator) {
  if (percent) return oneDecimal(value, separator) + "%";
  return std::to_string(rtl::roundHalfEven(value));
}

rtl::Message labelResize(const ResizeCommand& c, char separator) {
  return {"Resize to %sx%s",
          {sizeLabel(c.width, c.widthPercent, separator), sizeLabel(c.height, c.heightPercent, separator)}};
}

// The new side: a percentage of the current one (at least 1), or pixels; computed in 64 bits so that no
// written size can wrap.
int64_t newSide(int current, float value, bool percent) {
  if (!std::isfinite(value)) return 0;
  if (percent) return std::max<int64_t>(1, rtl::roundHalfEven(double(current) * double(value) / 100.0));
  return rtl::roundHalfEven(value);
}

// What scaling a picture of `sourceHeight` rows to w x h takes besides the new picture: each worker
// filters a band of 16 new rows from every source row the band reaches, 16 bytes a pixel.
uint64_t scalingBandBytes(int64_t sourceHeight, int64_t w, int64_t h) {
  constexpr int64_t kBand = 16;
  const int64_t bands = (h + kBand - 1) / kBand;
  const int64_t rows = std::min(sourceHeight, (kBand * sourceHeight + h - 1) / std::max<int64_t>(1, h) + 4);
  return uint64_t(std::min<int64_t>(bands, rtl::workerCount())) * uint64_t(rows) * uint64_t(w) * 16;
}

void runResize(ScriptRun& run, const Command& line, const ResizeCommand& c) {
  if (!run.working) fail(line, {"No working image for RESIZE", {}});
  const int64_t w = newSide(run.working->width(), c.width, c.widthPercent);
  const int64_t h = newSide(run.working->height(), c.height, c.heightPercent);
  const rtl::Message noSurface{"Could not create %dx%d surface", {std::to_string(w), std::to_string(h)}};
  if (!surfaceAllowed(w, h)) fail(line, noSurface);
  // The new picture, twice while the source follows.
  const auto src = run.slots.find("src");
  const bool sourceFollows = src != run.slots.end() && src->second;
  uint64_t bands = scalingBandBytes(run.working->height(), w, h);
  if (sourceFollows) bands = std::max(bands, scalingBandBytes(src->second->height(), w, h));
  run.reserve(line, pictureBytes(w, h) * (sourceFollows ? 2 : 1) + bands);
  // The source follows, so that the document's two pictures keep one size; "dst" stays as it was. Both
  // are made before either is kept: a step that fails leaves every picture as it was.
  gfx::ImageRef resized = engine::scaleImage(run.working, int(w), int(h));
  gfx::ImageRef source = sourceFollows ? engine::scaleImage(src->second, int(w), int(h)) : nullptr;
  run.working = std::move(resized);
  if (sourceFollows) src->second = std::move(source);
  run.onMainThread([shown = run.working](engine::Session& s) {
    s.document.result = shown;
    s.observer().resultResized();
  });
}

// --- CLEAR, NOCLEAR, CONTOUR [ON [color]|OFF] ---

bool readClear(const LineArgs&, ClearCommand& c) {
  c.on = true;
  return true;
}

bool readNoClear(const LineArgs&, ClearCommand& c) {
  c.on = false;
  return true;
}

rtl::Message labelClear(const ClearCommand& c, char) { return {c.on ? "Clear background" : "Keep background", {}}; }

void runClear(ScriptRun& run, const Command&, const ClearCommand& c) {
  run.onMainThread([on = c.on](engine::Session& s) { s.options.eraseBackground = on; });
}

bool readContour(const LineArgs& a, ContourCommand& c) {
  if (a.has(1) && equalsIgnoringCase(a[1], "ON")) {
    c.on = true;
    if (a.has(2)) parseHexColor(a[2], c.color);  // an invalid colour keeps black
  }
  return true;
}

rtl::Message labelContour(const ContourCommand& c, char) {
  return {c.on ? "Draw shape contours on" : "Draw shape contours off", {}};
}

void runContour(ScriptRun& run, const Command&, const ContourCommand& c) {
  run.onMainThread([on = c.on, color = c.color](engine::Session& s) {
    s.options.drawContours = on;
    if (on) s.options.contourColor = color;
  });
}

// --- LUT_FILE path, LUT_EMBEDDED [name] ---

bool readLutFile(const LineArgs& a, LutFileCommand& c) {
  if (a.count() < 2) {
    a.report("LUT_FILE requires a file path");
    return false;
  }
  std::string path(trimBlanks(a[1]));
  if (a.has(2)) path += ' ' + joinFrom(a, 2);
  if (path.size() > 1 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
  c.path = std::move(path);
  return true;
}

std::string fileNamePart(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

rtl::Message labelLutFile(const LutFileCommand& c, char) { return {"Set LUT file: %s", {fileNamePart(c.path)}}; }

void runLutFile(ScriptRun& run, const Command&, const LutFileCommand& c) {
  run.onMainThread([path = c.path](engine::Session& s) {
    s.options.lut = engine::LutChoice{};
    s.options.lut.filePath = path;
  });
}

bool readLutEmbedded(const LineArgs& a, LutEmbeddedCommand& c) {
  c.name = std::string(trimBlanks(joinFrom(a, 1)));
  return true;
}

rtl::Message labelLutEmbedded(const LutEmbeddedCommand& c, char) { return {"Set embedded LUT: %s", {c.name}}; }

void runLutEmbedded(ScriptRun& run, const Command&, const LutEmbeddedCommand& c) {
  // A table that memory could not read fails the step and leaves the choice as it was; only a name no
  // table has falls back to the first table.
  run.onMainThread([name = c.name](engine::Session& s) {
    if (!effects::loadEmbeddedLut(s.options.lut, name)) {
      effects::initEmbeddedLuts(s.options.lut);
      s.options.lut.filePath.clear();
    }
  });
}

// --- ENHANCE ---

rtl::Message labelEnhance(const EnhanceCommand&, char) { return {"Auto-enhance", {}}; }

void runEnhance(ScriptRun& run, const Command& line, const EnhanceCommand&) {
  // The enhanced copy, and its measures and tables meanwhile.
  run.reserve(line, sameSizeBytes(run) * kDrawnAndCopied);
  if (!run.working) fail(line, {"No working image for ENHANCE", {}});
  run.working = engine::autoEnhanceImage(run.working);
}

// --- The table ---

template <typename T>
using Reader = bool (*)(const LineArgs&, T&);
template <typename T>
using Labeller = rtl::Message (*)(const T&, char);
template <typename T>
using Step = void (*)(ScriptRun&, const Command&, const T&);

// A row from the command's three typed functions.
template <typename T, Reader<T> read, Labeller<T> label, Step<T> execute>
constexpr CommandRow row(std::string_view keyword) {
  return {keyword,
          [](const LineArgs& line, CommandArgs& args) {
            T command;
            if (!read(line, command)) return false;
            args = std::move(command);
            return true;
          },
          [](const CommandArgs& args, char separator) { return label(std::get<T>(args), separator); },
          [](ScriptRun& run, const Command& line) { execute(run, line, std::get<T>(line.args)); }};
}

constexpr CommandRow kCommands[] = {
    row<EffectCommand, readEffect, labelEffect, runEffect>("EFFECT"),
    row<SaveCommand, readSave, labelSave, runSave>("SAVE"),
    row<LoadCommand, readLoad, labelLoad, runLoad>("LOAD"),
    row<SwapCommand, readNothing, labelSwap, runSwap>("SWAP"),
    row<ResetCommand, readNothing, labelReset, runReset>("RESET"),
    row<BlendCommand, readBlend, labelBlend, runBlend>("BLEND"),
    row<TextureCommand, readTexture, labelTexture, runTexture>("TEXTURE"),
    row<FrameCommand, readFrame, labelFrame, runFrame>("FRAME"),
    row<TextCommand, readText, labelText, runText>("TEXT"),
    row<FontCommand, readFont, labelFont, runFont>("FONT"),
    row<ResizeCommand, readResize, labelResize, runResize>("RESIZE"),
    row<ClearCommand, readClear, labelClear, runClear>("CLEAR"),
    row<ClearCommand, readNoClear, labelClear, runClear>("NOCLEAR"),
    row<ContourCommand, readContour, labelContour, runContour>("CONTOUR"),
    row<LutFileCommand, readLutFile, labelLutFile, runLutFile>("LUT_FILE"),
    row<LutEmbeddedCommand, readLutEmbedded, labelLutEmbedded, runLutEmbedded>("LUT_EMBEDDED"),
    row<EnhanceCommand, readNothing, labelEnhance, runEnhance>("ENHANCE"),
};

}  // namespace

const CommandRow* findCommandRow(std::string_view keyword) {
  for (const CommandRow& row : kCommands)
    if (equalsIgnoringCase(keyword, row.keyword)) return &row;
  return nullptr;
}

}  // namespace script
