/*
 * Runs the update check in the background and shows its outcome, either as a panel offering the
 * web site or as a note that fades away. UpdateChecker::check starts a worker thread that blocks
 * in runUpdateCheck and then queues the answer for answered(), which alone picks what to show.
 * Each check has its own shared cancel flag, by which a late answer is recognised and dropped.
 * busy_ allows one check at a time, while userAsked_ remembers whether somebody is waiting for a
 * reply.
 */
#include "app/update/update_notice.h"

#include <utility>

#include <QDesktopServices>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPauseAnimation>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpression>
#include <QSequentialAnimationGroup>

#include "app/controls/panel_controls.h"
#include "rtl/threads.h"

namespace app {

namespace {

constexpr int kNoteDelayMs = 3000;
constexpr int kNoteFadeMs = 2000;

const char* const kPanelStyle =
    " QLabel { color: white; background: transparent; font-size: 14px; }"
    " QPushButton { color: #D5D5D5; background: #1F2937; border: 1px solid #374151; border-radius: 10px;"
    " font-size: 13px; padding: 0 12px; }"
    " QPushButton:hover { color: white; border-color: #61B9D2; }"
    " QPushButton:focus { border-color: #61B9D2; }"
    " QPushButton[role=\"primary\"] { background: #61B9D2; color: #0B1220; border: none; text-align: left;"
    " padding: 0 8px; }"
    " QPushButton[role=\"primary\"]:hover { background: #7CCBE1; }"
    " QPushButton[role=\"primary\"]:focus { border: 2px solid white; }";

// "%s" in a translated text replaced by `value`.
QString withValue(const char* english, const std::string& value) {
  QString text = translated(english);
  // Each "%s" is replaced; a translation without one comes back unchanged.
  text.replace("%s", QString::fromStdString(value));
  return text;
}

QString siteAddress() {
  // A string_view promises no terminating zero, so the length is passed along.
  QString site = QString::fromUtf8(kWebSite.data(), qsizetype(kWebSite.size()));
  // Shown as people type it: without the scheme and the "www." prefix.
  site.remove(QRegularExpression("^https?://(www\\.)?"));
  return site;
}

}  // namespace

FadingNote::FadingNote(QWidget* parent) : QLabel(parent) {
  setStyleSheet("color: #D5D5D5; font-size: 14px; background: transparent;");
  opacity_ = new QGraphicsOpacityEffect(this);
  opacity_->setOpacity(1);
  setGraphicsEffect(opacity_);
  // One animation, owned by the label and reused: a second note restarts it instead of leaving an
  // earlier fade to empty the newer text.
  fade_ = new QSequentialAnimationGroup(this);
  // The pause must stay at position 0 and the fade at position 1, because setFadeTiming finds them
  // by index.
  fade_->addPause(kNoteDelayMs);
  auto* toClear = new QPropertyAnimation(opacity_, "opacity", fade_);
  toClear->setStartValue(1.0);
  toClear->setEndValue(0.0);
  toClear->setDuration(kNoteFadeMs);
  fade_->addAnimation(toClear);
  connect(fade_, &QAbstractAnimation::finished, this, [this] {
    runGuarded("FadingNote::FadingNote/finished", [&] {
      // The text is emptied before the opacity returns to 1, so the old note does not flash up
      // again.
      clear();
      opacity_->setOpacity(1);
    });
  });
}

void FadingNote::setFadeTiming(int delayMs, int durationMs) {
  // Stopping the group first means the new times apply to a fade from its beginning, at the next
  // showNote.
  fade_->stop();
  if (auto* pause = qobject_cast<QPauseAnimation*>(fade_->animationAt(0))) pause->setDuration(delayMs);
  if (auto* toClear = qobject_cast<QPropertyAnimation*>(fade_->animationAt(1))) toClear->setDuration(durationMs);
}

void FadingNote::showNote(const QString& text) {
  // A fade that is stopped early does not emit finished, so the handler that clears the label
  // cannot wipe the text set next.
  fade_->stop();
  setText(text);
  opacity_->setOpacity(1);
  fade_->start();
}

qreal FadingNote::opacity() const { return opacity_->opacity(); }

NewVersionPanel::NewVersionPanel(QWidget* parent) : QWidget(parent) {
  setObjectName("newVersionPanel");
  setFixedSize(369, 210);
  setStyleSheet(kPanelStyle);
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setOffset(0, 4);
  shadow->setBlurRadius(18);
  shadow->setColor(QColor(0, 0, 0, 128));
  setGraphicsEffect(shadow);
  message_ = new QLabel(this);
  message_->setGeometry(24, 16, 321, 129);
  message_->setWordWrap(true);
  message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  site_ = new QPushButton(this);
  site_->setObjectName("updateOpenSite");
  // The style sheet selects on this property, so it is set before the button is polished; the font
  // measured below is then the styled one.
  site_->setProperty("role", "primary");
  site_->setGeometry(152, 161, 193, 33);
  site_->setIcon(QIcon(tintedIcon("globe", 16, QColor(0x0B, 0x12, 0x20), devicePixelRatioF())));
  site_->setIconSize(QSize(16, 16));
  // A long address is cut short rather than spilling past the button's rounded end.
  site_->ensurePolished();
  // Takes off the icon, the padding on both sides and a gap of 8, which leaves 193 - 40 = 153
  // pixels for the text.
  site_->setText(site_->fontMetrics().elidedText(siteAddress(), Qt::ElideRight, site_->width() - 16 - 16 - 8));
  site_->setToolTip(siteAddress());
  cancel_ = new QPushButton(translated("Cancel"), this);
  cancel_->setObjectName("updateCancel");
  cancel_->setGeometry(23, 161, 97, 33);
  // The site button comes first in the tab order.
  setTabOrder(site_, cancel_);
  for (QPushButton* b : {site_, cancel_}) b->setCursor(Qt::PointingHandCursor);
  // Kept in a member so that it can be replaced; with an empty function the button merely closes
  // the panel.
  openSite = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  connect(cancel_, &QPushButton::clicked, this,
          [this] { runGuarded("NewVersionPanel::NewVersionPanel/cancel", [&] { hide(); }); });
  connect(site_, &QPushButton::clicked, this, [this] {
    runGuarded("NewVersionPanel::NewVersionPanel/openSite", [&] {
      hide();
      if (openSite) openSite(QUrl(QString::fromUtf8(kWebSite.data(), qsizetype(kWebSite.size()))));
    });
  });
  hide();
}

void NewVersionPanel::showFor(const UpdateAnswer& answer) {
  message_->setText(withValue("Version %s is available.", answer.remoteText) + "\r\n" +
                    withValue("You are currently using %s.", answer.ownText) + "\r\n\r\n" +
                    translated("Please visit our web site to download the new version."));
  // The position is worked out anew at each showing, so the panel is centred even after the parent
  // was resized.
  if (QWidget* p = parentWidget()) move((p->width() - width()) / 2, (p->height() - height()) / 2);
  show();
  // Brings the panel in front of sibling widgets that were created or raised later.
  raise();
}

void NewVersionPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // The style sheet covers only the label and buttons, so the panel's own rounded background is
  // painted here.
  p.setBrush(QColor(0x31, 0x41, 0x58));
  p.drawRoundedRect(QRectF(rect()), 15, 15);
}

