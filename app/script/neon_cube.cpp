#include "app/script/neon_cube.h"

#include <QColor>
#include <QImage>
#include <QLineF>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/controls/panel_controls.h"

namespace app {
namespace {

constexpr std::array<QRgb, 3> kPalette = {0xFF00CFFF, 0xFF00FF88, 0xFFFF8C00};
constexpr float kCameraZ = -5;
constexpr float kEdgeThickness = 0.112f;
// The halo is drawn at 1/kHaloScale of the size and reaches about that far beyond an edge.
constexpr int kHaloScale = 4;
// Parallel hairlines this far apart make up an edge's width.
constexpr float kStrandSpacing = 0.75f;

struct Vec3 {
  float x, y, z;
};

float ease(float phase) { return 0.5f - 0.5f * std::cos(2 * std::numbers::pi_v<float> * phase); }

void step(float& phase, float by) {
  phase += by;
  if (phase >= 1) phase -= 1;
}

QPen hairline(const QColor& color) {
  QPen pen(color, 1);
  pen.setCosmetic(true);
  return pen;
}

int channelBlend(int from, int to, float t) { return int(std::lround(float(from) + float(to - from) * t)); }

}  // namespace

void NeonCubeMotion::advance() {
  step(rotY, 0.005f);
  step(rotX, 0.002f);
  step(posX, 0.003f);
  step(posY, 0.001875f);
  step(posZ, 0.0015f);
  step(color, 0.0075f);
}

QRgb neonCubeColor(float colorPhase) {
  const int k = std::clamp(int(colorPhase * 3), 0, 2);
  const float t = colorPhase * 3 - float(k);
  const QRgb a = kPalette[size_t(k)], b = kPalette[size_t((k + 1) % 3)];
  return qRgb(channelBlend(qRed(a), qRed(b), t), channelBlend(qGreen(a), qGreen(b), t),
              channelBlend(qBlue(a), qBlue(b), t));
}

float neonDepthFactor(float z) { return 1 - 0.85f * std::clamp((z - 1) / 5, 0.f, 1.f); }

QRectF NeonCubeFrame::bounds() const {
  QRectF box;
  for (const NeonEdge& e : edges) box |= QRectF(e.from, e.to).normalized();
  const qreal margin = 2 * kHaloScale + 2;
  return box.adjusted(-margin, -margin, margin, margin);
}

NeonCubeFrame neonCubeFrame(const NeonCubeMotion& motion, QSizeF view) {
  constexpr float kDegrees = std::numbers::pi_v<float> / 180;
  const float ay = motion.rotY * 360 * kDegrees, ax = (motion.rotX * 360 + 20) * kDegrees;
  const Vec3 position{ease(motion.posX) * 17 - 7.5f, ease(motion.posY) * 18 - 7.5f, ease(motion.posZ) * 4.5f + 2};
  // The drift's middle is put in the middle of the view, and the focal length chosen so that the cube
  // stays whole in sight at the drift's nearest corners.
  const Vec3 driftMiddle{1, 1.5f, 0};
  const float focal = 0.46f * float(std::min(view.width(), view.height())) / 2;
  const QPointF centre(view.width() / 2, view.height() / 2);

  const auto place = [&](Vec3 v) {
    const float y1 = v.y * std::cos(ax) - v.z * std::sin(ax), z1 = v.y * std::sin(ax) + v.z * std::cos(ax);
    const float x2 = v.x * std::cos(ay) + z1 * std::sin(ay), z2 = -v.x * std::sin(ay) + z1 * std::cos(ay);
    return Vec3{x2 + position.x, y1 + position.y, z2 + position.z};
  };
  const auto project = [&](Vec3 w) {
    const float depth = std::max(w.z - kCameraZ, 0.5f);
    return centre + QPointF((w.x - driftMiddle.x) * focal / depth, (w.y - driftMiddle.y) * focal / depth);
  };

  NeonCubeFrame frame;
  frame.glow = neonCubeColor(motion.color);
  const QColor glow = QColor::fromRgb(frame.glow);
  size_t n = 0;
  // Four edges along each axis, at the corners of the cube of side 2 around the origin.
  for (int axis = 0; axis < 3; ++axis) {
    for (const float u : {-1.f, 1.f}) {
      for (const float v : {-1.f, 1.f}) {
        Vec3 a{}, b{};
        if (axis == 0) a = {-1, u, v}, b = {1, u, v};
        if (axis == 1) a = {u, -1, v}, b = {u, 1, v};
        if (axis == 2) a = {u, v, -1}, b = {u, v, 1};
        const Vec3 wa = place(a), wb = place(b);
        const float z = (wa.z + wb.z) / 2, f = neonDepthFactor(z);
        NeonEdge& e = frame.edges[n++];
        e.from = project(wa);
        e.to = project(wb);
        e.depth = z;
        e.width = std::max(1.5f, kEdgeThickness * focal / (z - kCameraZ));
        e.color = qRgb(int(std::lround(glow.red() * f)), int(std::lround(glow.green() * f)),
                       int(std::lround(glow.blue() * f)));
      }
    }
  }
  std::sort(frame.edges.begin(), frame.edges.end(),
            [](const NeonEdge& a, const NeonEdge& b) { return a.depth > b.depth; });
  return frame;
}

void drawNeonCube(QPainter& painter, const NeonCubeFrame& frame) {
  // Wide antialiased strokes cost Qt's rasterizer tens of microseconds each; hairlines cost about one.
  // So the halo is the edges drawn as hairlines at a quarter of the size and stretched back with smooth
  // filtering, which spreads them into a soft glow, and each edge's core is a few parallel hairlines.
  const QRectF bounds = frame.bounds();
  QImage halo(int(std::ceil(bounds.width() / kHaloScale)) + 2, int(std::ceil(bounds.height() / kHaloScale)) + 2,
              QImage::Format_ARGB32_Premultiplied);
  halo.fill(Qt::transparent);
  {
    QPainter small(&halo);
    small.setRenderHint(QPainter::Antialiasing);
    small.scale(1.0 / kHaloScale, 1.0 / kHaloScale);
    small.translate(-bounds.topLeft() + QPointF(kHaloScale, kHaloScale));
    QColor glow = QColor::fromRgb(frame.glow);
    glow.setAlphaF(0.6f);
    small.setPen(hairline(glow));
    for (const NeonEdge& e : frame.edges) small.drawLine(e.from, e.to);
  }
  painter.save();
  // Nothing beyond the bounds, which are what the next tick repaints: no trails.
  painter.setClipRect(bounds, Qt::IntersectClip);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF(bounds.topLeft() - QPointF(kHaloScale, kHaloScale),
                           QSizeF(halo.width() * kHaloScale, halo.height() * kHaloScale)),
                    halo);
  painter.setRenderHint(QPainter::Antialiasing);
  for (const NeonEdge& e : frame.edges) {
    const QLineF line(e.from, e.to);
    if (line.length() <= 0) continue;
    const QPointF across = QPointF(-line.dy(), line.dx()) / line.length();
    const int strands = std::max(1, int(std::lround(e.width / kStrandSpacing)));
    painter.setPen(hairline(QColor::fromRgb(e.color)));
    for (int k = 0; k < strands; ++k) {
      const QPointF shift = across * ((k - (strands - 1) / 2.0) * kStrandSpacing);
      painter.drawLine(line.translated(shift));
    }
  }
  painter.restore();
}

