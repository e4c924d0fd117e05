#include "app/chrome/splash_art.h"

#include <QConicalGradient>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "app/controls/qt_images.h"
#include "gfx/filters.h"

namespace app {

namespace {

constexpr double kPi = std::numbers::pi;
const QColor kAccent(0x61, 0xB9, 0xD2);
constexpr double kCurlOffset = 0.08;

// A small seeded generator: the pictures must not change from one start to the next.
class Lcg {
public:
  explicit Lcg(uint32_t seed) : s_(seed) {}
  double next() {
    s_ = s_ * 1664525u + 1013904223u;
    return double(s_ >> 8) / double(1u << 24);
  }
  double range(double a, double b) { return a + (b - a) * next(); }

private:
  uint32_t s_;
};

QImage blank(int w, int h, qreal dpr) {
  QImage img(int(std::ceil(w * dpr)), int(std::ceil(h * dpr)), QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  img.setDevicePixelRatio(dpr);
  return img;
}

// Gaussian blur through our own filter, so the shadows match the rest of the program.
QImage blurred(const QImage& img, float sigma) {
  const gfx::ImageRef src = fromQImage(img);
  if (!src) return img;
  QImage out = toOwnedQImage(gfx::blur(*src, sigma, sigma, gfx::Tile::Decal));
  if (out.isNull()) return img;
  out.setDevicePixelRatio(img.devicePixelRatio());
  return out;
}

// The swirl's outline: a spiral brush stroke, thick near its outer end and running to a point inside.
struct SwirlShape {
  QPainterPath outline;
  std::vector<QPointF> spine, normal;
  std::vector<double> width;
  QPointF centre;
};

SwirlShape swirlShape() {
  SwirlShape s;
  const int n = 320;
  const QPointF c(0, 0);
  // A comma of paint: a wide sweep that winds into a tight curl.
  const double a0 = kPi * 0.85, sweep = kPi * 2.15, r0 = 100, wMax = 44;
  for (int i = 0; i <= n; ++i) {
    const double t = double(i) / n;
    const double a = a0 + sweep * t;
    const double r = r0 * (0.12 + 0.88 * std::pow(1 - t, 0.85));
    s.spine.emplace_back(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
    // Quick blunt start, long taper into the curl.
    const double rise = std::min(1.0, t / 0.08);
    s.width.push_back(1.5 + wMax * std::sqrt(rise) * std::pow(1 - t, 1.25));
  }
  for (int i = 0; i <= n; ++i) {
    const QPointF d = s.spine[size_t(std::min(i + 1, n))] - s.spine[size_t(std::max(i - 1, 0))];
    const double len = std::hypot(d.x(), d.y());
    s.normal.emplace_back(-d.y() / len, d.x() / len);
  }
  s.outline.moveTo(s.spine[0] + s.normal[0] * s.width[0] / 2);
  for (int i = 1; i <= n; ++i) s.outline.lineTo(s.spine[size_t(i)] + s.normal[size_t(i)] * s.width[size_t(i)] / 2);
  for (int i = n; i >= 0; --i) s.outline.lineTo(s.spine[size_t(i)] - s.normal[size_t(i)] * s.width[size_t(i)] / 2);
  s.outline.closeSubpath();
  // A rounded head where the brush first touched.
  s.outline.addEllipse(s.spine[0], s.width[0] / 2, s.width[0] / 2);
  s.outline.setFillRule(Qt::WindingFill);
  s.centre = c;
  return s;
}

// Paints the swirl into a w x h box (its outline fitted with a margin for the shadow and glow).
void paintSwirl(QPainter& p, double w, double h, double margin) {
  SwirlShape s = swirlShape();
  // The curl sits right of the middle, so that the twin turned half way round curls left of it and the
  // two wind into each other.
  const QRectF b = s.outline.boundingRect();
  const QPointF at(w * (0.5 + kCurlOffset), h * 0.5);
  const double k = std::min(
      {(at.x() - margin) / (s.centre.x() - b.left()), (w - margin - at.x()) / (b.right() - s.centre.x()),
       (at.y() - margin) / (s.centre.y() - b.top()), (h - margin - at.y()) / (b.bottom() - s.centre.y())});
  QTransform t;
  t.translate(at.x(), at.y());
  t.scale(k, k);
  t.translate(-s.centre.x(), -s.centre.y());
  p.save();
  p.setTransform(t, true);
  // The colour runs along the stroke: cyan at the outer end, through blue into violet at the curl.
  QConicalGradient g(s.centre, -std::fmod(0.92 * 180 + 1.72 * 180, 360.0));
  g.setColorAt(0.0, QColor(0x9B, 0x7B, 0xE0));
  g.setColorAt(0.35, QColor(0x5B, 0x86, 0xE5));
  g.setColorAt(0.8, kAccent);
  g.setColorAt(1.0, QColor(0x8F, 0xDD, 0xEC));
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawPath(s.outline);
  // Bristle strands along the stroke, so it reads as paint rather than a vector shape.
  p.setClipPath(s.outline, Qt::IntersectClip);
  Lcg rnd(0x5EA1u);
  const size_t n = s.spine.size();
  for (int strand = 0; strand < 46; ++strand) {
    const double across = rnd.range(-0.48, 0.48);
    const double from = rnd.range(0, 0.35), to = rnd.range(0.55, 1.0);
    const bool light = rnd.next() < 0.55;
    QColor c = light ? QColor(255, 255, 255) : QColor(0x11, 0x18, 0x27);
    c.setAlphaF(float(light ? rnd.range(0.06, 0.2) : rnd.range(0.05, 0.16)));
    QPainterPath line;
    const double wobble = rnd.range(-0.05, 0.05);
    for (size_t i = size_t(from * double(n - 1)); i <= size_t(to * double(n - 1)); ++i) {
      const double u = double(i) / double(n - 1);
      const QPointF q = s.spine[i] + s.normal[i] * s.width[i] * (across + wobble * std::sin(u * 9));
      if (line.isEmpty()) line.moveTo(q);
      else line.lineTo(q);
    }
    p.setPen(QPen(c, rnd.range(0.6, 1.8) / k, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(line);
  }
  // A soft sheen across the thick part.
  QLinearGradient sheen(b.topLeft(), b.bottomRight());
  sheen.setColorAt(0, QColor(255, 255, 255, 70));
  sheen.setColorAt(0.45, QColor(255, 255, 255, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(sheen);
  p.drawPath(s.outline);
  p.restore();
}

}  // namespace

QImage splashSquarePicture(qreal dpr) {
  QImage img = blank(512, 512, dpr);
  const QRectF square(28, 20, 456, 456);
  const double radius = 64;
  {
    QImage shadow = blank(512, 512, dpr);
    QPainter p(&shadow);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 150));
    p.drawRoundedRect(square.translated(0, 10), radius, radius);
    p.end();
    shadow = blurred(shadow, float(10 * dpr));
    QPainter q(&img);
    q.drawImage(QPointF(0, 0), shadow);
  }
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient fill(square.topLeft(), square.bottomRight());
  fill.setColorAt(0, QColor(0x25, 0x33, 0x47));
  fill.setColorAt(0.55, QColor(0x16, 0x1F, 0x30));
  fill.setColorAt(1, QColor(0x11, 0x18, 0x27));
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(square, radius, radius);

  QPainterPath clip;
  clip.addRoundedRect(square, radius, radius);
  p.setClipPath(clip);
  // A faint canvas weave: the ground the swirls are painted on.
  Lcg rnd(0xC0A7u);
  for (double y = square.top(); y < square.bottom(); y += 3) {
    p.setPen(QPen(QColor(255, 255, 255, int(rnd.range(2, 7))), 1));
    p.drawLine(QPointF(square.left(), y + 0.5), QPointF(square.right(), y + 0.5));
  }
  for (double x = square.left(); x < square.right(); x += 3) {
    p.setPen(QPen(QColor(0, 0, 0, int(rnd.range(4, 12))), 1));
    p.drawLine(QPointF(x + 0.5, square.top()), QPointF(x + 0.5, square.bottom()));
  }
  // Light behind the swirls.
  QRadialGradient halo(QPointF(256, 178), 210);
  halo.setColorAt(0, QColor(0x61, 0xB9, 0xD2, 46));
  halo.setColorAt(1, QColor(0x61, 0xB9, 0xD2, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(halo);
  p.drawRect(square);
  p.setClipping(false);
  // A thin rim, lighter at the top, as if lit from above.
  QLinearGradient rim(square.topLeft(), square.bottomLeft());
  rim.setColorAt(0, QColor(0x61, 0xB9, 0xD2, 110));
  rim.setColorAt(1, QColor(0x31, 0x41, 0x58, 90));
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QBrush(rim), 1.2));
  p.drawRoundedRect(square.adjusted(0.6, 0.6, -0.6, -0.6), radius, radius);
  return img;
}

QImage swirlPicture(qreal dpr) {
  QImage img = blank(234, 213, dpr);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  paintSwirl(p, 234, 213, 10);
  return img;
}

QImage textLogoPicture() {
  QFont f("Inter");
  f.setPixelSize(160);
  f.setWeight(QFont::DemiBold);
  f.setLetterSpacing(QFont::PercentageSpacing, 97);
  QPainterPath head, tail;
  head.addText(0, 0, f, "Picta");
  tail.addText(head.boundingRect().right() + 4, 0, f, "verne");
  const QRectF b = head.boundingRect().united(tail.boundingRect()).adjusted(-6, -6, 6, 6);
  QImage img(int(std::ceil(b.width())), int(std::ceil(b.height())), QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(-b.topLeft());
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xF3, 0xF4, 0xF6));
  p.drawPath(head);
  QLinearGradient g(tail.boundingRect().topLeft(), tail.boundingRect().bottomRight());
  g.setColorAt(0, QColor(0x8F, 0xDD, 0xEC));
  g.setColorAt(1, kAccent);
  p.setBrush(g);
  p.drawPath(tail);
  return img;
}

QImage editionWordPicture(qreal dpr) {
  QImage img = blank(90, 26, dpr);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF capsule(1, 3, 88, 20);
  p.setPen(QPen(QColor(0x61, 0xB9, 0xD2, 150), 1));
  p.setBrush(QColor(0x61, 0xB9, 0xD2, 28));
  p.drawRoundedRect(capsule, 10, 10);
  QFont f("Inter");
  f.setPixelSize(10);
  f.setWeight(QFont::DemiBold);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 2.2);
  p.setFont(f);
  p.setPen(QColor(0xB8, 0xE6, 0xF0));
  // Letter spacing leaves a gap after the last letter too; shift by half of it to centre the word.
  p.drawText(capsule.translated(1.1, 0), Qt::AlignCenter, kEditionWord);
  return img;
}

QImage shadowOf(const QImage& picture, float sigma, const QColor& color) {
  QImage tinted(picture.size(), QImage::Format_ARGB32_Premultiplied);
  tinted.fill(Qt::transparent);
  {
    QPainter p(&tinted);
    p.drawImage(0, 0, picture);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(tinted.rect(), color);
  }
  tinted.setDevicePixelRatio(picture.devicePixelRatio());
  return blurred(tinted, float(sigma * picture.devicePixelRatio()));
}

QImage innerGlowOf(const QImage& picture, double softness, const QColor& color) {
  // The outside of the shape, blurred inwards and kept only where the shape is.
  QImage outside(picture.size(), QImage::Format_ARGB32_Premultiplied);
  outside.fill(color);
  {
    QPainter p(&outside);
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    p.drawImage(0, 0, picture);
  }
  outside.setDevicePixelRatio(picture.devicePixelRatio());
  const float sigma = float((0.3 + softness * 3.0) * picture.devicePixelRatio());
  QImage glow = blurred(outside, sigma);
  QPainter p(&glow);
  p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
  p.drawImage(0, 0, picture);
  return glow;
}

QPixmap logoBadge(int size, qreal dpr) {
  QImage img = blank(size, size, dpr);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF square(0.5, 0.5, size - 1, size - 1);
  QLinearGradient fill(square.topLeft(), square.bottomRight());
  fill.setColorAt(0, QColor(0x25, 0x33, 0x47));
  fill.setColorAt(1, QColor(0x11, 0x18, 0x27));
  p.setPen(QPen(QColor(0x61, 0xB9, 0xD2, 120), 1));
  p.setBrush(fill);
  p.drawRoundedRect(square, size * 0.22, size * 0.22);
  // Both swirls, the back one turned half way round, as on the splash.
  const QRectF box(size * 0.1, size * 0.12, size * 0.8, size * 0.8 * 213 / 234);
  for (int turn : {180, 0}) {
    p.save();
    p.translate(box.center());
    p.rotate(turn);
    p.translate(-box.width() / 2, -box.height() / 2);
    paintSwirl(p, box.width(), box.height(), 0);
    p.restore();
  }
  p.end();
  return QPixmap::fromImage(img);
}

}  // namespace app
