// The text tool and printing driven through the window: text typed, moved on the workspace, burnt in
// with Enter and undone, or cancelled with Esc; the print window printing to a PDF file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <array>
#include <climits>
#include <cstring>

#include "app/controls/panel_controls.h"
#include "app/document/document_commands.h"
#include "app/main_window.h"
#include "app/panels/common/tool_panel.h"
#include "app/panels/text/text_tool.h"
#include "app/panels/tool_list.h"
#include "app/print/print_layout.h"
#include "app/print/print_window.h"
#include "app/view/workspace_view.h"
#include "gfx/image.h"
#include "rtl/threads.h"
#include "tests/app/picture_compare.h"
#include "tests/app/window_test_util.h"

namespace {

using apptest::closeTo;

using Tool = app::ToolList::Tool;

// Smallest rectangle of the pixels that differ; empty when none do.
QRect changedBox(const gfx::Image& a, const gfx::Image& b) {
  int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.row(y)[x] != b.row(y)[x])
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  return x1 < x0 ? QRect() : QRect(QPoint(x0, y0), QPoint(x1, y1));
}

class TextToolFlows : public ::testing::Test {
protected:
  static void SetUpTestSuite() { apptest::startWindowTests(PV_ASSET_BUNDLE); }
  void SetUp() override {
    w_ = std::make_unique<app::MainWindow>();
    ASSERT_TRUE(apptest::showAndStart(*w_));
    ASSERT_TRUE(w_->commands().openDefaultImage());
    messages_.start(texts_);
  }
  void TearDown() override {
    messages_.stop();
    apptest::stopRuns(*w_);
    w_.reset();
  }
  void settle() {
    apptest::runUntil([] { return false; }, 30);
  }
  void clickTool(Tool tool) {
    QTest::mouseClick(w_->tools().row(tool), Qt::LeftButton, {}, QPoint(60, 15));
    settle();
  }
  app::TextTool& text() { return w_->textTool(); }
  // The live text's rectangle in picture pixels.
  QRectF textInPicture() {
    const gfx::Rect r = w_->workspace().overlayViewRect();
    const gfx::Point a = w_->workspace().viewToPicture({r.l, r.t}), b = w_->workspace().viewToPicture({r.r, r.b});
    return QRectF(QPointF(a.x, a.y), QPointF(b.x, b.y));
  }
  std::unique_ptr<app::MainWindow> w_;
  QStringList texts_;
  apptest::MessageWatch messages_;
};

