// The gallery strip and the history commands offscreen: thumbnails from saves, undo/redo, the
// right-click commands, drops of thumbnails, and the busy refusals.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <memory>

#include "app/document/document_commands.h"
#include "app/document/document_host.h"
#include "app/gallery/gallery_magnifier.h"
#include "app/gallery/gallery_panel.h"
#include "app/view/workspace_view.h"
#include "effects/painting/watercolor.h"
#include "engine/session.h"
#include "gfx/pixel.h"
#include "tests/app/window_test_util.h"
#include "tests/rtl/scratch_folder.h"
#include "tests/rtl/unusual_files.h"

namespace fs = std::filesystem;

namespace {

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
  void documentReplaced() override { ++replaced; }
  void historyStepped() override { ++stepped; }
  void requestPreview() override { ++previews; }
  void previewNow() override { ++previewsNow; }

  QString fileName;
  QStringList messages;
  int replaced = 0, stepped = 0, previews = 0, previewsNow = 0;

private:
  engine::RunObserver observer_;
  engine::Session session_{observer_};
  app::PreviewViewport viewport_;
  app::SliderTable params_;
};

gfx::ImageRef filled(int w, int h, gfx::Color c) {
  auto buf = gfx::PixelBuffer::allocate(w, h, false);
  std::fill(buf->data(), buf->data() + size_t(w) * size_t(h), gfx::premultiply(c));
  return gfx::Image::adopt(std::move(*buf));
}

void ensureApplication() {
  if (!QApplication::instance()) {
    static int argc = 1;
    static char name[] = "test_gallery_panel";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives for the whole run
  }
}

// Pictures pass through JPEG on their way through the history and the gallery: compare loosely.
bool near(uint32_t pixel, gfx::Color color, int tolerance = 6) {
  return std::abs(gfx::redOf(pixel) - gfx::redOf(color)) <= tolerance &&
         std::abs(gfx::greenOf(pixel) - gfx::greenOf(color)) <= tolerance &&
         std::abs(gfx::blueOf(pixel) - gfx::blueOf(color)) <= tolerance;
}

class GalleryPanelTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    ensureApplication();
    rtl::setMainThread();
  }
  void SetUp() override {
    window_.resize(800, 600);
    workspace_ = new app::WorkspaceView(host_.session(), &window_);
    workspace_->resize(800, 600);
    panel_ = new app::GalleryPanel(host_, *workspace_, workspace_);
    host_.session().document.history.onImageSaved = [this](gfx::ImageRef d, gfx::ImageRef s, bool sc) {
      panel_->historyImageSaved(d, s, sc);
    };
  }
  // Opens a picture the way the open command does.
  void open(const gfx::ImageRef& p, const QString& name) {
    host_.fileName = name;
    host_.session().document.result = host_.session().document.source = p;
    host_.session().document.history.save(p, p);
  }
  void applyEffect(const gfx::ImageRef& result) {
    host_.session().document.result = result;
    host_.session().document.history.save(result, host_.session().document.source);
  }

  FakeHost host_;
  QWidget window_;
  app::WorkspaceView* workspace_ = nullptr;
  app::GalleryPanel* panel_ = nullptr;
  app::DocumentCommands commands_{host_};
};

TEST_F(GalleryPanelTest, SavesAddThumbnailsAndUndoRedoStepTheDocumentOnly) {
  const auto photo = filled(64, 48, 0xFF336699);
  open(photo, "/tmp/lake.jpg");
  applyEffect(filled(64, 48, 0xFF000000));
  ASSERT_EQ(panel_->thumbnailCount(), 2);
  EXPECT_TRUE(panel_->thumbnail(0)->toolTip().startsWith("Pictaverne image\n64 \u00D7 48 px"));
  EXPECT_TRUE(panel_->thumbnail(1)->toolTip().startsWith("lake.jpg\n"));

  ASSERT_TRUE(commands_.undo());
  EXPECT_EQ(host_.stepped, 1);
  EXPECT_TRUE(near(host_.session().document.result->row(0)[0], 0xFF336699));  // the opened photo again
  ASSERT_TRUE(commands_.redo());
  EXPECT_EQ(panel_->thumbnailCount(), 2);  // undo and redo leave the gallery alone

  // Refused while an effect runs or a manual-brush stroke is being applied.
  const uint64_t token = host_.session().run.claim(engine::effectClaim(effects::effectNumbered(300)));
  EXPECT_FALSE(commands_.undo());
  host_.session().run.release(token);
  const uint64_t heldManualBrushStroke = host_.session().run.claim(
      {engine::RunKind::ManualBrushStroke, "Manual brush"});
  EXPECT_FALSE(commands_.redo());
  EXPECT_FALSE(commands_.undo());
  host_.session().run.release(heldManualBrushStroke);
  EXPECT_TRUE(commands_.undo());
}

