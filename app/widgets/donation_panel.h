// The donation panel: a short letter saying the program is free, with a button that opens the
// donation page in the browser and one that closes the panel. Enter and Esc in the window do the same.
#pragma once
#include <QWidget>
#include <functional>

class QPushButton;

namespace app {

class DonationPanel : public QWidget {
  Q_OBJECT
public:
  explicit DonationPanel(QWidget* window);
  // Shown centred in the window with the focus on its button.
  void present();
  // "Buy me a coffee": the donation page opens and the panel closes.
  void accept();
  void cancel();
  // Opens the donation page.
  std::function<void()> openPage;
  QPushButton* buyButton() const { return buy_; }

protected:
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent* e) override;

private:
  QPushButton* buy_ = nullptr;
};

}  // namespace app
