/*
 * Lets the user pick a paper texture, tune its strength and scale over a live preview of the
 * result picture, and hand the choice on. loadTextures fills the tiles and the matching picture
 * list, selectTile prepares the chosen texture, and changes to the choice or the boxes lead to a
 * repaint in which paintPreview renders the visible part of the photo. The preview box only turns
 * mouse input into pan and zoom of the panel's view. Apply and cancel both store the settings
 * before closing; only apply reports the texture through onSelected.
 */
#include "app/panels/texture/texture_panel.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/controls/panel_controls.h"
#include "app/document/document_host.h"
#include "app/document/open_rules.h"
#include "gfx/canvas.h"
#include "rtl/numbers.h"

namespace app {

// --- TexturePreviewView ---

void TexturePreviewView::centre(float boxW, float boxH, int photoW, int photoH) {
  // Pan is the photo's top-left corner in box pixels. The photo counts at its own size, so this
  // centres it for a zoom of 1: a 1000 wide photo in a 300 wide box gets panX -350.
  panX = (boxW - float(photoW)) / 2;
  panY = (boxH - float(photoH)) / 2;
}

float TexturePreviewView::wheel(bool in, float boxW, float boxH) {
  const float f = in ? 1.1f : 1 / 1.1f;
  const float old = zoom;
  zoom = std::clamp(old * f, kMinZoom, kMaxZoom);
  // The photo point under the box's middle stays there.
  const float cx = boxW / 2, cy = boxH / 2;
  // Uses zoom / old and not f, because the clamp may have shortened the step. With a 300 wide box
  // and panX -350, going from zoom 1 to 1.1 gives panX -400, and photo column 500 stays under the
  // middle.
  panX = cx - (cx - panX) * zoom / old;
  panY = cy - (cy - panY) * zoom / old;
  // The unclamped step, so a caller can scale something else by it even when the zoom has reached
  // its limit.
  return f;
}

// Maps the box into photo pixels, cuts that to the photo, and maps the cut back. With box width
// 300, panX 50, zoom 2 and photo width 100, the box covers -25 to 125, so src runs from 0 to 100
// and dst from 50 to 250.
TexturePreviewView::Visible TexturePreviewView::visible(float boxW, float boxH, int photoW, int photoH) const {
  Visible v;
  const float z = zoom;
  const float x0 = -panX / z, y0 = -panY / z;
  const float x1 = x0 + boxW / z, y1 = y0 + boxH / z;
  v.src = {std::max(0.0f, x0), std::max(0.0f, y0), std::min(float(photoW), x1), std::min(float(photoH), y1)};
  v.dst = {(v.src.l - x0) * z, (v.src.t - y0) * z, (v.src.r - x0) * z, (v.src.b - y0) * z};
  // A photo panned right out of the box gives a negative width here, which becomes 0 and tells the
  // painter to draw nothing.
  v.w = std::max(0, int(rtl::roundHalfEven(v.src.width())));
  v.h = std::max(0, int(rtl::roundHalfEven(v.src.height())));
  return v;
}

// --- The preview box ---

class TexturePreviewBox : public QWidget {
public:
  explicit TexturePreviewBox(TexturePanel& panel) : QWidget(&panel), panel_(panel) {
    setFixedSize(TexturePanel::kPreviewSide, TexturePanel::kPreviewSide);
    setObjectName("texturePreview");
    // Clicking or dragging in the preview leaves the keyboard focus where it is, for instance in a
    // number box.
    setFocusPolicy(Qt::NoFocus);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    runGuarded("TexturePreviewBox::paintEvent", [&] { panel_.paintPreview(*this); });
  }
  void mousePressEvent(QMouseEvent* e) override {
    runGuarded("TexturePreviewBox::mousePressEvent", [&] {
      if (e->button() != Qt::LeftButton) return;
      panning_ = true;
      last_ = e->position();
      setCursor(Qt::SizeAllCursor);
    });
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    runGuarded("TexturePreviewBox::mouseMoveEvent", [&] {
      // Moves also arrive while another button is held; only a drag begun with the left one pans.
      if (!panning_) return;
      const QPointF at = e->position();
      // Pan is in box pixels, so the photo follows the pointer one to one at any zoom. Each move
      // adds only the step since last_.
      panel_.view_.panX += float(at.x() - last_.x());
      panel_.view_.panY += float(at.y() - last_.y());
      last_ = at;
      update();
    });
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    runGuarded("TexturePreviewBox::mouseReleaseEvent", [&] {
      if (e->button() != Qt::LeftButton) return;
      panning_ = false;
      unsetCursor();
    });
  }
  void wheelEvent(QWheelEvent* e) override {
    // Accepted before anything else, so the wheel does not pass on to a parent even when the delta
    // is zero.
    e->accept();
    runGuarded("TexturePreviewBox::wheelEvent", [&] {
      // Falls back to the sideways delta for wheel turns that report no vertical one.
      const int delta = e->angleDelta().y() != 0 ? e->angleDelta().y() : e->angleDelta().x();
      if (delta == 0) return;
      panel_.previewWheel(delta > 0, e->modifiers().testFlag(Qt::ControlModifier));
    });
  }

private:
  TexturePanel& panel_;
  bool panning_ = false;
  // In box coordinates; meaningful only while panning_ is set.
  QPointF last_;
};

// --- TexturePanel ---

namespace {

constexpr int kMargin = 24;
constexpr QRgb kTileArea = 0xFF314158;
constexpr QRgb kPreviewBackground = 0xFFD3D3D3;
constexpr float kPreviewRadius = 16;

// The tile area: a rounded rectangle of its own colour behind the grid.
class TileArea : public QWidget {
public:
  using QWidget::QWidget;

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 15, 15);
    p.fillPath(path, QColor::fromRgba(kTileArea));
  }
};

}  // namespace

