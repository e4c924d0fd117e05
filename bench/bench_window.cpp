// The main window, offscreen: start-up to a painted window, opening the 12-megapixel photo to the
// first painted view, a preview, and a whole batch. Run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include <unistd.h>

#include "app/document/document_commands.h"
#include "app/effects_panel/effect_list_panel.h"
#include "app/effects_panel/parameter_panel.h"
#include "app/effects_panel/preview_box.h"
#include "app/main_window.h"
#include "app/script/batch_processing.h"
#include "bench_photo.h"
#include "effects/drawing/pencil_sketch_1.h"
#include "effects/drawing/stippling.h"
#include "effects/effect_table.h"
#include "engine/effect_engine.h"
#include "rtl/main_thread.h"
#include "rtl/resource_bundle.h"
#include "rtl/threads.h"

namespace {

// Carries out everything pending: the window's own events and the calls workers handed over.
void settle() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  rtl::pumpMainThreadCalls();
}

void BM_StartupToPaintedWindow(benchmark::State& state) {
  for (auto _ : state) {
    auto w = std::make_unique<app::MainWindow>();
    w->resize(1920, 1080);
    w->show();
    w->repaint();  // the first paint, synchronously
    settle();
    benchmark::DoNotOptimize(w->isVisible());
    state.PauseTiming();
    w.reset();  // closing waits for running work on purpose: not part of start-up
    settle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartupToPaintedWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_OpenLargestPhotoToFirstPaint(benchmark::State& state) {
  app::MainWindow w;
  w.resize(1920, 1080);
  w.show();
  w.repaint();
  settle();
  for (auto _ : state) {
    w.commands().loadLargeImage(bench::kPhotoPath);
    w.repaint();
    benchmark::DoNotOptimize(w.session().document.result);
    state.PauseTiming();
    // Let the preview that the opening requested come and go before the next round.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 800) {
      settle();
      QThread::msleep(5);
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenLargestPhotoToFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A preview request of stippling on the 12-megapixel photo until the result is shown in the preview box.
// The request is the one the preview timer makes when it fires; the timer's pause of 500 ms after the
// sliders stop comes on top by design and is not measured.
void BM_StipplingPreviewRequestToShown(benchmark::State& state) {
  app::MainWindow w;
  w.resize(1920, 1080);
  w.show();
  while (w.params()(effects::kStipplingEffect).name[0].empty()) settle();  // the start-up timer fills the table
  w.commands().loadLargeImage(bench::kPhotoPath);
  w.effectLists().selectEffect(&effects::kStipplingEffect);
  app::PreviewBox& box = *w.parameters().previewBox();
  box.updatePreviewTimer().stop();
  for (auto _ : state) {
    const gfx::ImageRef before = box.shownPicture();
    box.previewNow();
    // Done when the run's thread has ended (after handing its result over) and the box shows something new.
    while (rtl::liveThreadCount() > 0 || box.shownPicture() == before) {
      settle();
      QThread::usleep(200);
    }
    box.repaint();
    benchmark::DoNotOptimize(box.shownPicture());
  }
}
BENCHMARK(BM_StipplingPreviewRequestToShown)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// A batch of pencil sketch 1 over copies of the test data's photos, from "Start batch" until it is over,
// per file. On top of bench_batch's parts per file: the view's preview of each opened file, the
// gallery's thumbnails, and the batch's timer noticing that a run has ended.
void BM_BatchOfThePhotosPerFile(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("pictaverne-bench-window-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::vector<fs::path> photos;
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(PV_TESTDATA_DIR) / "photos"))
    if (entry.is_regular_file()) photos.push_back(entry.path());
  std::sort(photos.begin(), photos.end());
  QStringList files;
  for (const fs::path& photo : photos) {
    fs::copy_file(photo, folder / photo.filename(), fs::copy_options::overwrite_existing);
    files << QString::fromStdString((folder / photo.filename()).string());
  }

  app::MainWindow w;
  w.resize(1920, 1080);
  w.show();
  while (w.params()(effects::kPencilSketch1Effect).name[0].empty()) settle();
  w.effectLists().selectEffect(&effects::kPencilSketch1Effect);
  // The closing message ("Batch complete: ...") waits for its OK.
  QTimer answer;
  answer.setInterval(20);
  QObject::connect(&answer, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
  });
  answer.start();
  app::BatchProcessing& batch = w.batch();
  batch.chooseFiles = [files] { return files; };
  double ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    batch.start();  // opens the first file and shows the start panel: the user's part
    while (rtl::liveThreadCount() > 0) settle();
    state.ResumeTiming();
    QElapsedTimer t;
    t.start();
    batch.startBatch();
    while (batch.running()) {
      settle();
      QThread::usleep(200);
    }
    ms += double(t.nsecsElapsed()) / 1e6;
  }
  state.counters["files"] = double(files.size());
  state.counters["ms_per_file"] = ms / double(state.iterations()) / double(files.size());
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}
BENCHMARK(BM_BatchOfThePhotosPerFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  rtl::setMainThread();
  rtl::ResourceBundle::instance().open(PV_ASSET_BUNDLE);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