TEST_F(TextToolFlows, TypedTextIsMovedBurntInAndUndoneOrCancelled) {
  const gfx::ImageRef original = w_->session().document.result;
  for (int round = 0; round < 2; ++round) {
    clickTool(Tool::AddText);
    ASSERT_TRUE(text().isVisible()) << round;
    ASSERT_TRUE(text().edit()->hasFocus());
    text().edit()->selectAll();
    QTest::keyClicks(text().edit(), "Hello");
    ASSERT_TRUE(text().isActive());
    ASSERT_TRUE(w_->workspace().hasOverlay());

    // Dragged on the workspace by (40, 20) view pixels.
    const gfx::Point start = text().textPosition();
    const gfx::Rect onView = w_->workspace().overlayViewRect();
    const QPoint grip(int((onView.l + onView.r) / 2), int((onView.t + onView.b) / 2));
    QTest::mousePress(&w_->workspace(), Qt::LeftButton, {}, grip);
    QTest::mouseMove(&w_->workspace(), grip + QPoint(40, 20));
    QTest::mouseRelease(&w_->workspace(), Qt::LeftButton, {}, grip + QPoint(40, 20));
    const float zoom = w_->workspace().zoomFactor();
    EXPECT_NEAR(text().textPosition().x, start.x + 40 / zoom, 0.01);
    EXPECT_NEAR(text().textPosition().y, start.y + 20 / zoom, 0.01);

    // Enter burns it in: only pixels under the text (and its shadow) change.
    const QRectF area = textInPicture();
    const gfx::ImageRef before = w_->session().document.result;
    QTest::keyClick(text().edit(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(text().isVisible());
    EXPECT_FALSE(text().isActive());
    EXPECT_FALSE(w_->workspace().hasOverlay());
    const QRect changed = changedBox(*before, *w_->session().document.result);
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_TRUE(area.adjusted(-1, -1, 1, 1).contains(QRectF(changed))) << round;
    // One undo step.
    w_->commands().undo();
    settle();
    EXPECT_TRUE(closeTo(w_->session().document.result, original));

    // Esc cancels: the picture stays as it is.
    clickTool(Tool::AddText);
    ASSERT_TRUE(text().isActive());  // the text kept in the box is placed at once
    const gfx::ImageRef kept = w_->session().document.result;
    QTest::keyClick(text().edit(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(text().isVisible());
    EXPECT_FALSE(text().isActive());
    EXPECT_EQ(w_->session().document.result, kept);
  }
  EXPECT_TRUE(texts_.isEmpty());
}

TEST_F(TextToolFlows, NothingIsCommittedWithoutTextOrWhileARunWritesTheDocument) {
  clickTool(Tool::AddText);
  const gfx::ImageRef before = w_->session().document.result;
  // Blanks only: the tool stays inactive, Enter does nothing and the window stays.
  QTest::keyClicks(text().edit(), "   ");
  EXPECT_FALSE(text().isActive());
  QTest::keyClick(text().edit(), Qt::Key_Return);
  settle();
  EXPECT_TRUE(text().isVisible());
  EXPECT_EQ(w_->session().document.result, before);

  // A run that writes the document would overwrite the text: the commit waits.
  QTest::keyClicks(text().edit(), "Hi");
  ASSERT_TRUE(text().isActive());
  const uint64_t heldFrame = w_->session().run.claim({engine::RunKind::Frame, "Add a frame"});
  QTest::keyClick(text().edit(), Qt::Key_Return);
  settle();
  EXPECT_TRUE(text().isActive());
  EXPECT_EQ(w_->session().document.result, before);
  w_->session().run.release(heldFrame);
  // Enter in the main window commits while the window is open.
  QTest::keyClick(w_.get(), Qt::Key_Return);
  settle();
  EXPECT_FALSE(text().isActive());
  EXPECT_NE(w_->session().document.result, before);
}

TEST_F(TextToolFlows, CornerHandlesResizeTheTextAboutTheOppositeCorner) {
  for (int round = 0; round < 2; ++round) {
    clickTool(Tool::AddText);
    text().edit()->selectAll();
    QTest::keyClicks(text().edit(), "Sized");
    ASSERT_TRUE(text().isActive());
    text().sizeBox()->setValue(200);  // a box well wider than the handles' reach
    app::WorkspaceView& view = w_->workspace();
    const float zoom = view.zoomFactor();
    const float startSize = text().fontSize();
    const gfx::Rect box = view.overlayBoxViewRect();
    const auto at = [](float x, float y) { return QPoint(int(std::lround(x)), int(std::lround(y))); };

    // The pointer shows what a press would take: a diagonal on the corners, a hand inside.
    const auto hover = [&](QPoint p) {
      QMouseEvent e(QEvent::MouseMove, QPointF(p), view.mapToGlobal(QPointF(p)), Qt::NoButton, Qt::NoButton,
                    Qt::NoModifier);
      QApplication::sendEvent(&view, &e);
      return view.cursor().shape();
    };
    EXPECT_EQ(hover(at(box.l + 2, box.t + 2)), Qt::SizeFDiagCursor);
    EXPECT_EQ(hover(at(box.r - 2, box.t + 2)), Qt::SizeBDiagCursor);
    EXPECT_EQ(hover(at((box.l + box.r) / 2, (box.t + box.b) / 2)), Qt::PointingHandCursor);

    // Bottom-right pulled 20 right and 20 down: 0.3 picture pixels of size per view pixel, the top-left
    // corner holds.
    const QPoint grip = at(box.r, box.b);
    QTest::mousePress(&view, Qt::LeftButton, {}, grip);
    QTest::mouseMove(&view, grip + QPoint(20, 20));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, grip + QPoint(20, 20));
    EXPECT_NEAR(text().fontSize(), startSize + 20 * 0.3 / zoom, 1e-3) << round;
    EXPECT_NEAR(text().sizeBox()->value(), text().fontSize(), 0.5);
    const gfx::Rect grown = view.overlayBoxViewRect();
    EXPECT_NEAR(grown.l, box.l, 0.01);
    EXPECT_NEAR(grown.t, box.t, 0.01);
    EXPECT_GT(grown.r, box.r);
    EXPECT_GT(grown.b, box.b);

    // Top-left pulled inwards far past the smallest size stops at 8, the bottom-right corner holding.
    const QPoint corner = at(grown.l, grown.t);
    QTest::mousePress(&view, Qt::LeftButton, {}, corner);
    QTest::mouseMove(&view, corner + QPoint(2000, 2000));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, corner + QPoint(2000, 2000));
    EXPECT_FLOAT_EQ(text().fontSize(), 8);
    const gfx::Rect shrunk = view.overlayBoxViewRect();
    EXPECT_NEAR(shrunk.r, grown.r, 0.01);
    EXPECT_NEAR(shrunk.b, grown.b, 0.01);

    // Esc leaves the picture as it was; the next round starts from the size left in the box.
    QTest::keyClick(text().edit(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(view.hasOverlay());
    EXPECT_EQ(view.cursor().shape(), Qt::ArrowCursor);
  }
}

TEST_F(TextToolFlows, FloatingWindowsFadeWhileDraggedAndTheColorPanelFollowsThePointer) {
  clickTool(Tool::AddText);
  // The line under the colour box fades in while the window is open and is dark once it closes.
  apptest::runUntil([&] { return text().pulseOpacity() > 0.05; }, apptest::kSoonMs);
  EXPECT_GT(text().pulseOpacity(), 0.05);

  // Dragged by its background: see-through while it moves, solid again after.
  const QPoint grip(text().width() / 2, 6);
  const QPoint from = text().pos();
  QTest::mousePress(&text(), Qt::LeftButton, {}, grip);
  auto* fade = qobject_cast<QGraphicsOpacityEffect*>(text().graphicsEffect());
  ASSERT_NE(fade, nullptr);
  EXPECT_DOUBLE_EQ(fade->opacity(), 0.75);
  QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(-30, 25)),
                   text().mapToGlobal(QPointF(grip + QPoint(-30, 25))), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&text(), &move);
  QTest::mouseRelease(&text(), Qt::LeftButton, {}, grip + QPoint(-30, 25));
  EXPECT_EQ(text().pos(), from + QPoint(-30, 25));
  EXPECT_EQ(text().graphicsEffect(), nullptr);

  // The colour panel stays while the pointer is on it, and closes once the pointer has left it.
  app::ColorButton* color = text().colorButton();
  color->openPanel();
  QPointer<QWidget> panel = color->panelWindow();
  ASSERT_TRUE(panel && panel->isVisible());
  QCursor::setPos(panel->frameGeometry().center());
  QTest::qWait(app::ColorButton::kLeaveFirstCheckMs + 2 * app::ColorButton::kLeaveCheckMs);
  ASSERT_TRUE(panel && panel->isVisible());
  QCursor::setPos(panel->frameGeometry().bottomRight() + QPoint(50, 50));
  apptest::runUntil([&] { return !panel || !panel->isVisible(); }, apptest::kSoonMs);
  EXPECT_TRUE(!panel || !panel->isVisible());

  text().cancel();
  EXPECT_EQ(text().pulseOpacity(), 0);
}

// Dragged far past the picture's corner, the line stops at its edge: burnt in, none of it is cut.
TEST_F(TextToolFlows, TheTextCannotBeDraggedOffThePicture) {
  clickTool(Tool::AddText);
  text().edit()->selectAll();
  QTest::keyClicks(text().edit(), "Edge");
  ASSERT_TRUE(w_->workspace().hasOverlay());
  for (const QPoint away : {QPoint(5000, 5000), QPoint(-5000, -5000)}) {
    const gfx::Rect onView = w_->workspace().overlayViewRect();
    const QPoint grip(int((onView.l + onView.r) / 2), int((onView.t + onView.b) / 2));
    QTest::mousePress(&w_->workspace(), Qt::LeftButton, {}, grip);
    QTest::mouseMove(&w_->workspace(), grip + away);
    QTest::mouseRelease(&w_->workspace(), Qt::LeftButton, {}, grip + away);
    // The line's own box (the handles' frame less its margin), in picture pixels.
    const gfx::Rect box = w_->workspace().overlayBoxViewRect();
    const float m = app::text::kBoxMargin;
    const gfx::Point a = w_->workspace().viewToPicture({box.l + m, box.t + m});
    const gfx::Point b = w_->workspace().viewToPicture({box.r - m, box.b - m});
    const gfx::ImageRef& picture = w_->session().document.result;
    EXPECT_GE(a.x, -0.5f);
    EXPECT_GE(a.y, -0.5f);
    EXPECT_LE(b.x, float(picture->width()) + 0.5f);
    EXPECT_LE(b.y, float(picture->height()) + 0.5f);
  }
  QTest::keyClick(text().edit(), Qt::Key_Escape);
}

// The font list marks the family the text is drawn in from the first opening on.
TEST_F(TextToolFlows, TheFontListMarksTheFamilyInUse) {
  for (int round = 0; round < 2; ++round) {
    QTest::mouseClick(w_->tools().row(app::ToolList::Tool::AddText), Qt::LeftButton, {}, QPoint(60, 15));
    QListWidget* families = w_->textTool().families();
    ASSERT_TRUE(w_->textTool().isVisible()) << round;
    ASSERT_GT(families->count(), 0);
    ASSERT_NE(families->currentItem(), nullptr) << round;
    QTest::keyClick(w_->textTool().edit(), Qt::Key_Escape);
  }
}

TEST_F(TextToolFlows, TypedFontSizesStayInsideTheBox) {
  clickTool(Tool::AddText);
  const struct {
    const char* typed;
    float size;
  } cases[] = {{"1000", 100}, {"1", 4}, {"0", 4}, {"36", 36}};
  // The box takes no digit past its maximum ("1000" stays "100"); what it takes counts at once, clamped.
  for (const auto& c : cases) {
    text().sizeBox()->selectAll();
    QTest::keyClicks(text().sizeBox(), c.typed);
    EXPECT_FLOAT_EQ(text().fontSize(), c.size) << c.typed;
  }
}

// Ctrl+V in a number box: a picture on the clipboard is pasted as the document's picture, as anywhere
// else in the window; text on it is pasted into the box.
TEST_F(TextToolFlows, CtrlVInTheNumberBoxesPastesAPictureOrTypesText) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  QImage picture(30, 20, QImage::Format_ARGB32);
  picture.fill(QColor(200, 40, 40));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    clickTool(Tool::AddText);
    app::NumberBox* box = text().sizeBox();
    box->setFocus();
    clipboard->setText("36");
    box->selectAll();
    const gfx::ImageRef before = w_->session().document.result;
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(box->text(), "36");
    EXPECT_EQ(w_->session().document.result, before);

    clipboard->setImage(picture);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    settle();
    ASSERT_TRUE(w_->session().document.result);
    EXPECT_EQ(w_->session().document.result->width(), 30);
    EXPECT_EQ(w_->session().document.result->height(), 20);
    EXPECT_EQ(box->text(), "36") << "the picture is not typed into the box";
    QTest::keyClick(text().edit(), Qt::Key_Escape);
    settle();
    w_->commands().undo();
    settle();
    EXPECT_EQ(w_->session().document.result->width(), before->width());
  }
  // The print window's margin box does the same.
  w_->printing().show();
  settle();
  clipboard->setImage(picture.scaled(12, 8));
  w_->printing().marginBox()->setFocus();
  QTest::keyClick(w_->printing().marginBox(), Qt::Key_V, Qt::ControlModifier);
  settle();
  EXPECT_EQ(w_->session().document.result->width(), 12);
  EXPECT_TRUE(texts_.isEmpty()) << texts_.join("; ").toStdString();
}

