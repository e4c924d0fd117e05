// The paper-texture panel: a grid of textures, their strength and scale, and a small preview of the
// relief on the current picture that can be panned and zoomed. "Apply texture" hands the choice to the
// window; apply and cancel alike keep the choice for the next opening and for the effects.
#pragma once
#include <QString>
#include <QTimer>
#include <functional>

#include "app/panels/common/tool_panel.h"
#include "engine/asset_repository.h"
#include "engine/paper_texture.h"
#include "gfx/image.h"
#include "gfx/types.h"

class QPushButton;

namespace app {

class DocumentHost;
// What the panel remembers from one opening to the next besides the picture, strength and scale, which
// live in the run options' paper texture. Its host keeps it.
struct KeptTextureChoice {
  bool valid = false;
  QString name;
  int number = 1;
};

// Where the photo lies in the preview box: its top-left corner in box pixels and the box pixels per
// photo pixel. Pure, so that the panning and zooming can be checked without a widget.
struct TexturePreviewView {
  static constexpr float kMinZoom = 0.1f, kMaxZoom = 5;
  float panX = 0, panY = 0;
  float zoom = 1;

  // The photo's middle in the middle of the box at 100 %.
  void centre(float boxW, float boxH, int photoW, int photoH);
  // One wheel step (in when `in`), about the box's middle, within kMinZoom..kMaxZoom; returns the
  // factor the step asked for (1.1 or 1 / 1.1), which Ctrl also applies to the scale.
  float wheel(bool in, float boxW, float boxH);

  // The part of the photo under the box, in photo pixels, and where it is drawn in the box. `w` and
  // `h` are the part's size rounded to whole pixels: the relief is computed at photo resolution on
  // that many pixels; 0 when nothing of the photo shows.
  struct Visible {
    gfx::Rect src, dst;
    int w = 0, h = 0;
  };
  Visible visible(float boxW, float boxH, int photoW, int photoH) const;
};

class TexturePanel : public ToolPanel {
  Q_OBJECT
public:
  static constexpr int kWidth = 742, kHeight = 500;
  static constexpr int kPreviewSide = 200;
  static constexpr int kDebounceMs = 500;

  // `kept` is the window's remembered choice; the strength, scale and picture are kept in the
  // session's paper-texture options, where the effects read them.
  TexturePanel(PanelHost& host, DocumentHost& document, KeptTextureChoice& kept);

  // Rebuilds the tiles from the list, restores the kept choice and makes sure a tile is selected
  // (the second, or the first when there is only one).
  void loadTextures(const engine::NamedImageList& list);

  void apply() override;
  void cancel() override;
  // "Load custom texture": asks for a file, decodes it, appends it to the window's texture list and
  // selects it. A file that cannot be read says "Error: " and why.
  void loadCustomTexture();

  // The texture's answer: the picture, the strength in percent and the scale.
  std::function<void(const gfx::ImageRef& texture, int strength, float scale)> onSelected;

  // For the window (focus) and for tests.
  QPushButton* applyButton() const { return applyButton_; }
  TileGrid* tiles() const { return tiles_; }
  NumberBox* strengthBox() const { return strengthBox_; }
  NumberBox* scaleBox() const { return scaleBox_; }
  QWidget* preview() const { return preview_; }
  const TexturePreviewView& previewView() const { return view_; }
  int selected() const { return tiles_->selected(); }
  // The strength and the scale as typed (finite, within range; else the committed values).
  double strengthValue() const;
  double scaleValue() const;
  // Repaints done by the preview since the panel opened (the debounce waits before one).
  int previewPaints() const { return previewPaints_; }
  // Typed numbers wait for the keys to rest before the preview follows them.
  bool previewWaitsForTyping() const { return previewTimer_.isActive(); }

protected:
  // The file to load as a texture; empty when the user cancels. Tests answer it.
  virtual QString askTextureFile();

private:
  friend class TexturePreviewBox;
  void selectTile(int index);
  void storeSettings();
  void restoreSettings();
  void refreshPreview();
  void paintPreview(QWidget& box);
  void previewWheel(bool in, bool ctrl);

  DocumentHost& document_;
  KeptTextureChoice& kept_;
  engine::NamedImageList textures_;
  TileGrid* tiles_ = nullptr;
  NumberBox* strengthBox_ = nullptr;
  NumberBox* scaleBox_ = nullptr;
  QWidget* preview_ = nullptr;
  QPushButton* applyButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QPushButton* loadButton_ = nullptr;
  QTimer previewTimer_;

  // The selected texture and its luma grid, computed once per selection rather than at every paint.
  gfx::ImageRef selectedTexture_;
  engine::TextureLuma selectedLuma_;

  TexturePreviewView view_;
  bool firstDraw_ = true;
  int previewPaints_ = 0;
  // Set by the first apply or cancel: a second Enter before the panel is gone must not lay the
  // texture over the picture twice.
  bool closing_ = false;
};

}  // namespace app