// Lays everything out at fixed positions within kWidth x kHeight and connects the controls. The
// grid stays empty until loadTextures is called.
TexturePanel::TexturePanel(PanelHost& host, DocumentHost& document, KeptTextureChoice& kept)
    : ToolPanel(host, QSize(kWidth, kHeight)), document_(document), kept_(kept) {
  setObjectName("texturePanel");
  QLabel* title = makeLabel(translated("Click on your chosen texture"), true);
  title->setGeometry(kMargin, 18, 500, 28);

  auto* area = new TileArea(this);
  area->setGeometry(kMargin, 60, 410, 260);
  tiles_ = new TileGrid(area);
  tiles_->setObjectName("textureTiles");
  // Three columns of tiles fill the area's height with two rows; the spare width takes the scroll bar.
  tiles_->setGeometry(10, 0, 400, 260);
  connect(tiles_, &TileGrid::tileClicked, this, [this](int i) { selectTile(i); });

  // Right of the tiles: the preview with the strength and scale under it.
  const int column = kMargin + 410 + 24, columnWidth = kWidth - kMargin - column;
  const int previewX = column + (columnWidth - kPreviewSide) / 2;
  preview_ = new TexturePreviewBox(*this);
  preview_->move(previewX, 60);

  const int boxWidth = 90, rowY = 60 + kPreviewSide + 20;
  QLabel* strengthLabel = makeLabel(translated("strength"));
  strengthLabel->setGeometry(previewX, rowY, kPreviewSide - boxWidth - 8, 28);
  strengthBox_ = new NumberBox(this, 0, 100, 0, 1);
  strengthBox_->setObjectName("textureStrength");
  strengthBox_->setGeometry(previewX + kPreviewSide - boxWidth, rowY, boxWidth, 28);
  // Both boxes get their starting values before valueChanged is connected, so building the panel
  // asks for no repaint.
  strengthBox_->setValue(50);
  QLabel* scaleLabel = makeLabel(translated("scale"));
  scaleLabel->setGeometry(previewX, rowY + 40, kPreviewSide - boxWidth - 8, 28);
  scaleBox_ = new NumberBox(this, 0.1, 10, 2, 0.1);
  scaleBox_->setObjectName("textureScale");
  scaleBox_->setGeometry(previewX + kPreviewSide - boxWidth, rowY + 40, boxWidth, 28);
  scaleBox_->setValue(1);
  for (NumberBox* box : {strengthBox_, scaleBox_}) {
    connect(box, &QDoubleSpinBox::valueChanged, this,
            [this] { runGuarded("TexturePanel::TexturePanel/strengthOrScale", [&] { refreshPreview(); }); });
    // Typing repaints once the keys have rested for a while.
    connect(box, &NumberBox::keyReleased, this, [this] { previewTimer_.start(); });
  }
  // Starting a running timer restarts it, so a burst of keys leads to one timed repaint,
  // kDebounceMs after the last release.
  previewTimer_.setSingleShot(true);
  previewTimer_.setInterval(kDebounceMs);
  connect(&previewTimer_, &QTimer::timeout, this,
          [this] { runGuarded("TexturePanel::TexturePanel/refreshPreview", [&] { refreshPreview(); }); });

  loadButton_ = makeButton(translated("Load custom texture"));
  loadButton_->setObjectName("loadCustomTexture");
  loadButton_->adjustSize();
  loadButton_->move(kMargin, 60 + 260 + 16);
  connect(loadButton_, &QPushButton::clicked, this,
          [this] { runGuarded("TexturePanel::TexturePanel/loadCustomTexture", [&] { loadCustomTexture(); }); });

  applyButton_ = makeButton(translated("Apply texture"), true);
  applyButton_->setObjectName("applyTexture");
  cancelButton_ = makeButton(translated("Cancel"));
  cancelButton_->setObjectName("cancelTexture");
  // The buttons take their final size first, because the positions below are counted back from the
  // right and bottom edges; cancel is then placed from where apply ended up.
  applyButton_->adjustSize();
  cancelButton_->adjustSize();
  const int buttonsY = kHeight - kMargin - applyButton_->height();
  applyButton_->move(kWidth - kMargin - applyButton_->width(), buttonsY);
  cancelButton_->move(applyButton_->x() - 12 - cancelButton_->width(), buttonsY);
  connect(applyButton_, &QPushButton::clicked, this,
          [this] { runGuarded("TexturePanel::TexturePanel/apply", [&] { apply(); }); });
  connect(cancelButton_, &QPushButton::clicked, this,
          [this] { runGuarded("TexturePanel::TexturePanel/cancel", [&] { cancel(); }); });
}

