#include "app/print/print_window.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/controls/panel_controls.h"
#include "app/controls/qt_images.h"
#include "app/document/document_commands.h"
#include "app/panels/common/tool_panel.h"
#include "engine/session.h"

namespace app {

namespace {

// The preview draws from a copy no larger than this, not from the whole picture on every repaint.
constexpr int kPreviewPictureSide = 800;

const char* const kPrintWindowStyle =
    " QComboBox { color: white; background: #1F2937; border: 1px solid #374151; border-radius: 6px;"
    " padding: 3px 8px; font-size: 13px; }"
    " QComboBox:focus { border-color: #61B9D2; }"
    " QComboBox QAbstractItemView { color: white; background: #1F2937; selection-background-color: #61B9D2; }"
    " QToolButton { color: #D5D5D5; background: #1F2937; border: 1px solid #374151; border-radius: 6px;"
    " min-width: 24px; min-height: 22px; }"
    " QToolButton:hover { border-color: #61B9D2; }"
    " QDoubleSpinBox:disabled { color: #6B7280; }";

QRectF qrect(const gfx::Rect& r) { return {r.l, r.t, r.width(), r.height()}; }

// The strips the printer cannot print on, in millimetres. Millimetres, not points: a layout in points
// rounds its margins to whole points.
print::EdgesMm unprintableMm(const QPrinter& printer) {
  QPageLayout layout = printer.pageLayout();
  layout.setUnits(QPageLayout::Millimeter);
  const QMarginsF m = layout.minimumMargins();
  return {std::max(0.0, m.left()), std::max(0.0, m.top()), std::max(0.0, m.right()), std::max(0.0, m.bottom())};
}

}  // namespace

// The page as it will come out: white paper, the margin, the picture clipped to the printable part.
class PrintWindow::PagePreview : public QWidget {
public:
  PagePreview(PrintWindow& owner, QWidget* parent) : QWidget(parent), owner_(owner) {}

protected:
  void paintEvent(QPaintEvent*) override {
    runGuarded("PrintWindow::paintEvent", [&] {
      const gfx::ImageRef& result = owner_.host_.session().document.result;
      const auto layout = owner_.previewLayout();
      if (!result || !layout) return;
      QPainter p(this);
      p.fillRect(qrect(layout->page), Qt::white);
      p.setPen(QPen(Qt::black, 1));
      p.drawRect(qrect(layout->page).adjusted(0.5, 0.5, -0.5, -0.5));
      if (!layout->picture) return;
      if (result->uniqueId() != shownId_) {
        const QImage full = imageView(result);
        shown_ = full.width() > kPreviewPictureSide || full.height() > kPreviewPictureSide
                     ? full.scaled(kPreviewPictureSide, kPreviewPictureSide, Qt::KeepAspectRatio,
                                   Qt::SmoothTransformation)
                     : full.copy();
        shownId_ = result->uniqueId();
      }
      p.setRenderHint(QPainter::Antialiasing);
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.setClipRect(qrect(layout->printable));
      p.drawImage(qrect(*layout->picture), shown_);
    });
  }

private:
  PrintWindow& owner_;
  QImage shown_;
  uint64_t shownId_ = 0;
};

PrintWindow::PrintWindow(DocumentHost& host, QWidget* parent)
    : FloatingCard(parent), host_(host), printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
  setObjectName("PrintWindow");
  setFixedSize(480, 400);
  setStyleSheet(QString(kToolPanelStyle) + kPrintWindowStyle);
  setFocusPolicy(Qt::StrongFocus);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(18, 14, 18, 16);
  row->setSpacing(14);

