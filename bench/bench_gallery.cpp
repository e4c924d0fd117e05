// The gallery strip with 100 states of the 12-megapixel photo, offscreen: a full repaint of the strip
// (goal: under 16 ms), the memory the 100 entries hold with the history (goal: under 400 MB), one
// thumbnail added on a save, and the lens redraw per mouse move (goal: under 8 ms).
// Run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/document/document_host.h"
#include "app/gallery/gallery_magnifier.h"
#include "app/gallery/gallery_panel.h"
#include "app/view/workspace_view.h"
#include "bench_photo.h"
#include "effects/painting/watercolor.h"
#include "engine/session.h"
#include "gfx/surface.h"

namespace {

constexpr int kEntries = 100;
constexpr int kWindowW = 1920, kWindowH = 1080;

class BenchHost : public app::DocumentHost {
public:
  engine::Session& session() override { return session_; }
  app::PreviewViewport& previewViewport() override { return viewport_; }
  app::SliderTable& params() override { return params_; }
  const engine::EffectDescriptor* selectedEffect() const override { return &effects::kWatercolorEffect; }
  void setSelectedEffect(const engine::EffectDescriptor*) override {}
  QString sourceFileName() const override { return "/photos/lake.jpg"; }
  void setSourceFileName(const QString&) override {}
  QWidget* dialogParent() override { return nullptr; }
  void showMessage(const QString&) override {}
  void documentReplaced() override {}
  void requestPreview() override {}

private:
  engine::RunObserver observer_;
  engine::Session session_{observer_};
  app::PreviewViewport viewport_;
  app::SliderTable params_;
};

void settle() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

uint64_t residentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return uint64_t(resident) * uint64_t(sysconf(_SC_PAGESIZE));
}

// The photo with one 256 x 256 block inverted, placed by `n`: a distinct picture for each save.
gfx::ImageRef variant(int n) {
  const gfx::Image& src = *bench::photo();
  auto buf = src.buffer().clone();
  if (!buf) std::abort();
  const int x0 = (n * 397) % (buf->width() - 256), y0 = (n * 211) % (buf->height() - 256);
  for (int y = y0; y < y0 + 256; ++y) {
    uint32_t* row = buf->row(y);
    for (int x = x0; x < x0 + 256; ++x) row[x] = (row[x] & 0xFF000000u) | (~row[x] & 0x00FFFFFFu);
  }
  return gfx::Image::adopt(std::move(*buf), src.isOpaque());
}

// A window with the workspace and the open strip, fed 100 saved states the way the program feeds it:
// the photo opened, then 99 effect results. Built once per process; the saves take a while.
struct GalleryWindow {
  BenchHost host;
  QWidget window;
  app::WorkspaceView* workspace = nullptr;
  app::GalleryPanel* panel = nullptr;
  uint64_t rssGrowth = 0;

  GalleryWindow() {
    bench::photo();  // decoded before the baseline: the entries are measured, not the photo
    window.resize(kWindowW, kWindowH);
    workspace = new app::WorkspaceView(host.session(), &window);
    workspace->resize(kWindowW, kWindowH);
    panel = new app::GalleryPanel(host, *workspace, workspace);
    window.show();
    panel->toggle();
    settle();
    engine::ImageHistory& history = host.session().document.history;
    history.onImageSaved = [this](gfx::ImageRef d, gfx::ImageRef s, bool sc) { panel->historyImageSaved(d, s, sc); };

    const uint64_t before = residentBytes();
    history.save(bench::photo(), bench::photo());
    for (int n = 1; n < kEntries; ++n) history.save(variant(n), bench::photo());
    settle();
    rssGrowth = residentBytes() - before;
    if (panel->thumbnailCount() != kEntries || history.count() != kEntries) {
      std::fprintf(stderr, "expected %d entries, got %d thumbnails and %d history entries\n", kEntries,
                   panel->thumbnailCount(), history.count());
      std::exit(1);
    }
  }
};

std::unique_ptr<GalleryWindow>& galleryWindowSlot() {
  static std::unique_ptr<GalleryWindow> w;
  return w;
}

GalleryWindow& galleryWindow() {
  auto& w = galleryWindowSlot();
  if (!w) w = std::make_unique<GalleryWindow>();
  return *w;
}

