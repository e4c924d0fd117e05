// The script editor's reference panel: the language reference, each line in its colour, with a quick
// index whose words jump to their entries, a button back to the top, and close controls.
#pragma once
#include <QPlainTextEdit>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/script/script_reference.h"

class QPushButton;

namespace app {

class TintedIconButton;

class ScriptHelpPanel : public QWidget {
public:
  static constexpr int kWidth = 614, kHeight = 672;
  // The view scrolled further down than this shows the button back to the top.
  static constexpr int kScrollTopThreshold = 24;

  // Without reference lines the panel reads the program's reference when it is first shown.
  explicit ScriptHelpPanel(QWidget* parent = nullptr, std::vector<std::string> referenceLines = {});

  // Called after the panel hid itself through one of its close controls.
  std::function<void()> onClosed;

  // Fills the text view unless it is filled already.
  void prepare();
  const ScriptHelp& help() const { return help_; }
  QPlainTextEdit* textView() const { return view_; }
  QWidget* scrollTopButton() const;

  // Scrolls so that `line` is the first visible line, as far as the text reaches.
  void jumpToLine(int line);
  int firstVisibleLine() const;
  // Where the quick-index word `k` stands in the text view's viewport.
  QRect indexWordRect(int k) const;

protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void closePanel();
  void updateScrollTop();
  const HelpIndexEntry* entryAt(QPoint viewportPos) const;

  std::vector<std::string> reference_;
  ScriptHelp help_;
  QPlainTextEdit* view_ = nullptr;
  QWidget* scrollTop_ = nullptr;
  TintedIconButton* closeIcon_ = nullptr;
  QPushButton* closeButton_ = nullptr;
  bool prepared_ = false;
};

}  // namespace app
