// Pictaverne: turns photographs into drawings, paintings and stylised pictures.
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <exception>

#include "app/main_thread_bridge.h"
#include "app/picture_view.h"
#include "gfx/codec.h"

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  QApplication::setApplicationName("Pictaverne");
  try {
    app::MainThreadBridge::install();
    app::PictureView view;
    view.setWindowTitle("Pictaverne");
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      view.resize(area.width() * 98 / 100, area.height() * 98 / 100);
      view.move(area.center() - view.rect().center());
    }
    const QStringList args = QApplication::arguments();
    if (args.size() > 1 && !args[1].startsWith("-psn")) {
      const auto decoded = gfx::codec::decodeFile(args[1].toStdString());
      if (decoded) {
        view.setPicture(decoded.image);
        view.setWindowTitle("Pictaverne - " + args[1]);
      } else {
        QMessageBox::warning(nullptr, "Pictaverne", QString::fromStdString(decoded.message));
      }
    }
    view.show();
    return QApplication::exec();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, "Pictaverne",
                          QString("Pictaverne startup error: ") + e.what() + "\n\nThe application will now exit.");
    return 1;
  }
}
