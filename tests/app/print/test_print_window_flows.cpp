// The print window driven through the main window as a user drives it: the keyboard goes back to the
// main window however the print window closes, and the printer-setup button stays within the pointer's
// reach while the printer list is wide.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include "app/chrome/main_menu.h"
#include "app/controls/panel_controls.h"
#include "app/document/document_commands.h"
#include "app/main_window.h"
#include "app/print/print_window.h"
#include "tests/app/window_test_util.h"

namespace {

using apptest::kSoonMs;
using apptest::runUntil;

class PrintWindowFlows : public ::testing::Test {
protected:
  static void SetUpTestSuite() { apptest::startWindowTests(PV_ASSET_BUNDLE); }
  void SetUp() override {
    w_ = std::make_unique<app::MainWindow>();
    ASSERT_TRUE(apptest::showAndStart(*w_));
    ASSERT_TRUE(w_->commands().openDefaultImage());
    w_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w_.get()));
    messages_.start(texts_);
  }
  void TearDown() override {
    messages_.stop();
    apptest::stopRuns(*w_);
    w_.reset();
  }
  void settle() {
    runUntil([] { return false; }, 30);
  }
  app::PrintWindow& printing() { return w_->printing(); }
  // A key as the keyboard types it: to the window the system gives the keys to, and there to the
  // widget with the focus.
  void type(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QWindow* target = QGuiApplication::focusWindow();
    ASSERT_NE(target, nullptr) << "the keyboard reaches no window";
    QTest::keyClick(target, k, m);
    settle();
  }
  QToolButton* setupButton() {
    for (auto* b : printing().findChildren<QToolButton*>())
      if (b->text() == "...") return b;
    return nullptr;
  }
  // A point of `widget` on the main window's own surface, where the pointer moves.
  QPoint onWindow(const QWidget* widget, QPoint at) const { return widget->mapTo(w_.get(), at); }

  std::unique_ptr<app::MainWindow> w_;
  QStringList texts_;
  apptest::MessageWatch messages_;
};

// However the print window goes away, Ctrl+Z and Ctrl+P reach the main window at once, with no click
// first. Printing to a file asks for its name in the system's own dialog, a window of its own; without
// a window manager nothing gives the keyboard back when it closes.
TEST_F(PrintWindowFlows, TheKeysReachTheMainWindowAfterThePrintWindowCloses) {
  QTemporaryDir dir;
  enum class Way { PrintToFile, CancelButton, Escape, MenuPrintAgain };
  const struct {
    Way way;
    const char* name;
  } kWays[] = {{Way::CancelButton, "Cancel"},
               {Way::Escape, "Esc"},
               {Way::MenuPrintAgain, "the menu's Print again"},
               {Way::PrintToFile, "printed to a PDF file"}};
  engine::Document& doc = w_->session().document;
  for (const auto& c : kWays) {
    SCOPED_TRACE(c.name);
    type(Qt::Key_R);  // a turn: a step to undo
    const int steps = doc.history.count();
    ASSERT_GE(steps, 2);
    type(Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(printing().isVisible());
    switch (c.way) {
      case Way::PrintToFile: {
        const QString file = dir.filePath("page.pdf");
        QComboBox* printers = printing().printers();
        printers->setCurrentIndex(printers->count() - 1);
        // The file's name is given in the system's dialog, as a user gives it.
        bool answered = false;
        QTimer::singleShot(0, [&] {
          runUntil([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); }, kSoonMs);
          auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
          if (!dialog) return;
          dialog->selectFile(file);
          static_cast<QDialog*>(dialog)->accept();
          answered = true;
        });
        QTest::mouseClick(printing().printButton(), Qt::LeftButton);
        ASSERT_TRUE(answered);
        ASSERT_TRUE(QFile::exists(file));
        break;
      }
      case Way::CancelButton:
        for (auto* b : printing().findChildren<QPushButton*>())
          if (b->text() == app::translated("Cancel")) QTest::mouseClick(b, Qt::LeftButton);
        break;
      case Way::Escape: type(Qt::Key_Escape); break;
      case Way::MenuPrintAgain:
        w_->mainMenu().toggle();
        QTest::mouseClick(w_->mainMenu().row("Print"), Qt::LeftButton);
        break;
    }
    settle();
    ASSERT_FALSE(printing().isVisible());
    ASSERT_NO_FATAL_FAILURE(type(Qt::Key_Z, Qt::ControlModifier));
    EXPECT_EQ(doc.history.count(), steps);
    EXPECT_EQ(doc.history.cursorPosition(), steps - 2);
    type(Qt::Key_P, Qt::ControlModifier);
    EXPECT_TRUE(printing().isVisible());
    type(Qt::Key_Escape);
    EXPECT_FALSE(printing().isVisible());
    // Redo, so the next round's turn starts from the end of the history.
    type(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  }
  EXPECT_TRUE(texts_.isEmpty()) << texts_.join("; ").toStdString();
}

// The list grows while the pointer is on it, so that long printer names can be read; moving on along
// the row to "..." and clicking it opens the printer setup, not the list.
TEST_F(PrintWindowFlows, ThePrinterSetupButtonIsReachedFromTheWidePrinterList) {
  type(Qt::Key_P, Qt::ControlModifier);
  ASSERT_TRUE(printing().isVisible());
  QComboBox* list = printing().printers();
  QToolButton* setup = setupButton();
  ASSERT_TRUE(setup);
  QWindow* window = w_->windowHandle();
  const QPoint onSetup = onWindow(setup, setup->rect().center());
  // Along the row from the list's middle to the button, as a hand moves.
  const QPoint onList = onWindow(list, list->rect().center());
  QTest::mouseMove(window, onList);
  settle();
  ASSERT_EQ(list->width(), app::PrintWindow::kWidePrinterListWidth);
  // The wide list still shows its whole text inside the window.
  EXPECT_TRUE(printing().rect().contains(list->geometry()));
  for (int step = 1; step <= 4; ++step) {
    QTest::mouseMove(window, onList + (onSetup - onList) * step / 4);
    settle();
  }
  EXPECT_EQ(list->width(), app::PrintWindow::kPrinterListWidth);

  bool sawSetup = false;
  QTimer::singleShot(0, [&] {
    runUntil([] { return QApplication::activeModalWidget() || QApplication::activePopupWidget(); }, kSoonMs);
    if (auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget())) {
      sawSetup = true;
      dialog->reject();
    }
  });
  QTest::mouseClick(window, Qt::LeftButton, {}, onSetup);
  settle();
  EXPECT_TRUE(sawSetup);
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  EXPECT_TRUE(printing().isVisible());
}

}  // namespace