CubeSpeedCheck::Verdict CubeSpeedCheck::tick(double nowMs) {
  if (verdict_ != Verdict::Measuring) return verdict_;
  if (lastMs_) {
    if (count_ >= kWarmUpTicks) sumMs_ += nowMs - *lastMs_;
    if (++count_ == kWarmUpTicks + kMeasuredTicks)
      verdict_ = sumMs_ / kMeasuredTicks > kSlowMeanMs ? Verdict::TooSlow : Verdict::Fast;
  }
  lastMs_ = nowMs;
  return verdict_;
}

void CubeSpeedCheck::restart() {
  if (verdict_ != Verdict::Measuring) return;
  lastMs_.reset();
  count_ = 0;
  sumMs_ = 0;
}

NeonCube::NeonCube(QWidget* parent) : QWidget(parent) {
  setObjectName("neonCube");
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  // Only the edges are painted: whatever lies under the cube (the script text) shows through, even when
  // the host's style sheet gives its widgets a background.
  setStyleSheet("background: transparent;");
  resize(kSize);
  hide();
  timer_.setInterval(kTickMs);
  QObject::connect(&timer_, &QTimer::timeout, this,
                   [this] { runGuarded("NeonCube::NeonCube/tick", [this] { tick(); }); });
  clock_.start();
}

void NeonCube::start() {
  if (tooSlow()) return;
  started_ = true;
  speed_.restart();
  show();
  if (isVisible()) timer_.start();
}

void NeonCube::stop() {
  started_ = false;
  timer_.stop();
  hide();
}

void NeonCube::tick() {
  if (speed_.tick(double(clock_.elapsed())) == CubeSpeedCheck::Verdict::TooSlow) {
    stop();
    return;
  }
  motion_.advance();
  const QRect now = neonCubeFrame(motion_, size()).bounds().toAlignedRect();
  update(now | painted_);
}

void NeonCube::paintEvent(QPaintEvent*) {
  runGuarded("NeonCube::paintEvent", [this] {
    QPainter painter(this);
    const NeonCubeFrame frame = neonCubeFrame(motion_, size());
    drawNeonCube(painter, frame);
    painted_ = frame.bounds().toAlignedRect();
  });
}

void NeonCube::showEvent(QShowEvent*) {
  runGuarded("NeonCube::showEvent", [this] {
    if (started_ && !tooSlow()) timer_.start();
  });
}

void NeonCube::hideEvent(QHideEvent*) {
  // A hidden window (the editor closed or minimised) must not keep the timer busy; the speed check
  // starts over with the next showing, as pauses are no slow ticks.
  runGuarded("NeonCube::hideEvent", [this] {
    timer_.stop();
    speed_.restart();
  });
}

}  // namespace app