TEST_F(GalleryPanelTest, SetAsSourceAndResultFitTheOtherPicture) {
  open(filled(80, 60, 0xFF336699), "a.png");
  ASSERT_TRUE(panel_->gallery().addThumbnail(filled(40, 30, 0xFFFF0000), {}, false, "small.png"));
  ASSERT_TRUE(panel_->setAsSource(0));
  // The smaller picture framed in white at the result's size, saved as one new history step.
  const auto& src = host_.session().document.source;
  ASSERT_EQ(src->width(), 80);
  EXPECT_EQ(src->row(0)[0], 0xFFFFFFFFu);
  EXPECT_TRUE(near(src->row(30)[40], 0xFFFF0000, 12));
  EXPECT_EQ(host_.session().document.history.count(), 2);
  EXPECT_EQ(host_.previewsNow, 1);  // the effect on the new source at once, not after the pause
  EXPECT_EQ(host_.previews, 0);

  const int before = host_.session().document.history.count();
  const uint64_t token = host_.session().run.claim(engine::effectClaim(effects::effectNumbered(201)));
  EXPECT_FALSE(panel_->setAsResult(1));
  EXPECT_FALSE(panel_->setAsSource(1));
  EXPECT_FALSE(panel_->dropThumbnail(1));
  host_.session().run.release(token);
  EXPECT_EQ(host_.session().document.history.count(), before);

  EXPECT_TRUE(panel_->setAsResult(panel_->thumbnailCount() - 1));
  EXPECT_FALSE(panel_->setAsResult(99));  // out of range: nothing
}

TEST_F(GalleryPanelTest, DroppedThumbnailBecomesTheDocumentOrIsBlended) {
  ASSERT_TRUE(panel_->gallery().addThumbnail(filled(30, 20, 0xFF00FF00), {}, false, "g.png"));
  EXPECT_TRUE(panel_->dropThumbnail(0));  // nothing open: it becomes source and result
  EXPECT_EQ(host_.session().document.result->width(), 30);
  EXPECT_EQ(host_.session().document.source, host_.session().document.result);
  int blends = 0;
  panel_->onBlend = [&](const gfx::ImageRef&) { ++blends; };
  EXPECT_FALSE(panel_->dropThumbnail(0));  // a picture is open: offered for blending
  EXPECT_EQ(blends, 1);
}

// The drag names its entry, not a position: saves during the drag move the entry along.
TEST_F(GalleryPanelTest, DragDataFollowsItsEntry) {
  open(filled(40, 30, 0xFF102030), "a.png");
  std::unique_ptr<QMimeData> drag(panel_->dragData(0));
  EXPECT_EQ(panel_->draggedIndex(drag.get()), 0);
  applyEffect(filled(40, 30, 0xFF000000));  // a new thumbnail in front
  EXPECT_EQ(panel_->draggedIndex(drag.get()), 1);
  QMimeData file, foreign;
  file.setUrls({QUrl::fromLocalFile("/tmp/a.png")});
  foreign.setData(app::GalleryPanel::mimeType(), "1:2");  // another program's gallery
  EXPECT_EQ(panel_->draggedIndex(&file), -1);
  EXPECT_EQ(panel_->draggedIndex(&foreign), -1);
  EXPECT_EQ(panel_->draggedIndex(nullptr), -1);
}

