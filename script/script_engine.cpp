#include "script/script_engine.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <set>
#include <stdexcept>
#include <utility>

#include "effects/painting/brushstroke_frame.h"
#include "effects/photo/embedded_luts.h"
#include "engine/auto_enhance.h"
#include "engine/effect_context.h"
#include "engine/effect_engine.h"
#include "engine/frame_composition.h"
#include "engine/image_blend.h"
#include "engine/image_ops.h"
#include "engine/paper_texture.h"
#include "engine/session.h"
#include "engine/text_drawing.h"
#include "gfx/pixel_buffer.h"
#include "gfx/surface.h"
#include "rtl/main_thread.h"
#include "rtl/message.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"
#include "rtl/threads.h"
#include "script/script_parser.h"
#include "script/script_text.h"

namespace script {

namespace {

// A command refused with its own message, which reaches the caller unchanged.
struct CommandFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "Line N: " and the message, in the language messages are shown in.
std::string onLine(int line, const rtl::Message& what) {
  return rtl::Message{"Line %d: %s", {std::to_string(line), what.shown()}}.shown();
}

[[noreturn]] void fail(const Command& c, const rtl::Message& what) { throw CommandFailure(onLine(c.lineNumber, what)); }

rtl::Message textSizeTooLarge(float size) {
  return {"The text size %s is above the largest, %d",
          {std::to_string(int64_t(std::min(size, 1e18f))), std::to_string(int(engine::kMaxTextSize))}};
}

rtl::Message surfaceFailure(int64_t w, int64_t h) {
  return {"Could not create %dx%d surface", {std::to_string(w), std::to_string(h)}};
}

bool surfaceAllowed(int64_t w, int64_t h) {
  return w > 0 && h > 0 && w <= gfx::kMaxSide && h <= gfx::kMaxSide && gfx::sizeAllowed(int(w), int(h));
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

std::string fileNamePart(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool usable(const gfx::ImageRef& picture) { return picture && picture->width() > 0 && picture->height() > 0; }

uint64_t pictureBytes(int64_t w, int64_t h) {
  return uint64_t(std::max<int64_t>(0, w)) * uint64_t(std::max<int64_t>(0, h)) * 4;
}

std::string megabytes(uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20); }

// The label of a step as a message, so that it can be shown in the user's language.
rtl::Message stepMessage(const Command& c, char decimalSeparator) {
  switch (c.kind) {
    case CommandKind::Effect: return {"%s", {rtl::Message{scriptEffectDisplayName(c.effectNumber), {}}.shown()}};
    case CommandKind::Save: return {"Save \u2192 %s", {c.slotName}};
    case CommandKind::Load: return {"Load \u2190 %s", {c.slotName}};
    case CommandKind::Swap: return {"Swap source \u2194 result", {}};
    case CommandKind::Reset: return {"Reset to source", {}};
    case CommandKind::Blend: return {"Blend \u2190 %s", {c.blendSlot}};
    case CommandKind::Texture: return {"Apply texture", {}};
    case CommandKind::Frame: return {c.frameStyle == "brushstrokes" ? "Apply brushstrokes frame" : "Apply frame", {}};
    case CommandKind::Text: return {"Draw text", {}};
    case CommandKind::Font: return {"Set font", {}};
    case CommandKind::Resize:
      return {"Resize to %sx%s",
              {sizeLabel(c.resizeW, c.resizeWPercent, decimalSeparator),
               sizeLabel(c.resizeH, c.resizeHPercent, decimalSeparator)}};
    case CommandKind::Clear: return {c.values[0] == 1 ? "Clear background" : "Keep background", {}};
    case CommandKind::Contour: return {c.values[0] == 1 ? "Draw shape contours on" : "Draw shape contours off", {}};
    case CommandKind::LutFile: return {"Set LUT file: %s", {fileNamePart(c.lutFilePath)}};
    case CommandKind::LutEmbedded: return {"Set embedded LUT: %s", {c.lutEmbeddedName}};
    case CommandKind::Enhance: return {"Auto-enhance", {}};
  }
  return {};
}

}  // namespace

std::string stepLabel(const Command& c, char decimalSeparator) { return stepMessage(c, decimalSeparator).shown(); }

// The steps of one run. Keeps the engine's state; every picture operation makes a new picture, so
// slots that share one with the working picture keep their content.
class ScriptRun {
public:
  ScriptRun(engine::Session& session, gfx::ImageRef& working, std::map<std::string, gfx::ImageRef>& slots,
            TextState& text, const ScriptContext& context, gfx::ImageRef& resetCanvas, uint64_t memoryCeiling)
      : session_(session),
        working_(working),
        slots_(slots),
        text_(text),
        context_(context),
        resetCanvas_(resetCanvas),
        memoryCeiling_(memoryCeiling) {}