UpdateChecker::UpdateChecker(NewVersionPanel* panel, FadingNote* note, QObject* parent)
    : QObject(parent), panel_(panel), note_(note), enabled_(updateChecksAllowedByEnvironment()) {}

// A worker may still be in its transfer at this point. The flag makes it stop early, and the
// worker shares ownership of the flag, so it can go on reading it after this object is gone.
UpdateChecker::~UpdateChecker() { cancel(); }

void UpdateChecker::cancel() {
  if (cancel_) cancel_->store(true);
  // Cleared at once, without waiting for the worker, so a new check can start while the old one is
  // still winding down.
  busy_ = false;
}

void UpdateChecker::check(bool userAsked) {
  if (!enabled_) {
    if (userAsked && note_) note_->showNote(translated("Update checks are turned off."));
    return;
  }
  // Recorded before the busy test: if the user asks while an automatic check is running, no second
  // one starts, but a failure of the running one is then reported.
  userAsked_ = userAsked_ || userAsked;
  if (busy_) return;
  // A new flag for each check. Resetting the old one would revive a cancelled worker that still
  // reads it.
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  cancel_ = cancelled;
  busy_ = true;
  const rtl::CallOwnerRef owner(calls_);
  const QPointer<UpdateChecker> self(this);
  // The worker gets its own copies and does not touch this object's members from its thread.
  const UpdateRequest request = request_;
  const bool started = rtl::startThread([owner, self, request, cancelled] {
    const UpdateAnswer answer = runUpdateCheck(request, *cancelled);
    rtl::queue(owner, [self, answer, cancelled] {
      // The pointer is tested when the queued call runs, not on the worker, since the checker may
      // have been destroyed in between.
      if (self) runGuarded("UpdateChecker::check/answered", [&] { self->answered(answer, cancelled); });
    });
  });
  if (!started) {
    busy_ = false;
    // No thread means no queued answer, so a default Silent one is delivered directly; a user who
    // asked is told that the check failed.
    answered({}, cancelled);
  }
}

void UpdateChecker::answered(const UpdateAnswer& answer, const std::shared_ptr<std::atomic<bool>>& cancelled) {
  // A cancelled check's answer comes too late to mean anything, and a newer check owns the flag now.
  if (cancelled->load()) return;
  busy_ = false;
  // Reads and clears in one step, so this request does not make a later automatic check report its
  // failure.
  const bool userAsked = std::exchange(userAsked_, false);
  switch (answer.verdict) {
    case UpdateVerdict::Newer:
      if (panel_) panel_->showFor(answer);
      break;
    case UpdateVerdict::UpToDate:
      // Shown after automatic checks too, unlike the failure note below.
      if (note_) note_->showNote(translated("Pictaverne Velmora is up to date"));
      break;
    case UpdateVerdict::Silent:
      // No answer that reads as a version (no network, an error page): only a user who asked is told.
      if (userAsked && note_) note_->showNote(translated("Could not check for updates. Please try again later."));
      break;
  }
}

}  // namespace app
