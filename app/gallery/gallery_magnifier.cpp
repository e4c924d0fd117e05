#include "app/gallery/gallery_magnifier.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "app/controls/panel_controls.h"
#include "app/view/workspace_modes.h"
#include "gfx/canvas.h"
#include "gfx/filters.h"
#include "gfx/path.h"
#include "rtl/tick.h"

namespace app {

namespace {

constexpr float kRadius = modes::kLensSize / 2.0f;
// Room around the lens for its shadow, which is drawn with it instead of by a widget effect that would
// blur the whole widget again on every mouse move.
constexpr int kShadowMargin = 12;

// The lens's soft shadow: a dark disc 4 pixels down and right, blurred. The same for every lens: made once.
const QImage& lensShadow() {
  static const QImage kShadow = [] {
    const int side = modes::kLensSize + 2 * kShadowMargin;
    auto s = gfx::Surface::make(side, side);
    if (!s) return QImage();
    {
      gfx::Canvas c(*s);
      c.clear(0);
      gfx::Paint fill;
      fill.antiAlias = true;
      fill.color = 0xCC111827;  // 80 % of the window's darkest fill
      const float d = 4 * float(M_SQRT1_2);
      c.drawCircle({side / 2.0f + d, side / 2.0f + d}, kRadius, fill);
    }
    const gfx::ImageRef blurred = gfx::blur(*s->snapshot(), 4, 4, gfx::Tile::Decal);
    return blurred ? imageView(blurred).copy() : QImage();
  }();
  return kShadow;
}

// One full-canvas fill with a radial gradient (the clip decides what shows).
void shade(gfx::Canvas& c, gfx::Point centre, float radius, std::vector<gfx::Color> colors, std::vector<float> stops,
           gfx::Blend blend) {
  gfx::Paint p;
  p.antiAlias = true;
  p.blend = blend;
  p.shader = gfx::Shader::radial(centre, radius, std::move(colors), std::move(stops));
  c.drawPaint(p);
}

// The crop around the spot, bulged: every output pixel shows the input pixel the lens map names.
gfx::ImageRef bulgedCrop(const gfx::ImageRef& picture, gfx::Point spot, int w, int h) {
  auto crop = gfx::Surface::make(w, h);
  if (!crop) return nullptr;
  const gfx::Point o = modes::lensCropOrigin(spot, picture->width(), picture->height(), float(w), float(h));
  {
    gfx::Canvas c(*crop);
    c.drawImageRect(picture, gfx::Rect::xywh(o.x, o.y, float(w), float(h)), gfx::Rect::xywh(0, 0, float(w), float(h)),
                    gfx::Sampling::mitchell());
  }
  const gfx::ImageRef in = crop->snapshot();
  auto out = gfx::PixelBuffer::allocate(w, h, false);
  if (!in || !out) return nullptr;
  // The map depends on the size only, which never changes: made once.
  static const std::vector<uint32_t> kLensMap = modes::lensDistortionMap(modes::kLensSize, modes::kLensSize);
  const std::vector<uint32_t> own = (w == modes::kLensSize && h == modes::kLensSize) ? std::vector<uint32_t>{}
                                                                                     : modes::lensDistortionMap(w, h);
  const std::vector<uint32_t>& m = own.empty() ? kLensMap : own;
  for (int y = 0; y < h; ++y) {
    uint32_t* row = out->row(y);
    for (int x = 0; x < w; ++x) {
      const uint32_t src = m[size_t(y) * size_t(w) + size_t(x)];
      row[x] = in->row(int(src / uint32_t(w)))[src % uint32_t(w)];
    }
  }
  return gfx::Image::adopt(std::move(*out));
}

}  // namespace

GalleryMagnifier::GalleryMagnifier(QWidget* window) : QWidget(window) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  resize(modes::kLensSize + 2 * kShadowMargin, modes::kLensSize + 2 * kShadowMargin);
  hide();
}

void GalleryMagnifier::showFor(const gfx::ImageRef& picture, QRect thumb, QPoint mouse) {
  picture_ = picture;
  if (!picture_) return hideLens();
  // The screen that holds the thumbnail decides where the lens fits.
  const QScreen* s = QGuiApplication::screenAt(thumb.center());
  if (!s) s = screen();
  const QRect sg = s ? s->geometry() : QRect(0, 0, 1 << 20, 1 << 20);
  const gfx::Point p = modes::lensPosition(
      gfx::Rect::xywh(float(thumb.x()), float(thumb.y()), float(thumb.width()), float(thumb.height())),
      {float(mouse.x()), float(mouse.y())},
      gfx::Rect::xywh(float(sg.x()), float(sg.y()), float(sg.width()), float(sg.height())));
  move(parentWidget()->mapFromGlobal(QPoint(int(std::lround(p.x)), int(std::lround(p.y)))) -
       QPoint(kShadowMargin, kShadowMargin));
  spot_ = {0.5f, 0.5f};
  show();
  raise();
  update();
}