  void execute(const Command& c) {
    reserveFor(c);
    switch (c.kind) {
      case CommandKind::Effect: effect(c); break;
      case CommandKind::Save:
        if (!working_) fail(c, {"No working image to SAVE", {}});
        slots_[c.slotName] = working_;
        break;
      case CommandKind::Load: {
        const auto it = slots_.find(c.slotName);
        if (it == slots_.end()) fail(c, {"Slot \"%s\" not found", {c.slotName}});
        working_ = it->second;
        break;
      }
      case CommandKind::Swap: {
        const auto it = slots_.find("src");
        gfx::ImageRef old = it == slots_.end() ? nullptr : it->second;
        slots_["src"] = working_;
        slots_["dst"] = std::move(old);
        break;
      }
      case CommandKind::Reset: reset(c); break;
      case CommandKind::Blend: {
        const auto it = slots_.find(c.blendSlot);
        if (it == slots_.end()) fail(c, {"Slot \"%s\" not found for BLEND", {c.blendSlot}});
        working_ = engine::blendImages(working_, it->second, c.blendOpacity, c.blendMode);
        break;
      }
      case CommandKind::Texture: texture(c); break;
      case CommandKind::Frame:
        if (c.frameStyle == "brushstrokes") brushstrokesFrame(c);
        else pictureFrame(c);
        break;
      case CommandKind::Text: text(c); break;
      case CommandKind::Font:
        if (!c.fontName.empty()) text_.family = c.fontName;
        if (c.fontSize > engine::kMaxTextSize) fail(c, textSizeTooLarge(c.fontSize));
        if (c.fontSize > 0) text_.size = c.fontSize;
        if (!c.fontStyleName.empty()) text_.style = parseFontStyle(c.fontStyleName);
        if (c.fontColor != 0) text_.color = c.fontColor;
        break;
      case CommandKind::Resize: resize(c); break;
      case CommandKind::Clear:
        onMainThread([on = c.values[0] == 1](engine::Session& s) { s.options.eraseBackground = on; });
        break;
      case CommandKind::Contour:
        onMainThread([on = c.values[0] == 1, color = c.contourColor](engine::Session& s) {
          s.options.drawContours = on;
          if (on) s.options.contourColor = color;
        });
        break;
      case CommandKind::LutFile:
        onMainThread([path = c.lutFilePath](engine::Session& s) {
          s.options.lut = engine::LutChoice{};
          s.options.lut.filePath = path;
        });
        break;
      case CommandKind::LutEmbedded:
        onMainThread([name = c.lutEmbeddedName](engine::Session& s) {
          s.options.lut.filePath.clear();
          if (!effects::loadEmbeddedLut(s.options.lut, name)) effects::initEmbeddedLuts(s.options.lut);
        });
        break;
      case CommandKind::Enhance:
        if (!working_) fail(c, {"No working image for ENHANCE", {}});
        working_ = engine::autoEnhanceImage(working_);
        if (!working_) fail(c, {"ENHANCE failed", {}});
        break;
    }
  }

  // Runs `write` on the main thread with the session, and waits for it. A session that is gone ends the
  // run as a cancel: there is nobody left to hand a result to.
  template <typename F>
  void onMainThread(F&& write) {
    engine::Session* s = &session_;
    if (!rtl::synchronize(s->callOwner(), [s, &write] { write(*s); })) throw engine::RunCancelled();
  }

private:
  // Bytes of the distinct pictures the run holds: the working one and the slots, a shared one once.
  uint64_t heldBytes() const {
    std::set<const gfx::Image*> counted;
    uint64_t total = 0;
    const auto add = [&](const gfx::ImageRef& p) {
      if (p && counted.insert(p.get()).second) total += pictureBytes(p->width(), p->height());
    };
    add(working_);
    add(resetCanvas_);
    for (const auto& slot : slots_) add(slot.second);
    return total;
  }

