// The ways a user stops a final run in the window: work that has no cancel must outlive each of them.
#pragma once
#include <QTest>
#include <functional>

#include "app/effects_panel/parameter_panel.h"
#include "app/effects_panel/preview_box.h"
#include "app/main_window.h"

namespace apptest {

struct RunStop {
  const char* name;
  std::function<void(app::MainWindow&)> stop;
};

// Esc on the window, and a click in the preview box (which restarts the preview).
inline const RunStop kRunStops[] = {
    {"Esc", [](app::MainWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
    {"a click in the preview box",
     [](app::MainWindow& w) { QTest::mouseClick(w.parameters().previewBox(), Qt::LeftButton); }},
};

}  // namespace apptest
