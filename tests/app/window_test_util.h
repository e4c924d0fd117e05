// What the tests that drive the whole window need: the application, the effects and their assets,
// and a way to let the window's timers, queued calls and worker hand-overs run.
#pragma once
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/document/document_commands.h"

#include "effects/drawing/stippling.h"
#include "effects/effect_table.h"
#include "rtl/main_thread.h"
#include "rtl/resource_bundle.h"
#include "rtl/threads.h"

namespace apptest {

inline void startWindowTests(const char* assetBundle) {
  static int argc = 1;
  static char name[] = "pictaverne-test";
  static char* argv[] = {name, nullptr};
  // No window under test asks the real web site for updates; the tests of the check serve the answer
  // themselves and switch it on.
  qputenv("PICTAVERNE_UPDATE_CHECK", "off");
  if (!QApplication::instance()) new QApplication(argc, argv);
  rtl::setMainThread();
  rtl::ResourceBundle::instance().open(assetBundle);
}

// How long a test waits for what the window does at once or after one of its short timers: only a
// failing test waits this long, and under the sanitizers on a loaded machine a first paint or a timer
// can come seconds late.
inline constexpr int kSoonMs = 20000;

// How long a test waits for a real run (an effect, a load, a script) to end: only a failing test waits
// this long, and under the sanitizers on a loaded machine a run can take many times its quiet time.
inline constexpr int kRunEndMs = 300000;

// Runs the event loop and the main-thread calls until `done` or the timeout; returns `done()`.
inline bool runUntil(const std::function<bool()>& done, int ms = kRunEndMs) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    rtl::pumpMainThreadCalls();
    QThread::msleep(2);
  }
  return done();
}

// Opens a picture as the window does, read on a worker, and waits for the hand-over: true when it was
// installed (a file that cannot be read has shown its message by then).
inline bool openPicture(app::DocumentCommands& commands, const QString& file) {
  const auto installed = std::make_shared<std::optional<bool>>();
  if (!commands.loadLargeImage(file, [installed](bool ok) { *installed = ok; })) return false;
  runUntil([&] { return installed->has_value(); });
  return installed->value_or(false);
}

// Shows a window and lets its start-up run (the effects' slider captions are loaded then); false when
// it did not finish.
template <typename Window>
bool showAndStart(Window& w) {
  w.show();
  return runUntil([&] { return !w.params()(effects::kStipplingEffect).name[0].empty(); });
}

// Stops a window's runs and waits for every worker thread (previews too), so that none outlives the
// window, or the process's static tables when the test program ends.
template <typename Window>
void stopRuns(Window& w) {
  w.session().run.cancel = true;
  runUntil([&] { return !w.session().run.busy(); });
  rtl::waitForThreads(std::chrono::seconds(20), true);
}

// Message boxes are modal: notes the text of each into `texts` and closes it, as a user would.
class MessageWatch {
public:
  void start(QStringList& texts) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [&texts] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        texts.push_back(box->text());
        box->accept();
      }
    });
    timer_.start();
  }
  void stop() {
    timer_.stop();
    QObject::disconnect(&timer_, nullptr, nullptr, nullptr);
  }

private:
  QTimer timer_;
};

// Answers each message box as a user would: notes its text and clicks the button with this caption, or
// presses Enter (the box's default button) when the caption is empty.
class BoxAnswer {
public:
  void start(const QString& button, QStringList& texts) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [&texts, button] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      texts.push_back(box->text());
      for (QAbstractButton* b : box->buttons())
        if (!button.isEmpty() && b->text() == button) return b->click();
      if (button.isEmpty()) return QTest::keyClick(box, Qt::Key_Return);
      box->reject();  // no such button: the test fails on what follows
    });
    timer_.start();
  }
  void stop() {
    timer_.stop();
    QObject::disconnect(&timer_, nullptr, nullptr, nullptr);
  }
  ~BoxAnswer() { stop(); }

private:
  QTimer timer_;
};

}  // namespace apptest