  // The bytes of the pictures a step makes: one of the working picture's size for most, the new size
  // for RESIZE (twice while the source follows) and FRAME. The old pictures are counted too, as they
  // are still held while the step works.
  uint64_t newBytes(const Command& c) const {
    if (!working_) return 0;
    const int w = working_->width(), h = working_->height();
    switch (c.kind) {
      case CommandKind::Effect:
      case CommandKind::Blend:
      case CommandKind::Texture:
      case CommandKind::Text:
      case CommandKind::Enhance: return pictureBytes(w, h);
      case CommandKind::Frame: {
        const int margin = c.frameSize < 0 ? context_.frameMarginSize : c.frameSize;
        const int64_t side = std::clamp<int64_t>(margin, 0, engine::kMaxFrameMargin);
        return pictureBytes(w + 2 * side, h + 2 * side);
      }
      case CommandKind::Resize: {
        const int64_t newW = newSide(w, c.resizeW, c.resizeWPercent), newH = newSide(h, c.resizeH, c.resizeHPercent);
        if (!surfaceAllowed(newW, newH)) return 0;  // the step itself says no picture can have that size
        const uint64_t one = pictureBytes(newW, newH);
        const auto src = slots_.find("src");
        return src != slots_.end() && src->second ? 2 * one : one;
      }
      default: return 0;
    }
  }

  void reserveFor(const Command& c) {
    const uint64_t needed = newBytes(c);
    if (needed == 0) return;
    const uint64_t total = heldBytes() + needed;
    if (total > memoryCeiling_)
      fail(c, {"The script's pictures would take %s MB, more than the %s MB a script may use",
               {megabytes(total), megabytes(memoryCeiling_)}});
  }

  void effect(const Command& c) {
    if (!working_) fail(c, {"No working image for EFFECT", {}});
    // Blank, as a final run from the window gets it: the routine draws every pixel, so a copy of the
    // picture would only be written over.
    auto surface = gfx::Surface::make(working_->width(), working_->height());
    if (!surface) fail(c, {"Could not create surface", {}});
    // The canvas a non-erasing effect paints over: the working picture, unless RESET just chose the one
    // before it. It travels with this run only; the window's document is not touched.
    const gfx::ImageRef canvas = resetCanvas_ ? std::exchange(resetCanvas_, nullptr) : working_;
    // An effect number without a routine, or one with nothing to do, leaves the picture as drawn (in a
    // new picture, as every step makes one).
    if (!c.effect ||
        !engine::EffectEngine::instance().runNowOver(&session_, canvas, working_, *surface, *c.effect, c.values))
      surface->writePixels(working_->data(), working_->rowBytes(), gfx::PixelLayout::BGRA_Premul, 0, 0,
                           working_->width(), working_->height());
    surface->flush();
    gfx::ImageRef result = surface->snapshot();
    if (!result) throw std::bad_alloc();
    working_ = std::move(result);
  }

  void reset(const Command& c) {
    const auto it = slots_.find("src");
    if (it == slots_.end()) fail(c, {"\"src\" slot not found (should never happen)", {}});
    // The next EFFECT paints over the picture as it was before the reset.
    if (working_) resetCanvas_ = working_;
    working_ = it->second;
  }

  // The picture `#index` names among the panel's textures or frames, or the line's error.
  enum class Listed { Texture, Frame };
  const gfx::ImageRef& listed(const Command& c, const std::vector<gfx::ImageRef>& list, int index, Listed kind) {
    const bool texture = kind == Listed::Texture;
    const std::string number = std::to_string(index);
    if (list.empty())
      fail(c, {texture ? "No texture loaded (select a texture first)" : "No frame loaded (select a frame first)", {}});
    if (size_t(index) >= list.size())
      fail(c, {texture ? "Texture #%d not found (only %d available)" : "Frame #%d not found (only %d available)",
               {number, std::to_string(list.size())}});
    const gfx::ImageRef& picture = list[size_t(index)];
    if (!usable(picture)) fail(c, {texture ? "Texture #%d is empty" : "Frame #%d is empty", {number}});
    return picture;
  }

