// The text tool: the floating "Add text" window over the main window, the line of text it places over
// the workspace (dragged there with the mouse) and the commit that draws it into the result picture as
// one history step.
#pragma once
#include <QColor>
#include <QWidget>

#include "app/document/document_host.h"
#include "app/panels/common/tool_panel.h"
#include "app/panels/text/text_tool_rules.h"
#include "engine/text_drawing.h"
#include "gfx/types.h"

class QFont;
class QLineEdit;
class QListWidget;
class QToolButton;
class QPushButton;

namespace app {

class WorkspaceView;
class NumberBox;
class ColorButton;
class OnOffSwitch;

class TextTool : public FloatingCard {
  Q_OBJECT
public:
  // The window floats over `parent` (the main window).
  TextTool(DocumentHost& host, WorkspaceView& workspace, QWidget* parent);

  // "Add text": opens the window, or cancels when it is open. Nothing while a run writes the document
  // or without a picture.
  void toggle();
  // Draws the text into the result as one history step and leaves the tool. Refused (false) while
  // the tool is inactive, without a picture or while a run writes the document.
  bool commit();
  // Leaves the tool and hides the window; the picture stays as it is.
  void cancel();

  bool isActive() const { return active_; }
  gfx::Point textPosition() const { return pos_; }
  void setTextPosition(gfx::Point baseline);
  QLineEdit* edit() const { return edit_; }
  QListWidget* families() const { return families_; }
  NumberBox* sizeBox() const { return size_; }
  float fontSize() const { return fontSize_; }
  engine::FontStyle fontStyle() const { return style_; }
  bool shadow() const { return shadow_; }
  ColorButton* colorButton() const { return colorButton_; }
  // The line under the colour box fades in and out while the window is open.
  double pulseOpacity() const;

protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void markFamily(const QFont& font);
  void activate();
  void textEdited();
  void populateFamilies();
  void setFamily(const QString& family);
  void setSize(double size);
  void styleToggled();
  void setShadow(bool on);
  // Enter or Esc from anywhere in the window.
  void handleKey(int key);
  gfx::Font font() const;
  text::LineMetrics lineMetrics() const;
  // A corner of the text's box dragged on the canvas: the size follows, the opposite corner stays.
  void startResize(text::Grab handle);
  void resizeBy(text::Grab handle, gfx::Point delta);
  // The live text over the workspace, after every change.
  void showText();
  void leave();

  DocumentHost& host_;
  WorkspaceView& workspace_;
  QLineEdit* edit_ = nullptr;
  QListWidget* families_ = nullptr;
  NumberBox* size_ = nullptr;
  QToolButton* bold_ = nullptr;
  QToolButton* italic_ = nullptr;
  ColorButton* colorButton_ = nullptr;
  OnOffSwitch* shadowSwitch_ = nullptr;
  QWidget* pulse_ = nullptr;
  QPushButton* apply_ = nullptr;

  bool active_ = false;
  QString text_;
  gfx::Point pos_{100, 100};
  QString family_;
  float fontSize_ = 24;
  engine::FontStyle style_;
  QColor color_;
  bool shadow_ = true;
  float resizeStartSize_ = 24;
  gfx::Point resizeAnchor_{};
};

}  // namespace app
