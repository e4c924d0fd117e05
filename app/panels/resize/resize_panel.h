// The resize panel: width and height in pixels and in percent of the picture's size, linked while
// "Lock Aspect Ratio" is checked. OK confirms the pixel boxes truncated to whole pixels, which is what
// they show; a size held to the range, or one of no pixels, is explained under the boxes.
#pragma once
#include <QTimer>
#include <array>
#include <functional>

#include "app/panels/common/tool_panel.h"
#include "app/panels/resize/resize_model.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace app {

class ResizePanel : public ToolPanel {
  Q_OBJECT
public:
  static constexpr int kWidth = 342, kHeight = 250;
  // Typing in a box updates the others after this pause.
  static constexpr int kTypingPauseMs = 120;

  explicit ResizePanel(PanelHost& host);

  void setInitialSize(int width, int height);
  // The width-percent box focused with its text selected, as the panel opens.
  void focusPercentBox();

  NumberBox* box(ResizeModel::Box b) const { return boxes_[size_t(b)]; }
  QCheckBox* lockBox() const { return lock_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancelButton_; }
  // Why the size was held to the range or cannot be confirmed; empty when all is well.
  QString note() const;
  const ResizeModel& model() const { return model_; }

  void apply() override;
  void cancel() override;

  std::function<void(int width, int height)> onConfirm;
  std::function<void()> onCancel;

protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool focusNextPrevChild(bool next) override;

private:
  // The model took a value: every box but `except` shows the model's.
  void showModel(int except);
  void edited(ResizeModel::Box b, double value, bool fromTyping);
  // Says why the size is held to the range, or why OK refused a size of no pixels (until it has some).
  void showNote();
  // The focused box's text taken as its value before OK, when it is the box typed in; the text of
  // any other box shows the model, past its own range or in whole pixels, and is not read again.
  void commitFocusedBox();
  std::vector<QWidget*> tabOrder() const;

  ResizeModel model_;
  std::array<NumberBox*, 4> boxes_{};
  QCheckBox* lock_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QLabel* note_ = nullptr;
  QTimer typingTimer_;
  int lastEdited_ = -1;
  bool updating_ = false;
  bool refusedEmpty_ = false;
};

}  // namespace app
