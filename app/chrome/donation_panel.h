// The donation panel: a short letter saying the program is free, with a button that opens the
// donation page in the browser and one that closes the panel. Enter and Esc in the window do the same.
#pragma once
#include <QFont>
#include <QRect>
#include <QWidget>
#include <functional>

class QPushButton;

namespace app {

class CaptionMarquee;

class DonationPanel : public QWidget {
  Q_OBJECT
public:
  explicit DonationPanel(QWidget* window);
  ~DonationPanel() override;
  // Shown centred in the window with the focus on its button.
  void present();
  // "Buy me a coffee": the donation page opens and the panel closes.
  void accept();
  void cancel();
  // Opens the donation page.
  std::function<void()> openPage;
  // Where it is centred, in its parent's coordinates (the workspace); the whole parent when unset.
  std::function<QRect()> centreArea;
  QPushButton* buyButton() const { return buy_; }

  // The donation button's caption, when too long for the room right of its cup, scrolls there while
  // the panel is shown. Set up afresh whenever it may have changed.
  void scrollLongCaption();
  void stopScrollingCaption();
  CaptionMarquee& captionMarquee() const { return *marquee_; }
  // The room for the caption: right of the cup, less a margin at the button's right end.
  int captionRoom() const;
  // The font the caption is measured and drawn in.
  static QFont captionFont();

protected:
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent* e) override;

private:
  QPushButton* buy_ = nullptr;
  CaptionMarquee* marquee_ = nullptr;
};

}  // namespace app