// ---- Printing ----

// The page size (points) and the picture's place (points, from the page's top-left) in a PDF written
// by our printer: the MediaBox and the matrix the picture is drawn with.
struct PdfPage {
  QSizeF page;
  QRectF picture;
};

std::optional<PdfPage> readPdf(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray pdf = f.readAll();
  PdfPage out;
  const QRegularExpression media(R"(/MediaBox \[\s*0 0 ([\d.]+) ([\d.]+)\s*\])");
  const auto m = media.match(QString::fromLatin1(pdf));
  if (!m.hasMatch()) return std::nullopt;
  out.page = {m.captured(1).toDouble(), m.captured(2).toDouble()};
  // The page's content streams, unpacked, searched for the matrix before the picture is drawn.
  for (qsizetype at = pdf.indexOf("stream\n"); at >= 0; at = pdf.indexOf("stream\n", at + 1)) {
    const qsizetype begin = at + 7, end = pdf.indexOf("endstream", begin);
    if (end < 0) break;
    QByteArray packed = pdf.mid(begin, end - begin);
    QByteArray sized(4, '\0');
    const quint32 guess = 1u << 24;
    sized[0] = char(guess >> 24), sized[1] = char(guess >> 16), sized[2] = char(guess >> 8), sized[3] = char(guess);
    const QString content = QString::fromLatin1(qUncompress(sized + packed));
    if (!content.contains(QRegularExpression(R"(/Im\d+\s+Do)"))) continue;
    // Every scale-and-move matrix up to the drawing, the last one applied first to the unit square.
    const QRegularExpression cm(R"(([-\d.]+) 0 0 ([-\d.]+) ([-\d.]+) ([-\d.]+) cm)");
    QPointF a(0, 0), b(1, 1);
    std::vector<std::array<double, 4>> matrices;
    for (auto it = cm.globalMatch(content.left(content.indexOf(QRegularExpression(R"(/Im\d+\s+Do)")))); it.hasNext();) {
      const auto c = it.next();
      matrices.push_back(
          {c.captured(1).toDouble(), c.captured(2).toDouble(), c.captured(3).toDouble(), c.captured(4).toDouble()});
    }
    for (auto k = matrices.rbegin(); k != matrices.rend(); ++k) {
      a = {(*k)[0] * a.x() + (*k)[2], (*k)[1] * a.y() + (*k)[3]};
      b = {(*k)[0] * b.x() + (*k)[2], (*k)[1] * b.y() + (*k)[3]};
    }
    // PDF's y axis points up: measured from the page's top instead.
    out.picture =
        QRectF(QPointF(a.x(), out.page.height() - a.y()), QPointF(b.x(), out.page.height() - b.y())).normalized();
    return out;
  }
  return out;
}

