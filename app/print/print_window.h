// Printing the result picture on one page: the floating print window with the printer, orientation,
// scaling, picture resolution and margin, a live preview of the page, and the print itself at 300 dpi.
#pragma once
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/document/document_host.h"
#include "app/panels/common/tool_panel.h"
#include "app/print/print_layout.h"

class QComboBox;
class QPrinter;
class QPushButton;

namespace app {

class NumberBox;
class OnOffSwitch;

class PrintWindow : public FloatingCard {
  Q_OBJECT
public:
  // The window floats over `parent` (the main window).
  PrintWindow(DocumentHost& host, QWidget* parent);
  ~PrintWindow() override;

  // Opens the window, or closes it when it is open. Nothing while a run writes the document or
  // without a picture.
  void toggle();
  // Prints the result on the chosen printer and closes the window; the PDF file entry first asks for
  // the file's name (false, the window still open, when none is given). False (with a message) when the
  // margin leaves no room, the printer's resolution is not usable or the printer does not start.
  bool print();
  // Answers the PDF file's name instead of the user (a window test's); empty means cancelled. Given the
  // name printed to last, if any.
  std::function<QString(const QString& proposed)> choosePdfFile;

  QPrinter& printer() { return *printer_; }
  // Prints to this printer from now on (a file printer, say); the list shows it chosen.
  void replacePrinter(std::unique_ptr<QPrinter> printer);

  QComboBox* printers() const { return printers_; }
  QComboBox* scaling() const { return scaling_; }
  NumberBox* marginBox() const { return margin_; }
  NumberBox* imageDpiBox() const { return imageDpi_; }
  OnOffSwitch* landscapeSwitch() const { return landscape_; }
  QPushButton* printButton() const { return print_; }
  bool landscape() const { return landscapeOn_; }
  void setLandscape(bool on);
  // What the preview shows for its current size (for checks).
  std::optional<print::PreviewLayout> previewLayout() const;

  // The printer list's width: wider while the pointer is on it.
  static constexpr int kPrinterListWidth = 130, kWidePrinterListWidth = 200;

protected:
  void keyPressEvent(QKeyEvent* e) override;
  // However the window closes, the keys go back to the main window.
  void hideEvent(QHideEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  class PagePreview;
  void fillPrinters();
  void giveBackKeys();
  // The list's last entry, there on every machine: the page written to a PDF file.
  bool pdfFileChosen() const;
  QString askPdfFile();
  void placePrinterList();
  void printerSetup();
  void updatePreview();
  print::Scaling mode() const;
  // The page the preview shows, in millimetres.
  print::PageMm pageMm() const;

  DocumentHost& host_;
  std::unique_ptr<QPrinter> printer_;
  QComboBox* printers_ = nullptr;
  QWidget* printerPlace_ = nullptr;
  bool printerListWide_ = false;
  QComboBox* scaling_ = nullptr;
  NumberBox* imageDpi_ = nullptr;
  NumberBox* margin_ = nullptr;
  OnOffSwitch* landscape_ = nullptr;
  PagePreview* preview_ = nullptr;
  QPushButton* print_ = nullptr;
  bool landscapeOn_ = false;
  // Where the keys were when the window opened.
  QPointer<QWidget> keysBefore_;
};

}  // namespace app