// The preview and apply both read the boxes through these two functions, so what is shown and what
// is handed on come from the same typed text.
double TexturePanel::strengthValue() const { return strengthBox_->typedValue(); }
double TexturePanel::scaleValue() const { return scaleBox_->typedValue(); }

// Replaces the whole list. The old selection is dropped first, so the next selectTile computes its
// luma map afresh.
void TexturePanel::loadTextures(const engine::NamedImageList& list) {
  textures_.clear();
  tiles_->clear();
  selectedTexture_.reset();
  selectedLuma_ = {};
  for (const engine::NamedImage& t : list) {
    // Skipped in both lists at once: textures_ and the tiles must keep the same indexes, since
    // selectTile uses a tile's index to look up its picture.
    if (!t.image || t.image->width() <= 0 || t.image->height() <= 0) continue;
    textures_.push_back(t);
    tiles_->addTile(QString::fromStdString(t.name), imageView(t.image), TileGrid::Thumb::Tiled);
  }
  restoreSettings();
  // Only when no kept choice was restored: the second tile if there is one, otherwise the first.
  // An empty list leaves nothing selected.
  if (tiles_->selected() < 0 && tiles_->count() > 0) selectTile(tiles_->count() >= 2 ? 1 : 0);
}

// An index outside the tiles, including -1, changes nothing.
void TexturePanel::selectTile(int index) {
  if (index < 0 || index >= tiles_->count()) return;
  tiles_->setSelected(index);
  const gfx::ImageRef& picture = textures_[size_t(index)].image;
  // The luma map is worked out only for a different picture; clicking the same tile again just
  // repaints.
  if (picture != selectedTexture_) {
    selectedTexture_ = picture;
    selectedLuma_ = engine::textureLumaMap(picture.get());
  }
  refreshPreview();
}