  // The controls on a fixed column, the rest of the width for the page.
  auto* controls = new QWidget(this);
  controls->setFixedWidth(250);
  auto* left = new QVBoxLayout(controls);
  left->setContentsMargins(0, 0, 0, 0);
  left->setSpacing(8);
  auto* title = new QLabel(translated("Print"), controls);
  title->setProperty("role", "title");
  left->addWidget(title);
  auto* grid = new QGridLayout();
  grid->setVerticalSpacing(10);
  grid->addWidget(new QLabel(translated("Printer"), controls), 0, 0);
  auto* printerRow = new QHBoxLayout();
  // The list floats over a place kept for it in the row, so that it can grow over its caption while
  // the pointer is on it and long printer names can be read.
  auto* printerPlace = new QWidget(controls);
  printerPlace->setFixedSize(kPrinterListWidth, 28);
  printers_ = new QComboBox(this);
  printers_->setObjectName("printerList");
  printers_->installEventFilter(this);
  printerPlace->installEventFilter(this);
  printerPlace_ = printerPlace;
  auto* setup = new QToolButton(controls);
  setup->setText("...");
  setup->setToolTip(translated("Printer setup"));
  setup->setFocusPolicy(Qt::NoFocus);
  connect(setup, &QToolButton::clicked, this,
          [this] { runGuarded("PrintWindow::PrintWindow/printerSetup", [&] { printerSetup(); }); });
  printerRow->addWidget(printerPlace);
  printerRow->addWidget(setup);
  grid->addLayout(printerRow, 0, 1);
  grid->addWidget(new QLabel(translated("Landscape"), controls), 1, 0);
  landscape_ = new OnOffSwitch(controls);
  grid->addWidget(landscape_, 1, 1, Qt::AlignLeft);
  grid->addWidget(new QLabel(translated("Scaling"), controls), 2, 0);
  scaling_ = new QComboBox(controls);
  for (const char* mode : {"Best Fit", "Stretch to Fill", "Original Size"}) scaling_->addItem(translated(mode));
  grid->addWidget(scaling_, 2, 1);
  grid->addWidget(new QLabel(translated("Image DPI"), controls), 3, 0);
  imageDpi_ = new NumberBox(controls, 10, 2400, 0, 10);
  imageDpi_->setValue(print::kDefaultImageDpi);
  imageDpi_->setEnabled(false);
  grid->addWidget(imageDpi_, 3, 1);
  grid->addWidget(new QLabel(translated("Margin (mm)"), controls), 4, 0);
  margin_ = new NumberBox(controls, 0, 500, 1, 1);
  margin_->setValue(print::kDefaultMarginMm);
  grid->addWidget(margin_, 4, 1);
  left->addLayout(grid);
  left->addStretch(1);
  auto* buttons = new QHBoxLayout();
  auto* cancel = new QPushButton(translated("Cancel"), controls);
  print_ = new QPushButton(translated("Print"), controls);
  print_->setProperty("role", "primary");
  buttons->addWidget(cancel);
  buttons->addWidget(print_);
  left->addLayout(buttons);
  row->addWidget(controls);
  preview_ = new PagePreview(*this, this);
  row->addWidget(preview_, 1);

  connect(printers_, &QComboBox::currentIndexChanged, this,
          [this] { runGuarded("PrintWindow::PrintWindow/printer", [&] { updatePreview(); }); });
  connect(scaling_, &QComboBox::currentIndexChanged, this, [this] {
    runGuarded("PrintWindow::PrintWindow/scaling", [&] {
      imageDpi_->setEnabled(mode() == print::Scaling::OriginalSize);
      updatePreview();
    });
  });
  for (NumberBox* box : {imageDpi_, margin_}) {
    connect(box, &QDoubleSpinBox::valueChanged, this,
            [this] { runGuarded("PrintWindow::PrintWindow/numbers", [&] { updatePreview(); }); });
    connect(box, &NumberBox::keyReleased, this,
            [this] { runGuarded("PrintWindow::PrintWindow/numbers", [&] { updatePreview(); }); });
  }
  connect(landscape_, &OnOffSwitch::clicked, this,
          [this] { runGuarded("PrintWindow::PrintWindow/setLandscape", [&] { setLandscape(!landscapeOn_); }); });
  connect(cancel, &QPushButton::clicked, this,
          [this] { runGuarded("PrintWindow::PrintWindow/cancel", [&] { hide(); }); });
  connect(print_, &QPushButton::clicked, this,
          [this] { runGuarded("PrintWindow::PrintWindow/print", [&] { print(); }); });
  hide();
}

PrintWindow::~PrintWindow() = default;

void PrintWindow::replacePrinter(std::unique_ptr<QPrinter> printer) {
  if (!printer) return;
  printer_ = std::move(printer);
  fillPrinters();
  updatePreview();
}

void PrintWindow::toggle() {
  if (documentBusy(host_) || !host_.session().document.result) return;
  if (isVisible()) return hide();
  if (QWidget* p = parentWidget()) move((p->width() - width()) / 2, (p->height() - height()) / 2);
  QWidget* main = window();
  QWidget* focus = main->focusWidget();
  keysBefore_ = focus && focus != this && !isAncestorOf(focus) ? focus : main;
  show();
  raise();
  setFocus();
  fillPrinters();
  updatePreview();
}

