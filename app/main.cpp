// Pictaverne: turns photographs into drawings, paintings and stylised pictures.
#include <QApplication>
#include <QMessageBox>
#include <exception>

#include "app/main_thread_bridge.h"
#include "app/main_window.h"
#include "app/splash_window.h"
#include "effects/effect_table.h"

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  QApplication::setApplicationName("Pictaverne");
  Q_INIT_RESOURCE(icons);
  try {
    app::MainThreadBridge::install();
    effects::registerAllEffects();
    // The splash comes first and hands over to the main window after its animation.
    app::TForm2 splash;
    splash.show();
    app::TForm1 window(&splash);
    splash.setMainWindow(&window);
    return QApplication::exec();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, "Pictaverne",
                          QString("Pictaverne startup error: ") + e.what() + "\r\n\r\nThe application will now exit.");
    return 1;
  }
}
