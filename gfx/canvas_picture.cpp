// Picture draws: plain copies, pixman transforms, the two-pass cubic resampler for big scaled draws and
// hand sampling for stamps; colour filters that only tint are folded into the composite.
#include "canvas_state.h"

#include <new>

#include "resample_kernel.h"

namespace gfx {

using namespace detail;

namespace {

// Axis-aligned cubic draws at least this big use the two-pass resampler instead of pixman's 16-tap fetch.
constexpr int64_t kTwoPassPixels = 128 * 128;

bool fullyTransparent(const Image& img, IRect r) {
  for (int y = r.y; y < r.bottom(); ++y) {
    const uint32_t* row = img.row(y);
    for (int x = r.x; x < r.right(); ++x)
      if (row[x]) return false;
  }
  return true;
}

}  // namespace

void Canvas::drawImage(const ImageRef& img, float x, float y, Sampling s, const Paint* p) {
  if (!img) return;
  drawImageRect(img, Rect::xywh(0, 0, float(img->width()), float(img->height())),
                Rect::xywh(x, y, float(img->width()), float(img->height())), s, p);
}

void Canvas::drawImageRect(const ImageRef& img, Rect src, Rect dst, Sampling smp, const Paint* paint) {
  State& st = *st_;
  if (!img || img->width() <= 0 || src.empty() || dst.empty()) return;
  const Paint dflt;
  const Paint& p = paint ? *paint : dflt;
  const Matrix& ctm = st.top().m;
  if (!p.imageFilter.empty()) {
    const IRect b = roundOut(mapBounds(ctm, dst), 1);
    if (viaFilterLayer(st, p, &b, [&](const Paint& q) { drawImageRect(img, src, dst, smp, &q); })) return;
  }
  if (!finiteMatrix(ctm)) return;
  const float kx = dst.width() / src.width(), ky = dst.height() / src.height();
  const Matrix mtx = Matrix{kx, 0, 0, ky, dst.l - src.l * kx, dst.t - src.t * ky}.then(ctm);
  if (!finiteMatrix(mtx)) return;

  // Colour filter: SrcIn with a colour only needs the picture's alpha; other filters recolour the picture.
  const ColorFilter& cf = p.colorFilter;
  const bool alphaOnly = cf.kind == ColorFilter::BlendColor && cf.mode == Blend::SrcIn;
  // Modulate with a colour = the colour with the picture as a per-channel mask.
  const bool modulate = cf.kind == ColorFilter::BlendColor && cf.mode == Blend::Modulate;
  const bool copy = std::abs(mtx.a - 1) < 1e-6f && std::abs(mtx.d - 1) < 1e-6f && mtx.b == 0 && mtx.c == 0 &&
                    isWhole(mtx.tx) && isWhole(mtx.ty);
  // Rotated draws with nearest or linear sampling (stamps) are sampled by hand, only inside the spans:
  // the alpha channel alone for SrcIn colouring, all channels (tinted for Modulate) otherwise.
  const bool sampleByHand = !copy && smp.kind != Sampling::Cubic && (alphaOnly || !ctm.isAxisAligned()) &&
                            (alphaOnly || modulate || cf.kind == ColorFilter::None);

  // Coverage of the destination rectangle: a whole-pixel box, pixel-centre spans (no AA) or a cairo mask (AA).
  Coverage cov;
  if (ctm.isAxisAligned()) {
    const Rect d = mapBounds(ctm, dst);
    if (!p.antiAlias || (isWhole(d.l) && isWhole(d.t) && isWhole(d.r) && isWhole(d.b)))
      cov.area = centreBox(d.l, d.t, d.r, d.b).intersect(st.top().clip);
  }
  const bool boxOnly = !cov.area.empty();
  const InverseMap inv(mtx);
  bool haveSpans = false, aaSpans = false;
  if (!boxOnly) {
    Path rp;
    rp.addRect(dst);
    cov.area = st.pathArea(rp, ctm, nullptr);
    if (cov.area.empty()) return;
    if (!p.antiAlias) {
      centreSpans(inv, src, cov.area, st.spans);
      haveSpans = true;
      if (!(sampleByHand && (alphaOnly || !unbounded(p.blend)))) cov.a8 = st.scratchA8(st.cov, cov.area, &cov.stride);
      for (int y = 0; cov.a8 && y < cov.area.h; ++y) {
        uint8_t* r = cov.a8 + size_t(y) * cov.stride;
        const auto [x0, x1] = st.spans[size_t(y)];
        std::memset(r, 0, size_t(cov.area.w));
        if (x1 > x0) std::memset(r + x0, 255, size_t(x1 - x0));
      }
    } else {
      const Point quad[4] = {ctm.map({dst.l, dst.t}), ctm.map({dst.r, dst.t}), ctm.map({dst.r, dst.b}),
                             ctm.map({dst.l, dst.b})};
      const Rect qb = mapBounds(ctm, dst);
      const IRect& a = cov.area;
      if (qb.l >= a.x && qb.t >= a.y && qb.r <= a.right() && qb.b <= a.bottom()) {
        cov.a8 = st.scratchA8(st.cov, a, &cov.stride);
        polygonCoverage(quad, 4, a, cov.a8, cov.stride, st.acc, st.spans);
        aaSpans = true;
      } else {
        cov.a8 = st.rasterize(rp, ctm, nullptr, true, false, cov.area, st.cov, &cov.stride);
      }
    }
  }
  const IRect clipped = cov.area;
  if (clipped.empty()) return;

  ImageRef pic = img;
  if (cf.kind != ColorFilter::None && !alphaOnly && !modulate) {
    pic = applyColorFilter(*img, cf);
    if (!pic) throw std::bad_alloc();
  }

  const bool cubic = smp.kind == Sampling::Cubic && !copy;
  PixImage srcImg;
  std::optional<PixelBuffer> resampled;
  int sx = clipped.x, sy = clipped.y;
  if (cubic && mtx.b == 0 && mtx.c == 0 && mtx.a > 0 && mtx.d > 0 && int64_t(clipped.w) * clipped.h >= kTwoPassPixels) {
    // Big axis-aligned cubic draws: the two-pass resampler gives the same weights at a quarter of the cost.
    resampled = PixelBuffer::allocate(clipped.w, clipped.h, false);
    if (!resampled) throw std::bad_alloc();
    const double isx = 1.0 / mtx.a, isy = 1.0 / mtx.d;
    detail::resampleCubic(*pic, isx, -double(mtx.tx) * isx, isy, -double(mtx.ty) * isy, clipped.x, clipped.y, clipped.w,
                          clipped.h, resampled->data(), resampled->stridePixels(), smp.b, smp.c);
    srcImg = detail::wrapArgb(resampled->data(), clipped.w, clipped.h, resampled->rowBytes());
    sx = sy = 0;
  } else {
    srcImg = detail::wrapArgb(pic->data(), pic->width(), pic->height(), pic->rowBytes());
    pixman_image_set_repeat(srcImg.get(), PIXMAN_REPEAT_PAD);
    if (copy) {
      // No transform at all, so pixman takes its plain copy/blend fast paths.
      sx = clipped.x - int(std::nearbyint(mtx.tx));
      sy = clipped.y - int(std::nearbyint(mtx.ty));
      pixman_image_set_filter(srcImg.get(), PIXMAN_FILTER_NEAREST, nullptr, 0);
    } else {
      pixman_transform_t t;
      if (!pixmanInverse(mtx, &t)) return;
      if (smp.kind == Sampling::Nearest) {
        pixman_image_set_filter(srcImg.get(), PIXMAN_FILTER_NEAREST, nullptr, 0);
      } else if (smp.kind == Sampling::Linear) {
        pixman_image_set_filter(srcImg.get(), PIXMAN_FILTER_BILINEAR, nullptr, 0);
      } else {
        const auto params = detail::cubicFilterParams(smp.b, smp.c);
        pixman_image_set_filter(srcImg.get(), PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params.data(), int(params.size()));
      }
      pixman_image_set_transform(srcImg.get(), &t);
    }
  }

  if (alphaOnly) {
    // The picture's alpha (times coverage) becomes the mask of a solid colour.
    int stride = 0;
    uint8_t* am = st.scratchA8(st.cov2, clipped, &stride);
    if (sampleByHand) {  // alpha only
      sampleAlpha(*pic, inv, smp.kind == Sampling::Linear, clipped, haveSpans || aaSpans ? &st.spans : nullptr, am,
                  stride);
    } else {
      auto amImg = detail::wrapA8(am, clipped.w, clipped.h, stride);
      pixman_image_composite32(PIXMAN_OP_SRC, srcImg.get(), nullptr, amImg.get(), sx, sy, 0, 0, 0, 0, clipped.w,
                               clipped.h);
    }
    if (cov.a8 && !haveSpans)
      for (int y = 0; y < clipped.h; ++y) {
        uint8_t* r = am + size_t(y) * stride;
        const uint8_t* c = cov.a8 + size_t(y) * cov.stride;
        const int x0 = aaSpans ? st.spans[size_t(y)].first : 0, x1 = aaSpans ? st.spans[size_t(y)].second : clipped.w;
        // Outside the spans nothing is covered, though the sampled picture may be: a picture painted
        // up to its edges repeats them there.
        std::memset(r, 0, size_t(x0));
        std::memset(r + x1, 0, size_t(clipped.w - x1));
        for (int x = x0; x < x1; ++x) r[x] = mulDiv255(r[x], c[x]);
      }
    // For modes where alpha may scale the source, fold it into the colour: one pass less over the mask.
    uint32_t color = premultiply(cf.color);
    float alpha = p.alpha;
    if (!unbounded(p.blend) && alpha < 1) {
      const uint8_t a8 = alphaByte(alpha);
      if (a8 == 0) return;
      color = argb(mulDiv255(color >> 24, a8), mulDiv255((color >> 16) & 0xFF, a8), mulDiv255((color >> 8) & 0xFF, a8),
                   mulDiv255(color & 0xFF, a8));
      alpha = 1;
    }
    auto solid = detail::solidFill(color);
    st.composite(solid.get(), 0, 0, p.blend, alpha, Coverage{clipped, am, stride});
    return;
  }
  if (sampleByHand) {
    const size_t need = size_t(clipped.w) * size_t(clipped.h);
    if (st.tmp2.size() < need) st.tmp2.resize(need);
    const uint32_t tint = premultiply(cf.color);
    sampleArgb(*pic, inv, smp.kind == Sampling::Linear, clipped, haveSpans || aaSpans ? &st.spans : nullptr,
               st.tmp2.data(), size_t(clipped.w), modulate ? &tint : nullptr);
    auto sampled = detail::wrapArgb(st.tmp2.data(), clipped.w, clipped.h, size_t(clipped.w) * 4);
    // Outside the spans the samples are transparent: modes that leave the destination alone there need no mask.
    if (haveSpans && !unbounded(p.blend)) cov.a8 = nullptr;
    st.composite(sampled.get(), 0, 0, p.blend, p.alpha, cov);
  } else if (modulate) {
    const size_t need = size_t(clipped.w) * size_t(clipped.h);
    if (st.tmp2.size() < need) st.tmp2.resize(need);
    auto tinted = detail::wrapArgb(st.tmp2.data(), clipped.w, clipped.h, size_t(clipped.w) * 4);
    auto color = detail::solidFill(premultiply(cf.color));
    pixman_image_set_component_alpha(srcImg.get(), 1);
    pixman_image_composite32(PIXMAN_OP_SRC, color.get(), srcImg.get(), tinted.get(), 0, 0, sx, sy, 0, 0, clipped.w,
                             clipped.h);
    st.composite(tinted.get(), 0, 0, p.blend, p.alpha, cov);
  } else {
    st.composite(srcImg.get(), sx, sy, p.blend, p.alpha, cov);
  }
  if (cubic && !resampled) st.clampArea(clipped);
}

void Canvas::drawImageNine(const ImageRef& img, IRect c, Rect dst, Sampling s, const Paint* p) {
  if (!img || dst.empty()) return;
  const int imgW = img->width(), imgH = img->height();
  c = c.intersect(img->bounds());
  if (c.empty()) {
    drawImageRect(img, Rect::xywh(0, 0, float(imgW), float(imgH)), dst, s, p);
    return;
  }
  float left = float(c.x), right = float(imgW - c.right()), top = float(c.y), bottom = float(imgH - c.bottom());
  // Corners keep their size unless the destination is too small for them, then they shrink together.
  const float fx = left + right > dst.width() ? dst.width() / (left + right) : 1.0f;
  const float fy = top + bottom > dst.height() ? dst.height() / (top + bottom) : 1.0f;
  // Source-over of transparent pixels leaves the destination as it is, whatever the filters.
  const bool overLeavesAlone = !p || (p->blend == Blend::SrcOver && p->imageFilter.empty() &&
                                      p->colorFilter.kind == ColorFilter::None);
  const float sxs[4] = {0, float(c.x), float(c.right()), float(imgW)};
  const float sys[4] = {0, float(c.y), float(c.bottom()), float(imgH)};
  const float dxs[4] = {dst.l, dst.l + left * fx, dst.r - right * fx, dst.r};
  const float dys[4] = {dst.t, dst.t + top * fy, dst.b - bottom * fy, dst.b};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      const Rect sr{sxs[i], sys[j], sxs[i + 1], sys[j + 1]};
      const Rect dr{dxs[i], dys[j], dxs[i + 1], dys[j + 1]};
      if (sr.empty() || dr.empty()) continue;
      // Each patch samples only its own pixels: a stretched transparent centre must stay transparent
      // rather than smear the border's inner edge over what lies beneath it.
      const IRect patch{int(sxs[i]), int(sys[j]), int(sxs[i + 1] - sxs[i]), int(sys[j + 1] - sys[j])};
      // A frame's opening is usually empty and stretched over the whole picture: drawn over, it would
      // change nothing at the cost of a pass over every pixel.
      if (overLeavesAlone && fullyTransparent(*img, patch)) continue;
      const ImageRef part = patch == img->bounds() ? img : img->subset(patch);
      // A frame drawn without one of its patches is another picture than asked for.
      if (!part) throw std::bad_alloc();
      drawImageRect(part, Rect::xywh(0, 0, float(patch.w), float(patch.h)), dr, s, p);
    }
}

}  // namespace gfx
