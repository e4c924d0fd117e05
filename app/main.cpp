// Pictaverne: turns photographs into drawings, paintings and stylised pictures.
#include <QApplication>
#include <QMessageBox>
#include <QPalette>
#include <exception>

#include "app/chrome/splash_window.h"
#include "app/main_thread_bridge.h"
#include "app/main_window.h"
#include "effects/effect_table.h"

namespace {

// The dark colours of the window for everything drawn by the toolkit itself: dialogs, message boxes,
// menus and tooltips, so that none of them flashes up light over the dark window.
void useDarkPalette() {
  QApplication::setStyle(QStringLiteral("Fusion"));
  const QColor caption(0xD5, 0xD5, 0xD5), dimmed(0x6B, 0x72, 0x80), accent(0x61, 0xB9, 0xD2);
  QPalette p;
  p.setColor(QPalette::Window, QColor(0x1F, 0x29, 0x37));
  p.setColor(QPalette::Base, QColor(0x11, 0x18, 0x27));
  p.setColor(QPalette::AlternateBase, QColor(0x1F, 0x29, 0x37));
  p.setColor(QPalette::Button, QColor(0x37, 0x41, 0x51));
  p.setColor(QPalette::ToolTipBase, QColor(0x11, 0x18, 0x27));
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText})
    p.setColor(role, caption);
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, dimmed);
  p.setColor(QPalette::PlaceholderText, dimmed);
  p.setColor(QPalette::BrightText, Qt::white);
  p.setColor(QPalette::Highlight, accent);
  p.setColor(QPalette::HighlightedText, QColor(0x11, 0x18, 0x27));
  p.setColor(QPalette::Link, accent);
  QApplication::setPalette(p);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  QApplication::setApplicationName("Pictaverne");
  useDarkPalette();
  Q_INIT_RESOURCE(icons);
  try {
    app::MainThreadBridge::install();
    // The splash comes first and hands over to the main window after its animation.
    app::SplashWindow splash;
    splash.show();
    app::MainWindow window(&splash);
    splash.setMainWindow(&window);
    return QApplication::exec();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, "Pictaverne",
                          QString("Pictaverne startup error: ") + e.what() + "\r\n\r\nThe application will now exit.");
    return 1;
  }
}
