// The script editor's decoration: the twelve glowing edges of a cube that drifts and turns while the
// editor is idle. Drawn in 2D through a perspective projection of our own; it takes no input. A machine
// that cannot keep its 30 ms pace hides it for good.
#pragma once
#include <QElapsedTimer>
#include <QPointF>
#include <QRect>
#include <QRgb>
#include <QSizeF>
#include <QTimer>
#include <QWidget>
#include <array>
#include <optional>

class QPainter;

namespace app {

// Where the animation stands: six phases, each in 0..1, advanced once per tick.
struct NeonCubeMotion {
  float rotY = 0, rotX = 0;            // turns about the vertical and horizontal axis
  float posX = 0, posY = 0, posZ = 0;  // the drift, eased back and forth
  float color = 0;                     // through the three palette colours
  void advance();
};

// The edge colour for a colour phase: the palette's colours blended in turn.
QRgb neonCubeColor(float colorPhase);
// How much an edge at depth z still glows: 1 near the camera down to 0.15 far away.
float neonDepthFactor(float z);

// One edge as drawn: its projected end points, its dimmed colour, its depth and stroke width.
struct NeonEdge {
  QPointF from, to;
  QRgb color = 0;
  float depth = 0;
  float width = 1;
};
struct NeonCubeFrame {
  std::array<NeonEdge, 12> edges;  // farthest first
  QRgb glow = 0;                   // the undimmed colour of the halo
  QRectF bounds() const;           // what the frame paints, halo included
};
NeonCubeFrame neonCubeFrame(const NeonCubeMotion& motion, QSizeF view);
void drawNeonCube(QPainter& painter, const NeonCubeFrame& frame);

// Whether the machine keeps up: after 30 warm-up ticks, the mean of the next 60 tick intervals must not
// exceed 60 ms. Times are in milliseconds from any fixed origin.
class CubeSpeedCheck {
public:
  enum class Verdict { Measuring, Fast, TooSlow };
  Verdict tick(double nowMs);
  // Starts the measurement over (an unfinished one only: a verdict once reached stands).
  void restart();
  Verdict verdict() const { return verdict_; }

private:
  static constexpr int kWarmUpTicks = 30;
  static constexpr int kMeasuredTicks = 60;
  static constexpr double kSlowMeanMs = 60;
  Verdict verdict_ = Verdict::Measuring;
  std::optional<double> lastMs_;
  int count_ = 0;
  double sumMs_ = 0;
};

class NeonCube : public QWidget {
public:
  static constexpr int kTickMs = 30;
  static constexpr QSize kSize{572, 571};

  explicit NeonCube(QWidget* parent = nullptr);

  // Shows the cube and turns it, unless the machine was found too slow; stop() hides it.
  void start();
  void stop();
  bool turning() const { return timer_.isActive(); }
  bool tooSlow() const { return speed_.verdict() == CubeSpeedCheck::Verdict::TooSlow; }
  const NeonCubeMotion& motion() const { return motion_; }

protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

private:
  void tick();
  QTimer timer_;
  QElapsedTimer clock_;
  CubeSpeedCheck speed_;
  NeonCubeMotion motion_;
  QRect painted_;  // last frame's area, repainted with the next one
  bool started_ = false;
};

}  // namespace app