void PrintWindow::fillPrinters() {
  const QSignalBlocker quiet(printers_);
  printers_->clear();
  const QStringList names = QPrinterInfo::availablePrinterNames();
  printers_->addItems(names);
  // Marked by its data, not its text: a system printer may have any name.
  printers_->addItem(translated("PDF file"), true);
  // A file printer stays chosen; without printers the file is what there is.
  if (names.isEmpty() || printer_->outputFormat() == QPrinter::PdfFormat) {
    printers_->setCurrentIndex(printers_->count() - 1);
    return;
  }
  // The printer in use, else the system's default, else the first.
  QString current = printer_->printerName();
  if (!names.contains(current)) current = QPrinterInfo::defaultPrinterName();
  if (!names.contains(current)) current = names.front();
  printers_->setCurrentIndex(int(names.indexOf(current)));
}

bool PrintWindow::pdfFileChosen() const { return printers_->currentData().toBool(); }

QString PrintWindow::askPdfFile() {
  const QString proposed = printer_->outputFileName();
  if (choosePdfFile) return choosePdfFile(proposed);
  QFileDialog dialog(this, translated("Print to PDF file"), proposed, translated("PDF file") + " (*.pdf)");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix("pdf");
  if (!proposed.isEmpty()) dialog.selectFile(proposed);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

void PrintWindow::printerSetup() {
  // The system's print dialog chooses the printer as well as its paper; here it only sets them up, so
  // its button does not say it prints.
  QPrintDialog dialog(printer_.get(), this);
  dialog.setObjectName("printerSetupDialog");
  dialog.setWindowTitle(translated("Printer setup"));
  dialog.setOptions(QAbstractPrintDialog::PrintShowPageSize | QAbstractPrintDialog::PrintToFile);
  for (auto* buttons : dialog.findChildren<QDialogButtonBox*>())
    if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok)) ok->setText(translated("OK"));
  if (dialog.exec() != QDialog::Accepted) return;
  fillPrinters();
  setLandscape(printer_->pageLayout().orientation() == QPageLayout::Landscape);
}

void PrintWindow::setLandscape(bool on) {
  landscapeOn_ = on;
  landscape_->setOn(on, true);
  updatePreview();
}

void PrintWindow::updatePreview() {
  const int index = printers_->currentIndex();
  if (pdfFileChosen()) {
    if (printer_->outputFormat() != QPrinter::PdfFormat) printer_->setOutputFormat(QPrinter::PdfFormat);
  } else if (index >= 0) {
    printer_->setPrinterName(printers_->itemText(index));
    // A printer given a file name writes the file instead of printing.
    if (!printer_->outputFileName().isEmpty()) printer_->setOutputFileName({});
  }
  printer_->setPageOrientation(landscapeOn_ ? QPageLayout::Landscape : QPageLayout::Portrait);
  preview_->update();
}

print::Scaling PrintWindow::mode() const {
  switch (scaling_->currentIndex()) {
    case 1: return print::Scaling::StretchToFill;
    case 2: return print::Scaling::OriginalSize;
    default: return print::Scaling::BestFit;
  }
}

print::PageMm PrintWindow::pageMm() const {
  const bool havePrinter = printers_->count() > 0 && printer_->isValid();
  if (!havePrinter) return print::pageSizeMm(false, 0, 0, 0, 0, landscapeOn_);
  const QRect page = printer_->pageLayout().fullRectPixels(printer_->resolution());
  print::PageMm out = print::pageSizeMm(true, page.width(), page.height(), printer_->resolution(),
                                        printer_->resolution(), landscapeOn_);
  out.unprintable = unprintableMm(*printer_);
  return out;
}

std::optional<print::PreviewLayout> PrintWindow::previewLayout() const {
  const gfx::ImageRef& result = host_.session().document.result;
  if (!result) return std::nullopt;
  return print::previewLayout(float(preview_->width()), float(preview_->height()), pageMm(), margin_->typedValue(),
                              mode(), result->width(), result->height(), imageDpi_->typedValue());
}