// Called on apply and on cancel alike, so cancelling also keeps the boxes and the tile for the
// next time. The tile's name goes to kept_, the strength, scale and picture to the session's
// options.
void TexturePanel::storeSettings() {
  kept_.valid = true;
  const int index = tiles_->selected();
  if (index >= 0) {
    const QString name = tiles_->name(index);
    // A tile without a name leaves the earlier kept name standing, while the number, counted from
    // 1, is updated regardless.
    if (!name.isEmpty()) kept_.name = name;
    kept_.number = index + 1;
  }
  engine::PaperTexture& paper = document_.session().options.paperTexture;
  paper.strength = float(strengthBox_->value());
  paper.scale = float(scaleBox_->value());
  if (selectedTexture_) paper.picture = selectedTexture_;
}

void TexturePanel::restoreSettings() {
  // Nothing is restored until storeSettings has run once for this kept choice; the boxes then keep
  // their starting values.
  if (!kept_.valid) return;
  const engine::PaperTexture& paper = document_.session().options.paperTexture;
  {
    // The boxes take the kept values without a repaint each; the selection below repaints.
    const QSignalBlocker blockStrength(strengthBox_), blockScale(scaleBox_);
    strengthBox_->setValue(double(paper.strength));
    scaleBox_->setValue(double(paper.scale));
  }
  if (kept_.name.isEmpty()) return;
  // Looked up by name, because an index may point to another texture once the list has changed.
  // When the name is gone the boxes keep the restored values and loadTextures picks a default
  // tile.
  const int index = tiles_->findByName(kept_.name);
  if (index < 0) return;
  selectTile(index);
  tiles_->scrollToTile(index);
}

void TexturePanel::apply() {
  // The close is queued, so another click can still arrive before the panel goes; the flag keeps
  // onSelected from being called twice.
  if (closing_) return;
  closing_ = true;
  // Stored before onSelected runs, so its receiver already finds the new values in the session's
  // options.
  storeSettings();
  // The strength goes out whole; the typed text counts, kept within the box's range.
  if (selectedTexture_ && onSelected)
    onSelected(selectedTexture_, int(rtl::roundHalfEven(strengthValue())), float(scaleValue()));
  closeQueued();
}

void TexturePanel::cancel() {
  if (closing_) return;
  closing_ = true;
  storeSettings();
  closeQueued();
}

// Empty when the user dismisses the dialog.
QString TexturePanel::askTextureFile() {
  return QFileDialog::getOpenFileName(document_.dialogParent(), QString(), QString());
}

void TexturePanel::loadCustomTexture() {
  const QString file = askTextureFile();
  if (file.isEmpty()) return;
  const PictureFile read = readPictureFile(std::filesystem::path(QFile::encodeName(file).toStdString()), {},
                                           kMaxDecorationPixels);
  // A file that cannot be read is reported with its path, and the list and selection stay as they
  // were.
  if (read.failure) {
    document_.showMessage(translated("Error: ") + translated(read.failure) + file);
    return;
  }
  engine::AssetRepository& assets = engine::AssetRepository::instance();
  // The tile is named after the file without its last extension: "paper.old.png" becomes
  // "paper.old".
  assets.appendTexture(QFileInfo(file).completeBaseName().toStdString(), read.picture);
  loadTextures(assets.textureList());
  // loadTextures has just selected the kept or default tile, so the new one is chosen explicitly.
  // This relies on the repository listing the added texture last.
  const int last = tiles_->count() - 1;
  selectTile(last);
  tiles_->scrollToTile(last);
}

// update() only schedules a paint, so several changes in a row can end in a single one.
void TexturePanel::refreshPreview() { preview_->update(); }