TEST_F(TextToolFlows, PrintWindowPrintsToAPdfAndRefusesAMarginWithoutRoom) {
  QTemporaryDir dir;
  app::PrintWindow& printing = w_->printing();
  for (int round = 0; round < 2; ++round) {
    // Ctrl+P opens it, Esc closes it.
    QTest::keyClick(w_.get(), Qt::Key_P, Qt::ControlModifier);
    settle();
    ASSERT_TRUE(printing.isVisible()) << round;
    const auto shown = printing.previewLayout();
    ASSERT_TRUE(shown && shown->picture);
    QTest::keyClick(&printing, Qt::Key_Escape);
    EXPECT_FALSE(printing.isVisible());
  }

  QTest::keyClick(w_.get(), Qt::Key_P, Qt::ControlModifier);
  // The printer list grows over its neighbours while the pointer is on it.
  QEvent enter(QEvent::Enter), leave(QEvent::Leave);
  QApplication::sendEvent(printing.printers(), &enter);
  EXPECT_EQ(printing.printers()->width(), app::PrintWindow::kWidePrinterListWidth);
  QApplication::sendEvent(printing.printers(), &leave);
  EXPECT_EQ(printing.printers()->width(), app::PrintWindow::kPrinterListWidth);

  auto pdf = std::make_unique<QPrinter>(QPrinter::HighResolution);
  pdf->setOutputFormat(QPrinter::PdfFormat);
  const QString file = dir.filePath("page.pdf");
  pdf->setOutputFileName(file);
  // A printer that cannot print on 6 mm at the sides and 5 mm at the top and bottom.
  pdf->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                                 QPageLayout::Millimeter, QMarginsF(6, 5, 6, 5)));
  printing.replacePrinter(std::move(pdf));
  printing.choosePdfFile = [file](const QString&) { return file; };
  // A margin past half the page: a message, nothing printed.
  printing.marginBox()->setValue(120);
  QTest::mouseClick(printing.printButton(), Qt::LeftButton);
  settle();
  ASSERT_EQ(texts_.size(), 1);
  EXPECT_FALSE(QFile::exists(file));

  QTest::keyClick(w_.get(), Qt::Key_P, Qt::ControlModifier);
  ASSERT_TRUE(printing.isVisible());
  printing.marginBox()->setValue(10);
  QTest::mouseClick(printing.printButton(), Qt::LeftButton);
  settle();
  EXPECT_FALSE(printing.isVisible());
  const auto page = readPdf(file);
  ASSERT_TRUE(page);
  EXPECT_NEAR(page->page.width(), 595, 1);  // A4 in points
  EXPECT_NEAR(page->page.height(), 842, 1);
  // Best fit inside 10 mm margins measured from the printable part, centred: the same place the layout
  // gives, in points.
  const gfx::ImageRef& result = w_->session().document.result;
  const double mm = 300 / 25.4;
  const gfx::Rect printable{float(6 * mm), float(5 * mm), float(2480 - 6 * mm), float(3508 - 5 * mm)};
  const auto expected = app::print::printPlacement(printable, 300, 300, 10, app::print::Scaling::BestFit,
                                                   result->width(), result->height(), 300);
  ASSERT_TRUE(expected);
  const double pt = 72.0 / 300;
  EXPECT_NEAR(page->picture.width(), expected->width() * pt, 1);
  EXPECT_NEAR(page->picture.height(), expected->height() * pt, 1);
  EXPECT_NEAR(page->picture.left(), expected->l * pt, 1);
  EXPECT_NEAR(page->picture.top(), expected->t * pt, 1);
  // The picture keeps 16 mm from the paper's sides: 6 the printer cannot reach and the 10 asked for.
  EXPECT_NEAR(page->picture.left(), 16 / 25.4 * 72, 1);
  EXPECT_EQ(texts_.size(), 1);
}

