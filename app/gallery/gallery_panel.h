// The gallery strip over the bottom edge of the workspace: a faint 20-pixel bar with a "Show gallery"
// tab when closed; open, 110 pixels with the thumbnails newest first and a button that adds a picture
// file. A thumbnail becomes the source or the result from its right-click menu, or is dragged onto the
// workspace.
#pragma once
#include <QPoint>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/document/document_host.h"
#include "app/gallery/gallery.h"

class QLabel;
class QMimeData;
class QScrollArea;
class QHBoxLayout;
class QToolButton;

namespace engine {
struct TaskEnd;
}
namespace gfx::codec {
struct Decoded;
}

namespace app {

class WorkspaceView;
class GalleryThumbnail;
class GalleryMagnifier;

class GalleryPanel : public QWidget {
  Q_OBJECT
public:
  static constexpr int kClosedHeight = 20;
  static constexpr int kOpenHeight = 110;

  GalleryPanel(DocumentHost& host, WorkspaceView& workspace, QWidget* parent);
  ~GalleryPanel() override;

  Gallery& gallery() { return gallery_; }
  int thumbnailCount() const { return int(thumbs_.size()); }
  GalleryThumbnail* thumbnail(int index) const { return thumbs_[size_t(index)]; }

  // The history's saved-event (main thread): adds thumbnails for what the save stored.
  void historyImageSaved(const gfx::ImageRef& display, const gfx::ImageRef& source, bool isSourceChange);
  // Adds a picture file at the front, read on a worker with the progress display and Esc; source and
  // result stay as they are. True when the read started; a bad file says so when it ends.
  bool addPictureFile(const QString& path);

  bool isOpen() const { return height() > 50; }
  void toggle();
  // Keeps the strip on the parent's bottom edge, as wide as the parent.
  void placeInParent();

  // The right-click menu's two commands and a thumbnail dropped on the workspace. Each refuses while an
  // effect runs, like every other command that replaces the document. True when something changed.
  bool setAsSource(int index);
  bool setAsResult(int index);
  bool dropThumbnail(int index);
  // Shown for a drop while a picture is open: blends the thumbnail over the result.
  std::function<void(const gfx::ImageRef&)> onBlend;

  // The drag of a thumbnail carries, in its own data under this type, which entry of which gallery it
  // is: saves during the drag move entries along, and another running program may offer the same type.
  static QString mimeType();
  QMimeData* dragData(int index) const;
  // The index the dragged entry has now, or -1 when the data is no thumbnail drag of this gallery.
  int draggedIndex(const QMimeData* mime) const;

  void rebuildHints();
  // The hints and the toggle's caption in the current language.
  void retranslate() {
    rebuildHints();
    updateTab();
  }
  // Back to the start: no entries, the lens hidden and the panel closed.
  void clearAll();
  GalleryMagnifier& magnifier() { return *lens_; }

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  friend class GalleryThumbnail;
  void showContextMenu(GalleryThumbnail* thumb, QPoint globalPos);
  void insertThumbnails(int added);
  void updateTab();
  void chooseAndAddFile();
  // The end of addPictureFile's read: the thumbnail, or the message why there is none.
  void addReadPicture(const engine::TaskEnd& end, const gfx::codec::Decoded& decoded, std::vector<uint8_t>& bytes,
                      const std::string& error, const QString& path);

  DocumentHost& host_;
  WorkspaceView& workspace_;
  Gallery gallery_;
  std::vector<GalleryThumbnail*> thumbs_;  // same order as the gallery's entries
  QLabel* tab_ = nullptr;
  QToolButton* add_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* strip_ = nullptr;
  QHBoxLayout* stripLayout_ = nullptr;
  GalleryMagnifier* lens_ = nullptr;
  bool hovered_ = false;
  bool menuOpen_ = false;
  // Where the pointer was when the strip opened: a thumbnail that slid under a pointer resting there
  // shows no lens until the pointer moves.
  std::optional<QPoint> openedUnder_;
};

// One thumbnail: the entry's cached render on a dark rounded tile, a blue dot for a source picture.
class GalleryThumbnail : public QWidget {
  Q_OBJECT
public:
  GalleryThumbnail(GalleryPanel& panel, QWidget* parent);
  // Index of this thumbnail's entry: its position in the strip.
  int index() const;

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

private:
  GalleryPanel& panel_;
  QPoint pressPos_;
  bool pressed_ = false;
};

}  // namespace app
