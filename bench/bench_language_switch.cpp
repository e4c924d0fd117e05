// A language switch re-dresses the whole open window (every caption walked, the lists and sliders
// re-read): it should feel instant, under 100 ms. Run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include "app/language/language_menu.h"
#include "app/language/language_tables.h"
#include "app/main_window.h"
#include "effects/effect_table.h"
#include "rtl/main_thread.h"
#include "rtl/resource_bundle.h"

namespace {

void settle() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  rtl::pumpMainThreadCalls();
}

// English to German and back with the built-in tables: each iteration is two switches, the second one
// reverting every caption. Nearly every German text differs from the English one, so the window lays out
// again each time.
void BM_SwitchLanguageThereAndBack(benchmark::State& state) {
  if (!app::languageTable("en") || !app::languageTable("de")) {
    state.SkipWithError("no built-in English or German table");
    return;
  }
  app::MainWindow w;
  w.resize(1920, 1080);
  w.show();
  // The start-up work the window does just after its first showing is not part of a switch.
  QElapsedTimer started;
  started.start();
  while (started.elapsed() < 1500) settle();
  for (auto _ : state) {
    w.switchLanguage("de");
    w.switchLanguage("en");
    settle();  // the layouts and paints the changed captions asked for
  }
  state.counters["switches"] = benchmark::Counter(double(state.iterations()) * 2);
}
BENCHMARK(BM_SwitchLanguageThereAndBack)->Unit(benchmark::kMillisecond)->UseRealTime();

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
