// What the update check shows: the new-version panel over the workspace, or a short note in the
// title bar that fades away; and the checker that asks the web site on a worker thread.
#pragma once
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

#include "app/update/update_check.h"
#include "rtl/main_thread.h"

class QGraphicsOpacityEffect;
class QPushButton;
class QSequentialAnimationGroup;

namespace app {

// A one-line note that stays a moment, fades out, and leaves the label empty and fully opaque.
class FadingNote : public QLabel {
public:
  explicit FadingNote(QWidget* parent);
  // A new note while one is fading replaces it and starts the wait again.
  void showNote(const QString& text);
  void setFadeTiming(int delayMs, int durationMs);
  qreal opacity() const;

private:
  QGraphicsOpacityEffect* opacity_;
  QSequentialAnimationGroup* fade_;
};

// The rounded panel that says a newer version exists and offers to open the web site.
class NewVersionPanel : public QWidget {
public:
  explicit NewVersionPanel(QWidget* parent);
  // Writes the three lines for the answer, centres the panel in its parent and brings it to the front.
  void showFor(const UpdateAnswer& answer);
  QLabel* message() const { return message_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* siteButton() const { return site_; }
  // Opens the web site; the system's browser unless replaced. Its outcome is not checked.
  std::function<void(const QUrl&)> openSite;

protected:
  void paintEvent(QPaintEvent*) override;

private:
  QLabel* message_;
  QPushButton* cancel_;
  QPushButton* site_;
};

// Runs one check at a time on a worker thread and shows its answer; widgets are touched on the main
// thread only. Destroying it (or cancel()) abandons a running check: its answer is never shown.
class UpdateChecker : public QObject {
public:
  UpdateChecker(NewVersionPanel* panel, FadingNote* note, QObject* parent);
  ~UpdateChecker() override;
  // Asks the web site now, unless checks are off or one is already running. A check the user asked for
  // says so in the note when checks are off or the site could not be asked; the one at start-up is silent.
  void check(bool userAsked = false);
  void cancel();
  bool busy() const { return busy_; }
  // Off when the environment says so (the tests); a test that serves the answer itself turns it on.
  void setEnabled(bool on) { enabled_ = on; }
  bool enabled() const { return enabled_; }
  void setRequest(const UpdateRequest& request) { request_ = request; }

private:
  void answered(const UpdateAnswer& answer, const std::shared_ptr<std::atomic<bool>>& cancelled);

  QPointer<NewVersionPanel> panel_;
  QPointer<FadingNote> note_;
  UpdateRequest request_;
  bool enabled_;
  bool busy_ = false;
  bool userAsked_ = false;
  std::shared_ptr<std::atomic<bool>> cancel_;
  rtl::CallOwner calls_;  // last: answers still queued are dropped before the rest goes
};

}  // namespace app