void TexturePanel::previewWheel(bool in, bool ctrl) {
  const float f = view_.wheel(in, float(preview_->width()), float(preview_->height()));
  // With Ctrl the texture's scale takes the same step as the zoom, so 2 becomes 2.2 on the way in.
  // The limits are those of the scale box.
  if (ctrl) scaleBox_->setValue(std::clamp(scaleValue() * double(f), 0.1, 10.0));
  preview_->update();
}

// Renders into a surface of device pixels and then shows it through Qt. Scaling the canvas by dpr
// lets the rest work in the box's own units: a 300 wide box at 1.5 gets a 450 pixel surface.
void TexturePanel::paintPreview(QWidget& box) {
  ++previewPaints_;
  const qreal dpr = box.devicePixelRatioF();
  const float boxW = float(box.width()), boxH = float(box.height());
  const int pw = std::max(1, int(std::lround(boxW * dpr))), ph = std::max(1, int(std::lround(boxH * dpr)));
  auto surface = gfx::Surface::make(pw, ph);
  if (!surface) return;
  const gfx::ImageRef photo = document_.session().document.result;
  const char* text = nullptr;
  {
    gfx::Canvas c(*surface);
    c.scale(float(dpr), float(dpr));
    // The clip stays in force for the background and the photo, which gives both the rounded
    // corners.
    c.clipRoundRect(gfx::Rect::xywh(0, 0, boxW, boxH), kPreviewRadius, kPreviewRadius, true);
    c.clear(kPreviewBackground);
    if (!photo) {
      text = "No image loaded";
    } else {
      // The photo's size is known only here, so centring waits for the first paint that has one.
      // Later paints keep the user's pan.
      if (firstDraw_) {
        view_.centre(boxW, boxH, photo->width(), photo->height());
        firstDraw_ = false;
      }
      const TexturePreviewView::Visible v = view_.visible(boxW, boxH, photo->width(), photo->height());
      if (v.w > 0 && v.h > 0) {
        if (!selectedTexture_) {
          c.drawImageRect(photo, v.src, v.dst, gfx::Sampling::mitchell());
          text = "Select a texture";
        } else if (auto part = gfx::Surface::make(v.w, v.h)) {
          // The relief at photo resolution on the visible part only, counted from its corner.
          {
            gfx::Canvas pc(*part);
            // The part has whole pixels, so a visible width of 100.4 is drawn into 100; the relief
            // then works on photo-sized pixels whatever the zoom, and the result is stretched to
            // v.dst afterwards.
            pc.drawImageRect(photo, v.src, gfx::Rect::xywh(0, 0, float(v.w), float(v.h)), gfx::Sampling::mitchell());
          }
          engine::paperRelief(part->data(), part->width(), part->height(), size_t(part->width()), selectedLuma_,
                              strengthValue(), float(scaleValue()), 0);
          c.drawImageRect(part->snapshot(), gfx::Rect::xywh(0, 0, float(v.w), float(v.h)), v.dst,
                          gfx::Sampling::mitchell());
        }
      }
    }
  }
  QPainter p(&box);
  // QImage uses the surface's memory without copying it, so the surface must stay alive until
  // drawImage is done.
  QImage view(reinterpret_cast<const uchar*>(surface->data()), surface->width(), surface->height(),
              qsizetype(surface->rowBytes()), QImage::Format_ARGB32_Premultiplied);
  // Without this Qt would take each device pixel for a whole unit and draw the picture too large
  // on a scaled screen.
  view.setDevicePixelRatio(dpr);
  p.drawImage(0, 0, view);
  // Painted, so it is named for what reads the screen aloud (and for the check that every text is
  // translated) too.
  if (const QString name = text ? translated(text) : QString(); box.accessibleName() != name)
    box.setAccessibleName(name);
  if (text) {
    // From a baseline left of the middle.
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont f = box.font();
    f.setPixelSize(14);
    p.setFont(f);
    // White over the photo, grey on the light background when there is none.
    p.setPen(photo ? QColor(Qt::white) : QColor(0xA9, 0xA9, 0xA9));
    p.drawText(QPointF(boxW / 2 - 60, boxH / 2), translated(text));
  }
}

}  // namespace app