// The window's own printer, on any machine: the list's last entry writes the page to a PDF file, the
// one entry when no printer is installed. Print asks for the file's name first; no name prints nothing
// and keeps the window. The page is the one the preview shows.
TEST_F(TextToolFlows, PrintingToAPdfFileNeedsNoPrinter) {
  QTemporaryDir dir;
  app::PrintWindow& printing = w_->printing();
  QTest::keyClick(w_.get(), Qt::Key_P, Qt::ControlModifier);
  ASSERT_TRUE(printing.isVisible());
  QComboBox* printers = printing.printers();
  ASSERT_GE(printers->count(), 1);
  EXPECT_EQ(printers->itemText(printers->count() - 1), app::translated("PDF file"));
  if (QPrinterInfo::availablePrinterNames().isEmpty()) {
    EXPECT_EQ(printers->count(), 1);
  }
  printers->setFocus();
  QTest::keyClick(printers, Qt::Key_End);
  ASSERT_EQ(printers->currentIndex(), printers->count() - 1);
  const auto shown = printing.previewLayout();
  ASSERT_TRUE(shown);

  std::vector<QString> proposed;
  QString answer;
  printing.choosePdfFile = [&](const QString& name) {
    proposed.push_back(name);
    return answer;
  };
  QTest::mouseClick(printing.printButton(), Qt::LeftButton);
  settle();
  ASSERT_EQ(proposed.size(), 1u);
  EXPECT_TRUE(printing.isVisible());
  EXPECT_TRUE(QDir(dir.path()).isEmpty());

  answer = dir.filePath("page.pdf");
  QTest::mouseClick(printing.printButton(), Qt::LeftButton);
  settle();
  ASSERT_EQ(proposed.size(), 2u);
  EXPECT_FALSE(printing.isVisible());
  const auto page = readPdf(answer);
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->picture.isEmpty());
  EXPECT_NEAR(page->page.width() / page->page.height(), shown->page.width() / shown->page.height(), 0.01);
  EXPECT_TRUE(texts_.isEmpty()) << texts_.join("; ").toStdString();

  // Opened again, the file stays chosen and its name is proposed.
  QTest::keyClick(w_.get(), Qt::Key_P, Qt::ControlModifier);
  EXPECT_EQ(printers->currentIndex(), printers->count() - 1);
  answer.clear();
  QTest::mouseClick(printing.printButton(), Qt::LeftButton);
  ASSERT_EQ(proposed.size(), 3u);
  EXPECT_EQ(proposed.back(), dir.filePath("page.pdf"));

  // The "..." dialog lists the file among its printers too.
  ASSERT_TRUE(printing.isVisible());
  QToolButton* setup = nullptr;
  for (auto* b : printing.findChildren<QToolButton*>())
    if (b->text() == "...") setup = b;
  ASSERT_TRUE(setup);
  int listed = -1;
  QTimer::singleShot(100, [&] {
    auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    if (auto* list = dialog->findChild<QComboBox*>("printers")) listed = list->count();
    dialog->reject();
  });
  QTest::mouseClick(setup, Qt::LeftButton);
  EXPECT_GE(listed, 1);
}

