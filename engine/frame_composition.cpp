#include "engine/frame_composition.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "gfx/canvas.h"
#include "gfx/pixel_buffer.h"
#include "gfx/surface.h"

namespace engine {

namespace {

// Frame pictures are drawn with soft inner edges; only nearly opaque pixels belong to the frame.
constexpr unsigned kFrameAlpha = 251;

bool isFrame(uint32_t px) { return (px >> 24) >= kFrameAlpha; }

int clampMargin(int margin) { return std::clamp(margin, 0, kMaxFrameMargin); }

// Zeroes every pixel of the surface outside `keep`.
void clearOutside(gfx::Surface& s, gfx::IRect keep) {
  const size_t rowBytes = size_t(s.width()) * 4;
  for (int y = 0; y < s.height(); ++y) {
    uint32_t* row = s.row(y);
    if (keep.empty() || y < keep.y || y >= keep.bottom()) {
      std::memset(row, 0, rowBytes);
      continue;
    }
    std::memset(row, 0, size_t(keep.x) * 4);
    std::memset(row + keep.right(), 0, size_t(s.width() - keep.right()) * 4);
  }
}

// `area` without `hole`: up to four rectangles (some may be empty).
std::vector<gfx::IRect> outside(gfx::IRect area, gfx::IRect hole) {
  const gfx::IRect h = hole.intersect(area);
  if (h.empty()) return {area};
  return {{area.x, area.y, area.w, h.y - area.y},
          {area.x, h.bottom(), area.w, area.bottom() - h.bottom()},
          {area.x, h.y, h.x - area.x, h.h},
          {h.right(), h.y, area.right() - h.right(), h.h}};
}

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
                                          const gfx::ImageRef& frame, int margin, gfx::Color marginColor) {
  if (!image || !frame || frame->width() <= 0 || frame->height() <= 0) return nullptr;
  margin = clampMargin(margin);
  int ow = 0, oh = 0;
  if (!frameCompositionSize(pictureW, pictureH, *frame, margin, &ow, &oh)) return nullptr;
  const gfx::IRect opening = frameOpening(*frame);
  const int bl = opening.x, bt = opening.y;

  auto buffer = gfx::PixelBuffer::allocate(ow, oh, false);
  if (!buffer) throw std::bad_alloc();
  gfx::Surface out(std::move(*buffer));
  // Every pixel is written once before the frame goes on: transparent outside the margin, the margin
  // colour around the picture and the picture itself. For pictures of many megapixels, zeroing the
  // canvas and filling under an opaque picture would cost as much as the rest together.
  // The margin reaches one pixel under the frame's inner edge, so a soft edge shows margin, not a gap.
  const gfx::IRect marginArea =
      gfx::IRect{bl - 1, bt - 1, pictureW + 2 * margin + 2, pictureH + 2 * margin + 2}.intersect(out.bounds());
  const gfx::IRect picture = gfx::IRect{bl + margin, bt + margin, image->width(), image->height()}.intersect(
      out.bounds());
  clearOutside(out, marginArea);
  const bool opaque = !image->hasTransparency();
  gfx::Canvas canvas(out);
  gfx::Paint fill;
  fill.color = marginColor;
  fill.blend = gfx::Blend::Src;
  for (const gfx::IRect& r : opaque ? outside(marginArea, picture) : std::vector<gfx::IRect>{marginArea})
    if (!r.empty()) canvas.drawRect(gfx::Rect::xywh(float(r.x), float(r.y), float(r.w), float(r.h)), fill);
  gfx::Paint copy;
  copy.blend = gfx::Blend::Src;
  canvas.drawImage(image, float(bl + margin), float(bt + margin), {}, opaque ? &copy : nullptr);
  canvas.drawImageNine(frame, opening, gfx::Rect::xywh(0, 0, float(ow), float(oh)), gfx::Sampling::linear());
  gfx::ImageRef framed = out.takeImage();
  if (!framed) throw std::bad_alloc();
  return framed;
}

gfx::ImageRef applyNinePatchFrame(const gfx::ImageRef& image, const gfx::ImageRef& frame, int margin,
                                  gfx::Color marginColor) {
  if (!image) return image;
  gfx::ImageRef framed = applyNinePatchFrameOnCanvas(image, image->width(), image->height(), frame, margin,
                                                     marginColor);
  return framed ? framed : image;
}

FramedPictures frameResultAndSource(const gfx::ImageRef& result, const gfx::ImageRef& source,
                                    const gfx::ImageRef& frame, int margin, gfx::Color marginColor) {
  if (!result || !source || !frame || !frameHasOpening(*frame)) return {};
  FramedPictures out;
  out.result = applyNinePatchFrameOnCanvas(result, result->width(), result->height(), frame, margin, marginColor);
  if (!out.result) return {};
  out.source = applyNinePatchFrameOnCanvas(source, result->width(), result->height(), frame, margin, marginColor);
  if (!out.source) return {};
  return out;
}

}  // namespace engine
