// The frame panel: the user picks a picture frame from the tiles, sets the margin's size and colour,
// watches the current picture inside the frame in a small preview, and applies the frame (both
// pictures, composed by the hosting) or the brush-stroke frame instead. A PNG of the user's own is
// added to the frame list for the rest of the run.
#pragma once
#include <QImage>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

#include "app/panels/common/tool_panel.h"
#include "gfx/image.h"
#include "gfx/types.h"

class QPushButton;

namespace app {

class DocumentHost;
// What the panel remembers from one opening to the next besides the margin and colour, which live in
// the run options where scripts read them. Its host keeps it.
struct KeptFrameChoice {
  bool valid = false;  // a panel has been closed at least once
  QString name;        // the chosen tile's name
  int number = 0;      // its position in the list, from 1
};

// --- The panel's geometry, without widgets ---

// The frame's opening as fractions (left, top, right, bottom) of its width and height, by the one
// opening rule the composition uses; (0, 0, 1, 1) without a frame.
gfx::Rect openingFractions(const gfx::ImageRef& frame);
// A frame that is only a margin: its opening is the whole picture.
bool isMarginOnlyFrame(const gfx::ImageRef& frame);

// Where the preview (or the margin-only thumbnail) draws in `dest`. A margin-only frame: the colour
// band takes m / (picture side + 2m) of each side and the frame itself is not drawn. Framed: the
// opening is filled with the colour and the picture is inset in it by the margin scaled by the
// preview's width over the frame's.
struct FramePreviewLayout {
  bool marginOnly = false;
  gfx::Rect colorArea;  // filled with the margin colour
  gfx::Rect picture;    // the photo stretched into it; empty: no photo drawn
};
FramePreviewLayout framePreviewLayout(gfx::Rect dest, gfx::Rect opening, double margin, int pictureW, int pictureH,
                                      int frameW);

// The margin "Apply frame" hands on: the typed value when it is a finite number, clamped to
// 0..2500 and rounded half to even.
int appliedFrameMargin(double typed);

// The frame thumbnail of a tile: at most `limit` pixels a side, scaled with high-quality sampling.
QImage frameThumbnail(const gfx::ImageRef& frame, int limit = 240);

class FramePanel : public ToolPanel {
  Q_OBJECT
public:
  static constexpr int kDefaultMargin = 150;
  static constexpr int kBrushSize = 40;

  FramePanel(PanelHost& host, DocumentHost& document, KeptFrameChoice& kept);

  // "Apply frame": the frame picture, the margin in pixels and its colour. The receiver closes the
  // overlay when its work ends; the panel has hidden itself by then.
  std::function<void(const gfx::ImageRef& frame, int margin, gfx::Color color)> onFrameSelected;
  // "Apply brushstrokes frame": the colour, the committed margin and the brush size.
  std::function<void(gfx::Color color, int width, int brushSize)> onBrushstrokesFrame;
  // Asks for the custom frame's file; empty when the user gives none. A file dialog unless replaced.
  std::function<QString()> askFrameFile;

  void apply() override;
  void cancel() override;
  void applyBrushstrokes();
  void loadCustomFrame();
  void selectTile(int index);

  TileGrid& tiles() { return *grid_; }
  NumberBox& marginBox() { return *marginBox_; }
  ColorButton& colorButton() { return *colorButton_; }
  QPushButton& applyButton() { return *applyButton_; }
  QWidget& preview() { return *preview_; }
  // The opening of the selected frame as fractions, as the preview draws it.
  gfx::Rect opening() const { return opening_; }
  // The margin the preview shows: the typed one once the pause after typing is over.
  double previewMargin() const { return previewMargin_; }
  QTimer& previewTimer() { return previewTimer_; }

private:
  friend class FramePreview;
  struct Entry {
    QString name;
    gfx::ImageRef image;  // full size
    bool marginOnly = false;
  };

  void loadFrames();
  void restoreSettings();
  void storeSettings();
  gfx::Color color() const;
  void refreshPreview();
  QImage marginOnlyThumbnail() const;
  void paintPreview(QPainter& p, QRectF dest);

  DocumentHost& document_;
  KeptFrameChoice& kept_;
  TileGrid* grid_ = nullptr;
  NumberBox* marginBox_ = nullptr;
  ColorButton* colorButton_ = nullptr;
  QPushButton* applyButton_ = nullptr;
  QWidget* preview_ = nullptr;
  QTimer previewTimer_;
  std::vector<Entry> frames_;
  gfx::Rect opening_{0, 0, 1, 1};
  double previewMargin_ = kDefaultMargin;
  QImage photo_;                 // the result, downscaled once for the preview
  int photoW_ = 0, photoH_ = 0;  // its real size
  QImage framePreview_;          // the selected frame stretched to the preview's size
};

}  // namespace app