bool PrintWindow::print() {
  const gfx::ImageRef result = host_.session().document.result;
  if (!result) return false;
  if (pdfFileChosen()) {
    const QString file = askPdfFile();
    if (file.isEmpty()) return false;
    printer_->setOutputFileName(file);
  }
  hide();
  printer_->setResolution(int(print::kRequestedDpi));
  printer_->setFullPage(true);
  printer_->setPageOrientation(landscapeOn_ ? QPageLayout::Landscape : QPageLayout::Portrait);
  const double dx = printer_->logicalDpiX(), dy = printer_->logicalDpiY();
  if (!print::usableDpi(dx, dy)) {
    host_.showMessage(translated("The printer reports no usable resolution."));
    return false;
  }
  // The painter starts at the paper's corner; the picture goes inside what the printer can print on.
  const QRect page = printer_->pageLayout().fullRectPixels(printer_->resolution());
  const print::EdgesMm edge = unprintableMm(*printer_);
  const double pxX = dx / print::kMmPerInch, pxY = dy / print::kMmPerInch;
  const gfx::Rect printable{float(edge.left * pxX), float(edge.top * pxY), float(page.width() - edge.right * pxX),
                            float(page.height() - edge.bottom * pxY)};
  const auto target = print::printPlacement(printable, dx, dy, margin_->typedValue(), mode(), result->width(),
                                            result->height(), imageDpi_->typedValue());
  if (!target) {
    host_.showMessage(translated("The margin leaves no room on the page for the picture."));
    return false;
  }
  // Transparent parts print as white paper.
  QImage bitmap(result->width(), result->height(), QImage::Format_RGB32);
  if (bitmap.isNull()) {
    host_.showMessage(translated("Not enough memory"));
    return false;
  }
  bitmap.fill(Qt::white);
  {
    QPainter onWhite(&bitmap);
    onWhite.drawImage(0, 0, imageView(result));
  }
  QPainter painter;
  if (!painter.begin(printer_.get())) {
    host_.showMessage(translated("The printer could not be started."));
    return false;
  }
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(qrect(*target), bitmap, QRectF(bitmap.rect()));
  // The job is handed to the printer only here, so this is where most failures show.
  if (!painter.end() || printer_->printerState() == QPrinter::Error) {
    host_.showMessage(translated("The page could not be printed."));
    return false;
  }
  return true;
}

bool PrintWindow::eventFilter(QObject* watched, QEvent* event) {
  runGuarded("PrintWindow::eventFilter", [&] {
    const QEvent::Type t = event->type();
    if (watched == printers_ && (t == QEvent::Enter || t == QEvent::Leave)) {
      printerListWide_ = t == QEvent::Enter;
      placePrinterList();
    } else if (watched == printerPlace_ && (t == QEvent::Move || t == QEvent::Resize || t == QEvent::Show)) {
      placePrinterList();
    }
  });
  return FloatingCard::eventFilter(watched, event);
}

void PrintWindow::placePrinterList() {
  // Wide, it grows to the left, over its caption: "..." beside it stays where the pointer meets it.
  const int width = printerListWide_ ? kWidePrinterListWidth : kPrinterListWidth;
  const QPoint at = printerPlace_->mapTo(this, QPoint(printerPlace_->width() - width, 0));
  printers_->setGeometry(at.x(), at.y(), width, printerPlace_->height());
  printers_->raise();
}

void PrintWindow::hideEvent(QHideEvent* e) {
  FloatingCard::hideEvent(e);
  // Closed by itself, not hidden with the main window.
  if (isHidden()) runGuarded("PrintWindow::hideEvent", [&] { giveBackKeys(); });
}

void PrintWindow::giveBackKeys() {
  QWidget* main = window();
  if (!main->isVisible()) return;
  // The file dialog is a window of its own; without a window manager, nothing gives the keyboard back
  // to this one when it closes, though the toolkit may still take this one for the active window.
  main->activateWindow();
  // Focus moved elsewhere in the main window while this one was open stays there.
  QWidget* focus = main->focusWidget();
  if (focus && focus != this && !isAncestorOf(focus)) return;
  QWidget* to = keysBefore_ && keysBefore_->isVisible() && keysBefore_->isEnabled() ? keysBefore_.data() : main;
  to->setFocus(Qt::OtherFocusReason);
}

void PrintWindow::keyPressEvent(QKeyEvent* e) {
  runGuarded("PrintWindow::keyPressEvent", [&] {
    if (e->key() == Qt::Key_Escape) hide();
    e->accept();
  });
}

}  // namespace app
