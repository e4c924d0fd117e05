#include "engine/frame_composition.h"

#include <algorithm>
#include <cstdint>

#include "gfx/canvas.h"
#include "gfx/pixel_buffer.h"
#include "gfx/surface.h"

namespace engine {

namespace {

// Frame pictures are drawn with soft inner edges; only nearly opaque pixels belong to the frame.
constexpr unsigned kFrameAlpha = 251;

bool isFrame(uint32_t px) { return (px >> 24) >= kFrameAlpha; }

int clampMargin(int margin) { return std::clamp(margin, 0, kMaxFrameMargin); }

}  // namespace

gfx::IRect frameOpening(const gfx::Image& frame) {
  const int fw = frame.width(), fh = frame.height();
  if (fw <= 0 || fh <= 0) return {};
  const int cx = fw / 2, cy = fh / 2;
  const uint32_t* mid = frame.row(cy);
  // Walking out from an opaque centre would stop at once on both sides and cross the edges over.
  if (isFrame(mid[cx])) return {cx, cy, 1, 1};

  int left = 0, right = fw, top = 0, bottom = fh;
  for (int x = cx; x >= 0; --x)
    if (isFrame(mid[x])) {
      left = x + 1;
      break;
    }
  for (int x = cx; x < fw; ++x)
    if (isFrame(mid[x])) {
      right = x;
      break;
    }
  for (int y = cy; y >= 0; --y)
    if (isFrame(frame.row(y)[cx])) {
      top = y + 1;
      break;
    }
  for (int y = cy; y < fh; ++y)
    if (isFrame(frame.row(y)[cx])) {
      bottom = y;
      break;
    }
  return {left, top, right - left, bottom - top};
}

bool frameCompositionSize(int pictureW, int pictureH, const gfx::Image& frame, int margin, int* outW, int* outH) {
  if (outW) *outW = 0;
  if (outH) *outH = 0;
  if (pictureW <= 0 || pictureH <= 0 || frame.width() <= 0 || frame.height() <= 0) return false;
  const gfx::IRect o = frameOpening(frame);
  const int64_t m = clampMargin(margin);
  const int64_t w = int64_t(pictureW) + 2 * m + o.x + (frame.width() - o.right());
  const int64_t h = int64_t(pictureH) + 2 * m + o.y + (frame.height() - o.bottom());
  if (w > gfx::kMaxSide || h > gfx::kMaxSide || !gfx::sizeAllowed(int(w), int(h))) return false;
  if (outW) *outW = int(w);
  if (outH) *outH = int(h);
  return true;
}

bool frameHasOpening(const gfx::Image& frame) {
  if (frame.width() <= 0 || frame.height() <= 0) return false;
  return !isFrame(frame.row(frame.height() / 2)[frame.width() / 2]);
}

gfx::ImageRef applyNinePatchFrameOnCanvas(const gfx::ImageRef& image, int pictureW, int pictureH,
                                          const gfx::ImageRef& frame, int margin, gfx::Color marginColour) {
  if (!image || !frame || frame->width() <= 0 || frame->height() <= 0) return nullptr;
  margin = clampMargin(margin);
  int ow = 0, oh = 0;
  if (!frameCompositionSize(pictureW, pictureH, *frame, margin, &ow, &oh)) return nullptr;
  const gfx::IRect opening = frameOpening(*frame);
  const int bl = opening.x, bt = opening.y;

  auto out = gfx::Surface::make(ow, oh);  // transparent from the start
  if (!out) return nullptr;
  gfx::Canvas canvas(*out);
  // The margin reaches one pixel under the frame's inner edge, so a soft edge shows margin, not a gap.
  gfx::Paint fill;
  fill.color = marginColour;
  canvas.drawRect(
      {float(bl - 1), float(bt - 1), float(bl + 2 * margin + pictureW + 1), float(bt + 2 * margin + pictureH + 1)},
      fill);
  canvas.drawImage(image, float(bl + margin), float(bt + margin));
  canvas.drawImageNine(frame, opening, gfx::Rect::xywh(0, 0, float(ow), float(oh)), gfx::Sampling::linear());
  return out->snapshot();
}

gfx::ImageRef applyNinePatchFrame(const gfx::ImageRef& image, const gfx::ImageRef& frame, int margin,
                                  gfx::Color marginColour) {
  if (!image) return image;
  gfx::ImageRef framed = applyNinePatchFrameOnCanvas(image, image->width(), image->height(), frame, margin,
                                                     marginColour);
  return framed ? framed : image;
}

FramedPictures frameResultAndSource(const gfx::ImageRef& result, const gfx::ImageRef& source,
                                    const gfx::ImageRef& frame, int margin, gfx::Color marginColour) {
  if (!result || !source || !frame || !frameHasOpening(*frame)) return {};
  FramedPictures out;
  out.result = applyNinePatchFrameOnCanvas(result, result->width(), result->height(), frame, margin, marginColour);
  if (!out.result) return {};
  out.source = applyNinePatchFrameOnCanvas(source, result->width(), result->height(), frame, margin, marginColour);
  if (!out.source) return {};
  return out;
}

}  // namespace engine
