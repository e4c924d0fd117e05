// A main window without widgets, recording what the engine asked of it.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "engine/effect_engine.h"
#include "engine/main_window_core.h"
#include "gfx/surface.h"

namespace testing_support {

struct FakeWindow : engine::MainWindowCore {
  std::vector<std::string> messages;
  std::vector<int> shownProgress;
  int hides = 0, redraws = 0, closes = 0;
  std::vector<int> previewPercents;
  gfx::ImageRef installedPreview;
  int installedViewW = 0, installedViewH = 0, installs = 0;

  FakeWindow() { engine::Form1.store(this); }
  ~FakeWindow() override { engine::Form1.store(nullptr); }

  void ShowProgress(int p) override { shownProgress.push_back(p); }
  void HideProgress() override { ++hides; }
  void RedrawWorkspace() override { ++redraws; }
  void ShowMessage(const std::string& t) override { messages.push_back(t); }
  void ShowPreviewPicture(const gfx::ImageRef&, int pct) override { previewPercents.push_back(pct); }
  void InstallPreview(const gfx::ImageRef& r, int w, int h) override {
    installedPreview = r;
    installedViewW = w;
    installedViewH = h;
    ++installs;
  }
  std::string GetEffectName(int n) override { return "Effect" + std::to_string(n); }
  void CloseWindow() override { ++closes; }
};

// A w x h opaque picture of one colour.
inline gfx::ImageRef solidImage(int w, int h, uint32_t color) {
  auto s = gfx::Surface::make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s->row(y)[x] = color;
  return s->snapshot();
}

// Puts a test routine into the engine's dispatch table under `number`, with the options it honours.
inline void registerTestEffect(int number, engine::EffectRoutine routine, engine::EffectOptions options = {}) {
  static std::deque<engine::EffectDescriptor> kept;  // the engine keeps pointers to them
  engine::EffectDescriptor& d = kept.emplace_back();
  d.number = number;
  d.routine = routine;
  d.options = options;
  engine::EffectEngine::instance().registerEffect(d);
}

}  // namespace testing_support
