// The main menu: a pop-up panel at the top left of the window with the FILE, EDIT and HELP rows. Each
// row (icon, caption, key) runs its command when clicked; some rows close the menu first, the others
// leave it open until the pointer leaves it.
#pragma once
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;

namespace app {

class CaptionMarquee;

class MainMenu : public QWidget {
  Q_OBJECT
public:
  // Where the menu opens in its window, and the least height it keeps however little room is below.
  static constexpr int kLeft = 14, kTop = 90, kWidth = 353, kMinHeight = 200;

  explicit MainMenu(QWidget* window);
  // The height it opens with: all of it when it fits above the window's bottom less 10 pixels, else
  // cut there (the rows below are hidden), but never below kMinHeight.
  static int openHeight(int fullHeight, int windowHeight);

  void addGroup(const char* caption);
  // `shortcut` only names the key; the window handles the key itself.
  void addRow(const char* icon, const char* caption, const char* shortcut, bool closesMenu, std::function<void()> run);
  // Opens at its full height cut to the room below its top, or closes.
  void toggle();
  void close();
  // Sets the scrolling of the captions too long for their rows up afresh (after a language switch).
  void scrollLongCaptions();
  // The row with this (untranslated) caption, for a click; null when there is none.
  QWidget* row(const char* caption) const;
  // While this answers true for a screen point, the pointer leaving the menu does not close it (the
  // language pop-up it opens).
  std::function<bool(QPoint globalPos)> keepsOpenAt;
  // Told after every closing: what the menu opened beside it goes with it.
  std::function<void()> onClosed;
  // The captions too long for their rows scroll while the menu is open.
  CaptionMarquee& marquee() const { return *marquee_; }

protected:
  void paintEvent(QPaintEvent*) override;
  void leaveEvent(QEvent*) override;

private:
  struct Entry {
    const char* caption;
    QWidget* widget;
  };
  std::vector<Entry> rows_;
  CaptionMarquee* marquee_;
  QWidget* body_ = nullptr;
};

}  // namespace app
