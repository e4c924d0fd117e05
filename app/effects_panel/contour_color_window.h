// The floating window with the contour colour that the parameter panel shows beside its contour switch:
// a colour panel with an alpha bar, dragged by its background and closed by its cross.
#pragma once
#include <QPoint>
#include <QWidget>
#include <functional>

#include "gfx/types.h"

namespace app {

class ColorPanel;

// The close button of the contour colour window: 34 x 34, its top-right corner rounded.
class ContourCloseButton : public QWidget {
public:
  explicit ContourCloseButton(QWidget* parent);
  std::function<void()> onClick;

protected:
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent*) override;

private:
  bool hover_ = false;
};

class ContourColorWindow : public QWidget {
public:
  static constexpr int kWidth = 170, kHeight = 200;

  explicit ContourColorWindow(QWidget* parent);

  // The drop shadow, enabled only while shown.
  void setShadowEnabled(bool on);
  // RGB of the panel, alpha from its alpha bar.
  gfx::Color readColor() const;

  ColorPanel* colorPanel() const { return colorPanel_; }
  // Called when the cross is clicked; the owner hides the window.
  std::function<void()> onClose;

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

private:
  ColorPanel* colorPanel_ = nullptr;
  ContourCloseButton* closeButton_ = nullptr;
  bool dragging_ = false;
  QPoint lastPos_;
};

}  // namespace app
