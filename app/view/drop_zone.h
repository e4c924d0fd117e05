// The drop zone: the rectangle in the middle of the empty workspace that invites the user to drop a
// picture on it or to browse for one. It is shown while the document has no picture and keeps itself
// centred in its parent (the workspace).
#pragma once
#include <QColor>
#include <QWidget>

namespace engine {
class Session;
}

class QLabel;

namespace app {

class DocumentCommands;

class DropZone : public QWidget {
  Q_OBJECT
public:
  static constexpr int kWidth = 350, kHeight = 250;
  static constexpr QRgb kOutline = 0xFF4B5563;       // at rest
  static constexpr QRgb kOutlineHover = 0xFF999999;  // under the mouse

  // `parent` is the workspace; the zone centres itself in it whenever it is resized.
  DropZone(DocumentCommands& commands, engine::Session& session, QWidget* parent);

  // Visible exactly while the document has no picture: call after the pictures were replaced.
  void syncWithDocument();
  // The outline's colour now; the icon always takes the same colour.
  QColor outlineColor() const { return outline_; }
  // The "Browse files" link.
  QWidget* browseLink() const;

public slots:
  // "Browse files": the open dialog, then the chosen picture.
  void browseForFile();
  // Re-reads the captions in the current language.
  void retranslate();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void dragEnterEvent(QDragEnterEvent*) override;
  void dragMoveEvent(QDragMoveEvent*) override;
  void dropEvent(QDropEvent*) override;

private:
  void setOutline(QRgb color);
  void centreInParent();

  DocumentCommands& commands_;
  engine::Session& session_;
  QColor outline_ = QColor::fromRgba(kOutline);
  QLabel* title_ = nullptr;       // "No image loaded"
  QLabel* prompt_ = nullptr;      // "Drop image here or"
  QLabel* browseLink_ = nullptr;  // "Browse files"
};

}  // namespace app
