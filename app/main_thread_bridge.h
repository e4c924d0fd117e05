// Lets the Qt event loop carry out calls that worker threads hand to the main thread.
#pragma once
#include <QObject>

namespace app {

class MainThreadBridge : public QObject {
  Q_OBJECT
public:
  // Call on the main thread once the application object exists.
  static void install();
};

}  // namespace app
