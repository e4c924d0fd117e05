// A borderless white window showing one picture as large as fits, closed by a click or any key.
#pragma once
#include <QDialog>
#include <memory>

#include "gfx/image.h"
#include "gfx/surface.h"
#include "gfx/types.h"

namespace app {

class FullScreenViewer : public QDialog {
  Q_OBJECT
public:
  // Keeps a reference to `picture`; the caller sets the geometry (the display's bounds) and runs exec().
  explicit FullScreenViewer(gfx::ImageRef picture, QWidget* parent = nullptr);
  ~FullScreenViewer() override;

  // Where the picture goes in a client area of the given size: scaled by
  // min((clientW - 100) / w, (clientH - 100) / h) and centred. Empty for an empty picture or area.
  static gfx::Rect pictureRect(int pictureW, int pictureH, int clientW, int clientH);
  // Draws the whole view (white, shadow, picture) into `target`, which has the client area's size.
  static void render(gfx::Surface& target, const gfx::ImageRef& picture);

protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;

private:
  gfx::ImageRef picture_;
  std::unique_ptr<gfx::Surface> frame_;  // rendered once per size: the picture does not change
  bool pressed_ = false;
};

}  // namespace app
