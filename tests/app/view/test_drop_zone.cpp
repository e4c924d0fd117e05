// The drop zone over the empty workspace: shown until a picture is installed, "Browse files" and drops
// open pictures through the document commands, and the outline follows the mouse.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <filesystem>

#include "app/document/document_commands.h"
#include "app/document/document_host.h"
#include "app/view/drop_zone.h"
#include "effects/painting/watercolor.h"
#include "engine/session.h"
#include "tests/app/window_test_util.h"

namespace fs = std::filesystem;

namespace {

// Exercises the drop zone by sending it synthetic mouse, drag and drop events and checking what
// reaches the document. Opening runs through the real document commands, with the file dialog
// alone replaced by a scripted answer. Reading a picture finishes later on a worker, so tests wait
// for the session's run to go idle before looking at the result. The host then reports the
// replaced document to the zone, which shows or hides itself according to whether the session
// holds a picture.
const QString kCat = QString::fromStdString(
    (fs::path(PV_TESTDATA_DIR) / "photos" / "skimage-chelsea-451x300.png").string());

// The first call creates the application and later calls return the same one. It is never deleted,
// and its arguments are static because QApplication keeps referring to them.
QApplication& qtApp() {
  static int argc = 1;
  static char name[] = "test_drop_zone";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Like the main window: a replaced document brings the drop zone up to date.
class FakeHost : public app::DocumentHost {
public:
  engine::Session& session() override { return session_; }
  app::PreviewViewport& previewViewport() override { return viewport_; }
  app::SliderTable& params() override { return params_; }
  const engine::EffectDescriptor* selectedEffect() const override { return &effects::kWatercolorEffect; }
  void setSelectedEffect(const engine::EffectDescriptor*) override {}
  QString sourceFileName() const override { return fileName; }
  void setSourceFileName(const QString& path) override { fileName = path; }
  QWidget* dialogParent() override { return nullptr; }
  void showMessage(const QString& text) override { messages << text; }
  // The zone is created after the host, so the pointer is null until the fixture's set-up assigns
  // it.
  void documentReplaced() override {
    if (zone) zone->syncWithDocument();
  }
  void requestPreview() override {}

  // Not owned: the zone belongs to the workspace widget, its Qt parent.
  app::DropZone* zone = nullptr;
  QString fileName;
  QStringList messages;

private:
  // Must precede the session, whose constructor takes a reference to it.
  engine::RunObserver observer_;
  engine::Session session_{observer_};
  app::PreviewViewport viewport_;
  app::SliderTable params_;
};

// Replaces the modal file dialog, which would block a test. An empty answer stands for a cancelled
// dialog, and the counter shows that the command did ask.
class ScriptedCommands : public app::DocumentCommands {
public:
  using DocumentCommands::DocumentCommands;
  QString openAnswer;
  int openAsked = 0;

protected:
  QString askOpenFileName(const app::OpenDialogSetup&) override {
    ++openAsked;
    return openAnswer;
  }
};

// Builds the payload a file manager would offer, as local file URLs. The caller owns the returned
// object.
QMimeData* filesData(const QStringList& files) {
  auto* data = new QMimeData;
  QList<QUrl> urls;
  for (const QString& f : files) urls << QUrl::fromLocalFile(f);
  data->setUrls(urls);
  return data;
}

// The zone is a child of the workspace, which is declared last among the objects it depends on. It
// is therefore deleted first, while the commands and session it refers to still exist.
class DropZoneTest : public testing::Test {
protected:
  // Runs before the first fixture object is constructed, because its QWidget member needs an
  // existing application.
  static void SetUpTestSuite() {
    qtApp();
    rtl::setMainThread();
  }
  // Lets a read started by a command end on its worker and hand over.
  void settle() {
    // The outcome of the wait is not returned; a read that never finishes shows up in the
    // assertions that follow.
    apptest::runUntil([&] { return !host_.session().run.busy(); });
  }
  void SetUp() override {
    workspace_.resize(800, 600);
    zone_ = new app::DropZone(commands_, host_.session(), &workspace_);
    host_.zone = zone_;
    workspace_.show();
    QApplication::processEvents();
  }

  bool dragAccepted(const QStringList& files) {
    // The event only points at the data, so the data is declared first and outlives it.
    std::unique_ptr<QMimeData> data(filesData(files));
    QDragEnterEvent e(QPoint(100, 100), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    // Clears the event's acceptance beforehand, so a true result can only come from the zone's own
    // handler.
    e.setDropAction(Qt::IgnoreAction);
    e.ignore();
    QApplication::sendEvent(zone_, &e);
    return e.isAccepted();
  }
  // As the window system delivers it: the drag enters, then drops.
  void drop(const QStringList& files) {
    // The answer to the drag is ignored and the drop is sent regardless. The drag's data is gone
    // by then, so the drop gets its own copy of the file list.
    dragAccepted(files);
    std::unique_ptr<QMimeData> data(filesData(files));
    QDropEvent e(QPointF(100, 100), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone_, &e);
  }

  FakeHost host_;
  ScriptedCommands commands_{host_};
  QWidget workspace_;
  app::DropZone* zone_ = nullptr;
};

TEST_F(DropZoneTest, ShownCentredUntilAPictureIsInstalledAndHiddenAfter) {
  EXPECT_TRUE(zone_->isVisible());
  // A fixed 350 by 250 box centred in 800 by 600: (800 - 350) / 2 = 225 and (600 - 250) / 2 = 175.
  EXPECT_EQ(zone_->geometry(), QRect(225, 175, 350, 250));
  workspace_.resize(1000, 700);
  QApplication::processEvents();
  EXPECT_EQ(zone_->geometry(), QRect(325, 225, 350, 250)) << "stays centred in the workspace";

  // Nothing here tells the zone to hide; that comes from the host's document notification.
  ASSERT_TRUE(apptest::openPicture(commands_, kCat));
  EXPECT_FALSE(zone_->isVisible());
  // Only an empty document (the full reset) brings it back.
  host_.session().document.result = nullptr;
  host_.session().document.source = nullptr;
  // Assigning the session's pictures directly notifies nobody, so the zone has to be synchronised
  // by hand.
  zone_->syncWithDocument();
  EXPECT_TRUE(zone_->isVisible());
}

TEST_F(DropZoneTest, BrowseFilesRunsTheOpenCommand) {
  QWidget* link = zone_->browseLink();
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(static_cast<QLabel*>(link)->text(), "Browse files");
  const QPoint c = link->rect().center();
  // Press and release both lie at the link's centre, so together they form one click. sendEvent
  // does not take ownership, which lets the same two events be sent again for the second click.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(c), link->mapToGlobal(QPointF(c)), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(c), link->mapToGlobal(QPointF(c)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(link, &press);
  QApplication::sendEvent(link, &release);
  EXPECT_EQ(commands_.openAsked, 1);
  EXPECT_TRUE(zone_->isVisible()) << "cancelled: still empty";

  commands_.openAnswer = kCat;
  QApplication::sendEvent(link, &press);
  QApplication::sendEvent(link, &release);
  // The open command returns before the picture is installed, so the result is examined only after
  // the wait.
  settle();
  EXPECT_EQ(commands_.openAsked, 2);
  ASSERT_TRUE(host_.session().document.result);
  EXPECT_EQ(host_.session().document.result->width(), 451);
  EXPECT_EQ(host_.fileName, kCat);
  EXPECT_FALSE(zone_->isVisible());
}

TEST_F(DropZoneTest, ADropOpensTheFirstAcceptableExistingFile) {
  const QString missing = QString::fromStdString((fs::temp_directory_path() / "pv-no-such-picture.png").string());
  // Neither name has an accepted type, so the drag is refused; in the next check one acceptable
  // name among others is enough.
  EXPECT_FALSE(dragAccepted({"/tmp/notes.txt", "/tmp/picture.webp"}));
  EXPECT_TRUE(dragAccepted({"/tmp/notes.txt", missing})) << "existence is tested only on the drop";

  drop({"/tmp/notes.txt", missing});
  EXPECT_FALSE(host_.session().document.result);
  EXPECT_TRUE(zone_->isVisible());

  // The missing file comes first and has an accepted extension, yet the drop passes over it and
  // opens the next one.
  drop({missing, kCat});
  settle();
  ASSERT_TRUE(host_.session().document.result);
  EXPECT_EQ(host_.session().document.result->height(), 300);
  EXPECT_EQ(host_.fileName, kCat);
  // Covers both drops: neither the one that opened nothing nor the skipped file produced a
  // message.
  EXPECT_TRUE(host_.messages.isEmpty());
  EXPECT_FALSE(zone_->isVisible());
}

TEST_F(DropZoneTest, OutlineLightensUnderTheMouse) {
  EXPECT_EQ(zone_->outlineColor().rgba(), app::DropZone::kOutline);
  // Hover is driven by sent enter and leave events, so the check does not depend on where the real
  // pointer is.
  QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), zone_->mapToGlobal(QPointF(10, 10)));
  QApplication::sendEvent(zone_, &enter);
  EXPECT_EQ(zone_->outlineColor().rgba(), app::DropZone::kOutlineHover);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(zone_, &leave);
  EXPECT_EQ(zone_->outlineColor().rgba(), app::DropZone::kOutline);
}

}  // namespace