  void texture(const Command& c) {
    const gfx::ImageRef& picture = listed(c, context_.textures, std::max(0, c.textureIndex), Listed::Texture);
    if (!working_) return;
    const int strength = c.textureStrength < 0 ? context_.textureStrength : c.textureStrength;
    // A scale of 0 has no meaning (the texture would shrink to nothing): like a missing one, it takes
    // the panel's.
    const float scale = c.textureScale > 0 ? c.textureScale : context_.textureScale;
    gfx::ImageRef result = working_;
    engine::applyPaperTexture(result, *picture, strength, scale);
    working_ = std::move(result);
  }

  void brushstrokesFrame(const Command& c) {
    if (!context_.brushAtlas) fail(c, {"No brush atlas available for brushstrokes frame", {}});
    const int width = c.frameSize < 0 ? 60 : c.frameSize;
    const gfx::Color color = c.frameColor == 0 ? context_.frameMarginColor : c.frameColor;
    const int brush = std::clamp(c.frameBrushSize, 10, 200);
    std::string problem;
    gfx::ImageRef framed = effects::applyBrushstrokesFrame(working_, context_.brushAtlas, color, width, brush,
                                                           &problem);
    // A frame that could not be made is an error, not a picture passed through unchanged.
    if (!problem.empty()) fail(c, {"%s", {problem}});
    working_ = std::move(framed);
  }

  void pictureFrame(const Command& c) {
    const int index = std::max(0, c.frameIndex);
    const gfx::ImageRef& frame = listed(c, context_.frames, index, Listed::Frame);
    if (!working_) return;
    const int margin = c.frameSize < 0 ? context_.frameMarginSize : c.frameSize;
    // A margin beyond the largest is refused rather than quietly made the largest.
    if (margin > engine::kMaxFrameMargin)
      fail(c, {"The frame margin %d is above the largest, %d",
               {std::to_string(margin), std::to_string(engine::kMaxFrameMargin)}});
    const gfx::Color color = c.frameColor == 0 ? context_.frameMarginColor : c.frameColor;
    int w = 0, h = 0;
    if (!engine::frameCompositionSize(working_->width(), working_->height(), *frame, margin, &w, &h))
      fail(c, {"Frame #%d would make the picture larger than %d pixels a side",
               {std::to_string(index), std::to_string(gfx::kMaxSide)}});
    working_ = engine::applyNinePatchFrame(working_, frame, margin, color);
  }

  void text(const Command& c) {
    if (!working_) fail(c, {"No working image for TEXT", {}});
    const std::string& family = c.textFontOverride.empty() ? text_.family : c.textFontOverride;
    const float size = c.textSizeOverride > 0 ? c.textSizeOverride : text_.size;
    // A size no text can be drawn at is said so, not drawn as nothing.
    if (size > engine::kMaxTextSize) fail(c, textSizeTooLarge(size));
    const engine::FontStyle style = c.textStyleOverride.empty() ? text_.style : parseFontStyle(c.textStyleOverride);
    const gfx::Color color = c.textColorOverride != 0 ? c.textColorOverride : text_.color;
    const bool shadow = c.textShadowOverride == 1 ? true : c.textShadowOverride == 0 ? false : text_.shadow;
    working_ = engine::drawTextOnImage(working_, c.textX, c.textY, c.textXPercent, c.textYPercent, c.textString, family,
                                       size, style, color, shadow);
  }

  // The new side: a percentage of the current one (at least 1), or pixels; computed in 64 bits so
  // that no written size can wrap.
  static int64_t newSide(int current, float value, bool percent) {
    if (!std::isfinite(value)) return 0;
    if (percent) return std::max<int64_t>(1, rtl::roundHalfEven(double(current) * double(value) / 100.0));
    return rtl::roundHalfEven(value);
  }