// One save that adds a source and a differing result gives each thumbnail its own hover text.
TEST_F(GalleryPanelTest, TwoThumbnailsFromOneSaveKeepTheirOwnHints) {
  open(filled(40, 30, 0xFF336699), "/tmp/lake.jpg");
  applyEffect(filled(40, 30, 0xFF000000));
  ASSERT_TRUE(panel_->setAsSource(1));  // the opened photo as source again, beside the effect's result
  ASSERT_EQ(panel_->thumbnailCount(), 4);
  EXPECT_TRUE(panel_->thumbnail(0)->toolTip().startsWith("Pictaverne image"));
  EXPECT_TRUE(panel_->thumbnail(1)->toolTip().startsWith("lake.jpg"));
}

TEST_F(GalleryPanelTest, AddPictureFileAndBadFiles) {
  const fs::path photos = fs::path(PV_TESTDATA_DIR) / "photos";
  // The file is read on a worker; its thumbnail (or its message) comes when the read ends.
  const auto added = [&](const fs::path& file) {
    if (!panel_->addPictureFile(QString::fromStdString(file.string()))) return false;
    return apptest::runUntil([&] { return !host_.session().run.busy(); });
  };
  ASSERT_TRUE(added(photos / "skimage-chelsea-451x300.png"));
  EXPECT_EQ(panel_->thumbnailCount(), 1);
  EXPECT_FALSE(host_.session().document.result);  // the document is untouched
  ASSERT_TRUE(added(fs::path(PV_TESTDATA_DIR) / "bad" / "truncated-header-only.jpg"));
  ASSERT_EQ(host_.messages.size(), 1);
  EXPECT_TRUE(host_.messages[0].startsWith("Error loading image: "));
  EXPECT_EQ(panel_->thumbnailCount(), 1);
  // 32 bytes declaring a 128 MP picture, stopped by Esc while it is read: nothing added, nothing said.
  ASSERT_TRUE(panel_->addPictureFile(PV_BOMBS_DIR "/webp/lossless-flat-16384x8192.webp"));
  host_.session().run.cancel = true;
  ASSERT_TRUE(apptest::runUntil([&] { return !host_.session().run.busy(); }));
  EXPECT_EQ(panel_->thumbnailCount(), 1);
  EXPECT_EQ(host_.messages.size(), 1);
  // A pipe is refused before it is opened: a read waiting for a writer would hold the claim for good.
  const fs::path dir = testing_support::freshScratchFolder("gallery-pipe");
  const testing_support::NamedPipe pipe(dir / "pipe.png");
  ASSERT_TRUE(pipe.made());
  ASSERT_TRUE(added(pipe.path()));
  ASSERT_EQ(host_.messages.size(), 2);
  EXPECT_EQ(host_.messages[1].toStdString(),
            "Error loading image: cannot read \"" + pipe.path().string() + "\": it is a named pipe");
  EXPECT_EQ(panel_->thumbnailCount(), 1);
}

// The strip opening under a resting pointer shows no lens; the pointer moving over a thumbnail does.
TEST_F(GalleryPanelTest, TheLensWaitsForThePointerToMove) {
  window_.show();
  open(filled(64, 48, 0xFF336699), "lake.jpg");
  ASSERT_GT(panel_->thumbnailCount(), 0);
  panel_->toggle();
  QWidget* thumb = panel_->thumbnail(0);
  const QPoint inside(thumb->width() / 2, thumb->height() / 2);
  panel_->toggle();
  QCursor::setPos(thumb->mapToGlobal(inside));
  panel_->toggle();  // opened with the pointer resting where the thumbnail now lies
  QEnterEvent enter(QPointF(inside), QPointF(thumb->mapTo(thumb->window(), inside)),
                    QPointF(thumb->mapToGlobal(inside)));
  QApplication::sendEvent(thumb, &enter);
  EXPECT_FALSE(panel_->magnifier().isVisible());
  QTest::mouseMove(thumb, inside + QPoint(3, 0));
  EXPECT_TRUE(panel_->magnifier().isVisible());
  panel_->toggle();
}

TEST_F(GalleryPanelTest, ToggleOpensAndCloses) {
  EXPECT_FALSE(panel_->isOpen());
  EXPECT_EQ(panel_->height(), app::GalleryPanel::kClosedHeight);
  panel_->toggle();
  EXPECT_TRUE(panel_->isOpen());
  EXPECT_EQ(panel_->geometry().bottom(), workspace_->height() - 1);
  panel_->toggle();
  EXPECT_FALSE(panel_->isOpen());
}

}  // namespace
