// The script editor's idle cube: one tick's drawing. The animation may take at most 2 % of a core, so
// a 30 ms tick must cost under 0.6 ms: moving the cube, projecting it, clearing what the last frame
// painted and painting the new frame (the view's own background fill included).
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "app/script/neon_cube.h"

namespace {

void BM_NeonCubeTick(benchmark::State& state) {
  const QSize size = app::NeonCube::kSize;
  QImage view(size, QImage::Format_ARGB32_Premultiplied);
  view.fill(QColor(0x10, 0x16, 0x23));
  app::NeonCubeMotion motion;
  QRect painted;
  for (auto _ : state) {
    motion.advance();
    const app::NeonCubeFrame frame = app::neonCubeFrame(motion, QSizeF(size));
    const QRect dirty = frame.bounds().toAlignedRect() | painted;
    QPainter painter(&view);
    painter.setClipRect(dirty);
    painter.fillRect(dirty, QColor(0x10, 0x16, 0x23));
    app::drawNeonCube(painter, frame);
    painter.end();
    painted = frame.bounds().toAlignedRect();
    benchmark::DoNotOptimize(view.constBits());
  }
}
BENCHMARK(BM_NeonCubeTick)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