  void resize(const Command& c) {
    if (!working_) fail(c, {"No working image for RESIZE", {}});
    const int64_t w = newSide(working_->width(), c.resizeW, c.resizeWPercent);
    const int64_t h = newSide(working_->height(), c.resizeH, c.resizeHPercent);
    if (!surfaceAllowed(w, h)) fail(c, surfaceFailure(w, h));
    gfx::ImageRef resized = engine::scaleImage(working_, int(w), int(h));
    if (!resized) fail(c, surfaceFailure(w, h));
    working_ = std::move(resized);
    // The source follows, so that the document's two pictures keep one size; "dst" stays as it was.
    if (auto it = slots_.find("src"); it != slots_.end() && it->second)
      if (gfx::ImageRef source = engine::scaleImage(it->second, int(w), int(h))) it->second = std::move(source);
    onMainThread([shown = working_](engine::Session& s) {
      s.document.result = shown;
      s.observer().resultResized();
    });
  }

  engine::Session& session_;
  gfx::ImageRef& working_;
  std::map<std::string, gfx::ImageRef>& slots_;
  TextState& text_;
  const ScriptContext& context_;
  gfx::ImageRef& resetCanvas_;
  uint64_t memoryCeiling_;
};

uint64_t defaultMemoryCeiling() {
  const uint64_t machine = rtl::physicalMemoryBytes();
  return machine > 0 ? machine / 4 : uint64_t(1) << 30;
}

ScriptEngine::ScriptEngine(engine::Session& session) : session_(&session) {}

gfx::ImageRef ScriptEngine::run(const std::vector<Command>& script, const gfx::ImageRef& source,
                                const gfx::ImageRef& working, const ScriptContext& context, std::string& error) {
  error.clear();
  resultSource_ = nullptr;
  if (script.empty()) {
    error = "Script is empty";
    return nullptr;
  }
  if (!source || !working) {
    error = "No image loaded";
    return nullptr;
  }
  context_ = context;
  slots_.clear();
  resetCanvas_ = nullptr;
  slots_["src"] = source;
  slots_["dst"] = working;
  working_ = working;
  text_ = TextState{};
  ScriptRun steps(*session_, working_, slots_, text_, context_, resetCanvas_, memoryCeiling);
  const char separator = userDecimalSeparator();

  gfx::ImageRef result;
  bool savedErase = true;
  bool remembered = false;
  int line = 0;
  try {
    steps.onMainThread([&savedErase](engine::Session& s) { savedErase = s.options.eraseBackground; });
    remembered = true;
    const int total = int(script.size());
    // Held for the run: the flags outlive a window that closes meanwhile.
    const std::shared_ptr<engine::RunFlags> flags = session_->run.flags();
    for (int i = 0; i < total; ++i) {
      const Command& c = script[size_t(i)];
      line = c.lineNumber;
      if (onProgress) onProgress(i + 1, total, stepLabel(c, separator));
      if (onCancel && onCancel()) throw engine::RunCancelled();
      // The shared image operations of a step (scaling, blending, enhancing, textures) stop on the
      // session's cancel too, not only the effects.
      const rtl::StopScope stopOnCancel(&flags->cancel);
      steps.execute(c);
    }
    result = working_;
    const auto it = slots_.find("src");
    resultSource_ = it == slots_.end() ? nullptr : it->second;
  } catch (const engine::RunCancelled&) {
    error = kCancelledByUser;
  } catch (const rtl::Stopped&) {
    error = kCancelledByUser;
  } catch (const CommandFailure& e) {
    error = e.what();
  } catch (const engine::RunRefused& refused) {
    error = onLine(line, refused.reason);
  } catch (const std::bad_alloc&) {
    error = onLine(line, {"Not enough memory", {}});
  } catch (const std::exception& e) {
    error = onLine(line, {"%s", {e.what()}});
  } catch (...) {
    error = onLine(line, {"Unknown error", {}});
  }
  if (!error.empty()) result = nullptr;
  // CLEAR and NOCLEAR never outlast the run, however it ended.
  if (remembered) {
    try {
      steps.onMainThread([savedErase](engine::Session& s) { s.options.eraseBackground = savedErase; });
    } catch (...) {
      // The session is gone: nothing left to restore.
    }
  }
  return result;
}

}  // namespace script