// A printer whose job fails when it is handed over at the end, as a spooler refusing it does.
class PrinterFailingAtEnd : public QPrinter {
public:
  PrinterFailingAtEnd() { setEngines(&print_, &paint_); }

private:
  struct PaintEngine : QPaintEngine {
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return false; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    Type type() const override { return User; }
  };
  struct PrintEngine : QPrintEngine {
    void setProperty(PrintEnginePropertyKey, const QVariant&) override {}
    QVariant property(PrintEnginePropertyKey key) const override {
      if (key == PPK_QPageLayout)
        return QVariant::fromValue(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
      if (key == PPK_Resolution) return 300;
      return {};
    }
    bool newPage() override { return true; }
    bool abort() override { return true; }
    int metric(QPaintDevice::PaintDeviceMetric m) const override {
      switch (m) {
        case QPaintDevice::PdmWidth: return 2480;
        case QPaintDevice::PdmHeight: return 3508;
        case QPaintDevice::PdmWidthMM: return 210;
        case QPaintDevice::PdmHeightMM: return 297;
        case QPaintDevice::PdmDepth: return 32;
        case QPaintDevice::PdmNumColors: return INT_MAX;
        case QPaintDevice::PdmDevicePixelRatio: return 1;
        case QPaintDevice::PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return 300;
      }
    }
    QPrinter::PrinterState printerState() const override { return QPrinter::Idle; }
  };
  PaintEngine paint_;
  PrintEngine print_;
};

TEST_F(TextToolFlows, PrintWindowSaysSoWhenTheJobFailsAndItsSetupChoosesThePrinter) {
  QTemporaryDir dir;
  app::PrintWindow& printing = w_->printing();
  printing.replacePrinter(std::make_unique<PrinterFailingAtEnd>());
  printing.choosePdfFile = [&dir](const QString&) { return dir.filePath("page.pdf"); };
  for (int round = 0; round < 2; ++round) {
    QTest::keyClick(w_.get(), Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(printing.isVisible()) << round;
    QTest::mouseClick(printing.printButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(texts_.size(), round + 1);
    EXPECT_EQ(texts_.back(), app::translated("The page could not be printed."));
  }

  // The "..." button opens the system's print dialog, which has the printer list, relabelled for
  // setting up; cancelling it changes nothing.
  QTest::keyClick(w_.get(), Qt::Key_P, Qt::ControlModifier);
  ASSERT_TRUE(printing.isVisible());
  QToolButton* setup = nullptr;
  for (auto* b : printing.findChildren<QToolButton*>())
    if (b->text() == "...") setup = b;
  ASSERT_TRUE(setup);
  bool sawDialog = false;
  QString okText;
  QTimer::singleShot(100, [&] {
    auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
    sawDialog = dialog;
    if (!dialog) return;
    for (auto* buttons : dialog->findChildren<QDialogButtonBox*>())
      if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok)) okText = ok->text();
    dialog->reject();
  });
  QTest::mouseClick(setup, Qt::LeftButton);
  EXPECT_TRUE(sawDialog);
  EXPECT_EQ(okText, app::translated("OK"));
  EXPECT_TRUE(printing.isVisible());
  EXPECT_FALSE(printing.landscape());
}

}  // namespace