void GalleryMagnifier::aimAt(float fx, float fy) {
  spot_ = {std::clamp(fx, 0.0f, 1.0f), std::clamp(fy, 0.0f, 1.0f)};
  update();
}

void GalleryMagnifier::hideLens() {
  hide();
  picture_ = nullptr;
}

void GalleryMagnifier::render(gfx::Surface& target, const gfx::ImageRef& picture, gfx::Point spot, double seconds) {
  gfx::Canvas c(target);
  c.clear(0);
  const float w = float(target.width()), h = float(target.height());
  const gfx::Point centre{w / 2, h / 2};
  const float radius = kRadius;
  gfx::Path circle;
  circle.addCircle(centre, radius);
  c.save();
  c.clipPath(circle, true);
  c.clear(palette::kDarkFill);
  if (picture && picture->width() > 0 && picture->height() > 0) {
    const gfx::Rect dest = gfx::Rect::xywh(0, 0, w, h);
    if (w > float(picture->width()) || h > float(picture->height())) {
      // Smaller than the lens: the whole picture, stretched, without glass.
      c.drawImageRect(picture, gfx::Rect::xywh(0, 0, float(picture->width()), float(picture->height())), dest,
                      gfx::Sampling::mitchell());
    } else if (const gfx::ImageRef bulged = bulgedCrop(picture, spot, target.width(), target.height())) {
      c.drawImage(bulged, 0, 0, gfx::Sampling::mitchell());
      // Frosted rim: a blurred copy of the lens kept towards the edge only.
      gfx::ImageFilter frost;
      frost.blur(8, 8, gfx::Tile::Decal);
      c.saveLayer(nullptr, &frost);
      const gfx::Point rim{centre.x + 0.18f * radius, centre.y + 0.18f * radius};
      shade(c, rim, 1.25f * radius, {0x00FFFFFF, 0x00FFFFFF, 0x44FFFFFF, 0x99FFFFFF}, {0, 0.65f, 0.85f, 1},
            gfx::Blend::DstIn);
      shade(c, rim, 1.25f * radius, {0x00FFFFFF, 0x00FFFFFF, 0x23FFFFFF, 0x3DFFFFFF}, {0, 0.65f, 0.85f, 1},
            gfx::Blend::SrcOver);
      c.restore();
      shade(c, {centre.x + 0.35f * radius, centre.y + 0.35f * radius}, 1.5f * radius, {0, 0, 0x1F000000, 0x80000000},
            {0, 0.78f, 0.93f, 1}, gfx::Blend::SrcOver);
      shade(c, centre, radius, {0, 0x0D000000, 0x26000000, 0x1A000000, 0}, {0, 0.35f, 0.65f, 0.85f, 1},
            gfx::Blend::SrcOver);
      // Highlights that drift slowly with time.
      const float dx = float(std::sin(1.2 * seconds) * radius * 0.025),
                  dy = float(std::cos(0.9 * seconds) * radius * 0.025);
      shade(c, {0.3f * w + dx, 0.28f * h + dy}, 0.65f * radius, {0x73FFFFFF, 0x26FFFFFF, 0x00FFFFFF}, {},
            gfx::Blend::Plus);
      shade(c, {0.72f * w - dx, 0.78f * h - dy}, 0.36f * radius, {0x66FFFFFF, 0x1AFFFFFF, 0x00FFFFFF}, {},
            gfx::Blend::Plus);
      shade(c, {-0.15f * w + dx, -0.15f * h + dy}, 1.9f * radius, {0x00FFFFFF, 0x00FFFFFF, 0x2DFFFFFF, 0x00FFFFFF},
            {0, 0.55f, 0.78f, 1}, gfx::Blend::Plus);
      gfx::Paint outline;
      outline.antiAlias = true;
      outline.stroke = true;
      outline.strokeWidth = 2;
      outline.color = 0x55000000;
      c.drawCircle(centre, radius, outline);
    }
  }
  c.restore();
}

void GalleryMagnifier::paintEvent(QPaintEvent*) {
  runGuarded("GalleryMagnifier::paintEvent", [&] {
    const int side = modes::kLensSize;
    if (!frame_) frame_ = gfx::Surface::make(side, side);
    if (!frame_) return;
    render(*frame_, picture_, spot_, rtl::tickCount() / 1000.0);
    QPainter p(this);
    p.drawImage(0, 0, lensShadow());
    p.drawImage(kShadowMargin, kShadowMargin, imageView(frame_->snapshot()));
  });
}

}  // namespace app
