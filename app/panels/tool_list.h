// The left panel's tool list: one row per picture tool under the "TOOLS" caption, each an icon and a
// caption; a click on the row or on its icon runs the tool.
#pragma once
#include <QWidget>
#include <array>
#include <functional>

namespace app {

class CaptionMarquee;

class ToolList : public QWidget {
  Q_OBJECT
public:
  enum class Tool { Crop, Resize, RotateLeft, RotateRight, AddText, AddTexture, AutoEnhance, AddFrame };
  static constexpr int kToolCount = 8;
  static constexpr int kHeaderHeight = 25, kRowHeight = 30;

  explicit ToolList(QWidget* parent = nullptr);

  // The row of a tool (object name "tool:" + its English caption).
  QWidget* row(Tool tool) const { return rows_[size_t(tool)]; }
  // The English caption of a tool, as the translation tables key it.
  static const char* caption(Tool tool);
  // Re-reads the captions in the current language.
  void retranslate();
  // Captions too long for their row scroll; set up afresh whenever they may have changed.
  void scrollLongCaptions();
  void stopScrollingCaptions();
  CaptionMarquee& marquee() const { return *marquee_; }

  std::function<void(Tool)> onTool;

private:
  QWidget* header_ = nullptr;
  CaptionMarquee* marquee_ = nullptr;
  std::array<QWidget*, kToolCount> rows_{};
};

}  // namespace app
