#include "main_thread_bridge.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>

#include "rtl/main_thread.h"

namespace app {

void MainThreadBridge::install() {
  rtl::setMainThread();
  static MainThreadBridge bridge;
  // Many enqueued calls need only one wake-up: the pump drains the whole queue.
  static std::atomic<bool> wakePending{false};
  rtl::setMainThreadWaker([] {
    if (wakePending.exchange(true)) return;
    QMetaObject::invokeMethod(
        &bridge,
        [] {
          wakePending.store(false);
          rtl::pumpMainThreadCalls();
        },
        Qt::QueuedConnection);
  });
}

}  // namespace app