// The whole strip rendered into an image: at its open size in the window (range 0), or widened until
// all 100 thumbnails show (range 1).
void BM_GalleryRepaint(benchmark::State& state) {
  GalleryWindow& g = galleryWindow();
  const bool all = state.range(0) == 1;
  const QSize open = g.panel->size();
  if (all) {
    g.panel->resize(104 + kEntries * 106 + 20, app::GalleryPanel::kOpenHeight);
    settle();
  }
  QImage target(g.panel->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    target.fill(Qt::transparent);
    QPainter p(&target);
    g.panel->render(&p);
    p.end();
    benchmark::DoNotOptimize(target.constBits());
  }
  state.counters["width"] = g.panel->width();
  if (all) {
    g.panel->resize(open);
    settle();
  }
}
BENCHMARK(BM_GalleryRepaint)->ArgName("all100")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same strip repainted in place, through the window's backing store (the workspace under the
// translucent strip is drawn too).
void BM_GalleryRepaintInWindow(benchmark::State& state) {
  GalleryWindow& g = galleryWindow();
  for (auto _ : state) g.panel->repaint();
}
BENCHMARK(BM_GalleryRepaintInWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

// What 100 entries hold. The loop only satisfies the library; the figures are the counters.
void BM_GalleryMemory100(benchmark::State& state) {
  GalleryWindow& g = galleryWindow();
  for (auto _ : state) benchmark::DoNotOptimize(g.panel->gallery().memoryBytes());
  constexpr double kMegabyte = 1024.0 * 1024.0;
  state.counters["historyMB"] = double(g.host.session().document.history.memoryUsedBytes()) / kMegabyte;
  state.counters["galleryMB"] = double(g.panel->gallery().memoryBytes()) / kMegabyte;
  state.counters["rssGrowthMB"] = double(g.rssGrowth) / kMegabyte;
}
BENCHMARK(BM_GalleryMemory100)->Iterations(1);

// One effect result arriving on the gallery after its save: the thumbnail render of the 12-MP picture
// and its widget. The history already holds the bytes, so nothing is encoded here.
void BM_HistoryImageSaved12MP(benchmark::State& state) {
  BenchHost host;
  QWidget window;
  window.resize(kWindowW, kWindowH);
  auto* workspace = new app::WorkspaceView(host.session(), &window);
  workspace->resize(kWindowW, kWindowH);
  auto* panel = new app::GalleryPanel(host, *workspace, workspace);
  panel->toggle();
  const gfx::ImageRef result = variant(1);
  host.session().document.history.save(result, bench::photo());  // no handler yet: the gallery stays empty
  for (auto _ : state) panel->historyImageSaved(result, bench::photo(), false);
  state.counters["thumbnails"] = panel->thumbnailCount();
}
BENCHMARK(BM_HistoryImageSaved12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

// The lens drawn for the 12-MP picture at one spot (range: 0 centre, 1 top-left corner, 2 right edge,
// 3 off-centre), the drift time moving as it does between mouse moves.
void BM_LensRender(benchmark::State& state) {
  static const gfx::Point kSpots[] = {{0.5f, 0.5f}, {0, 0}, {1, 0.5f}, {0.27f, 0.71f}};
  GalleryWindow& g = galleryWindow();
  const gfx::ImageRef picture = g.panel->gallery().picture(0);
  if (!picture) std::abort();
  auto target = gfx::Surface::make(440, 440);
  double seconds = 0;
  for (auto _ : state) {
    app::GalleryMagnifier::render(*target, picture, kSpots[state.range(0)], seconds += 0.016);
    benchmark::DoNotOptimize(target->data());
  }
}
BENCHMARK(BM_LensRender)->ArgName("spot")->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// One mouse move over a thumbnail with the lens shown: the new spot and the lens widget repainted
// (its drawing, the drop shadow and what lies beneath).
void BM_LensMouseMove(benchmark::State& state) {
  GalleryWindow& g = galleryWindow();
  app::GalleryMagnifier& lens = g.panel->magnifier();
  const QWidget* thumb = g.panel->thumbnail(0);
  const QRect onScreen(thumb->mapToGlobal(QPoint(0, 0)), thumb->size());
  lens.showFor(g.panel->gallery().picture(0), onScreen, onScreen.center());
  settle();
  int step = 0;
  for (auto _ : state) {
    step = (step + 1) % 100;
    lens.aimAt(float(step) / 100, float(100 - step) / 100);
    lens.repaint();
  }
  lens.hideLens();
  settle();
}
BENCHMARK(BM_LensMouseMove)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole picture of an entry: decoded on the first call for an entry (two entries alternate, so
// every call decodes), then kept (the same entry again).
void BM_GalleryPicture(benchmark::State& state) {
  GalleryWindow& g = galleryWindow();
  const bool sameEntry = state.range(0) == 1;
  const app::Gallery& gallery = g.panel->gallery();
  gallery.picture(0);
  int i = 0;
  for (auto _ : state) {
    if (!sameEntry) i ^= 1;
    benchmark::DoNotOptimize(gallery.picture(i).get());
  }
}
BENCHMARK(BM_GalleryPicture)->ArgName("cached")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  galleryWindowSlot().reset();  // widgets go before the application
  return 0;
}
