// The gallery strip and the history commands offscreen: thumbnails from saves, undo/redo, the
// right-click commands, drops of thumbnails, and the busy refusals.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMimeData>
#include <QUrl>
#include <filesystem>
#include <memory>

#include "app/document_host.h"
#include "app/widgets/document_commands.h"
#include "app/widgets/gallery_panel.h"
#include "app/widgets/workspace_view.h"
#include "engine/session.h"
#include "gfx/pixel.h"

namespace fs = std::filesystem;

namespace {

class FakeHost : public app::DocumentHost {
public:
  engine::Session& session() override { return session_; }
  app::PreviewViewport& previewViewport() override { return viewport_; }
  app::SliderTable& params() override { return params_; }
  int selectedEffectNumber() const override { return 300; }
  void setSelectedEffectNumber(int) override {}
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
bool near(uint32_t pixel, gfx::Color colour, int tolerance = 6) {
  return std::abs(gfx::redOf(pixel) - gfx::redOf(colour)) <= tolerance &&
         std::abs(gfx::greenOf(pixel) - gfx::greenOf(colour)) <= tolerance &&
         std::abs(gfx::blueOf(pixel) - gfx::blueOf(colour)) <= tolerance;
}

class GalleryPanelTest : public testing::Test {
protected:
  static void SetUpTestSuite() { ensureApplication(); }
  void SetUp() override {
    window.resize(800, 600);
    workspace = new app::WorkspaceView(host.session(), &window);
    workspace->resize(800, 600);
    panel = new app::GalleryPanel(host, *workspace, workspace);
    host.session().document.history.onImageSaved = [this](gfx::ImageRef d, gfx::ImageRef s, bool sc) {
      panel->historyImageSaved(d, s, sc);
    };
  }
  // Opens a picture the way the open command does.
  void open(const gfx::ImageRef& p, const QString& name) {
    host.fileName = name;
    host.session().document.result = host.session().document.source = p;
    host.session().document.history.save(p, p);
  }
  void applyEffect(const gfx::ImageRef& result) {
    host.session().document.result = result;
    host.session().document.history.save(result, host.session().document.source);
  }

  FakeHost host;
  QWidget window;
  app::WorkspaceView* workspace = nullptr;
  app::GalleryPanel* panel = nullptr;
  app::DocumentCommands commands{host};
};

TEST_F(GalleryPanelTest, SavesAddThumbnailsAndUndoRedoStepTheDocumentOnly) {
  const auto photo = filled(64, 48, 0xFF336699);
  open(photo, "/tmp/lake.jpg");
  applyEffect(filled(64, 48, 0xFF000000));
  ASSERT_EQ(panel->thumbnailCount(), 2);
  EXPECT_TRUE(panel->thumbnail(0)->toolTip().startsWith("Pictaverne image\n64 \u00D7 48 px"));
  EXPECT_TRUE(panel->thumbnail(1)->toolTip().startsWith("lake.jpg\n"));

  ASSERT_TRUE(commands.undo());
  EXPECT_EQ(host.stepped, 1);
  EXPECT_TRUE(near(host.session().document.result->row(0)[0], 0xFF336699));  // the opened photo again
  ASSERT_TRUE(commands.redo());
  EXPECT_EQ(panel->thumbnailCount(), 2);  // undo and redo leave the gallery alone

  // Refused while an effect runs or a manual-brush stroke is being applied.
  const uint64_t token = host.session().run.claimBusy(300);
  EXPECT_FALSE(commands.undo());
  host.session().run.releaseBusy(token);
  host.session().run.manualBrushApplying = true;
  EXPECT_FALSE(commands.redo());
  EXPECT_FALSE(commands.undo());
  host.session().run.manualBrushApplying = false;
  EXPECT_TRUE(commands.undo());
}

TEST_F(GalleryPanelTest, SetAsSourceAndResultFitTheOtherPicture) {
  open(filled(80, 60, 0xFF336699), "a.png");
  ASSERT_TRUE(panel->gallery().addThumbnail(filled(40, 30, 0xFFFF0000), {}, false, "small.png"));
  ASSERT_TRUE(panel->setAsSource(0));
  // The smaller picture framed in white at the result's size, saved as one new history step.
  const auto& src = host.session().document.source;
  ASSERT_EQ(src->width(), 80);
  EXPECT_EQ(src->row(0)[0], 0xFFFFFFFFu);
  EXPECT_TRUE(near(src->row(30)[40], 0xFFFF0000, 12));
  EXPECT_EQ(host.session().document.history.count(), 2);
  EXPECT_EQ(host.previewsNow, 1);  // the effect on the new source at once, not after the pause
  EXPECT_EQ(host.previews, 0);

  const int before = host.session().document.history.count();
  const uint64_t token = host.session().run.claimBusy(201);
  EXPECT_FALSE(panel->setAsResult(1));
  EXPECT_FALSE(panel->setAsSource(1));
  EXPECT_FALSE(panel->dropThumbnail(1));
  host.session().run.releaseBusy(token);
  EXPECT_EQ(host.session().document.history.count(), before);

  EXPECT_TRUE(panel->setAsResult(panel->thumbnailCount() - 1));
  EXPECT_FALSE(panel->setAsResult(99));  // out of range: nothing
}

TEST_F(GalleryPanelTest, DroppedThumbnailBecomesTheDocumentOrIsBlended) {
  ASSERT_TRUE(panel->gallery().addThumbnail(filled(30, 20, 0xFF00FF00), {}, false, "g.png"));
  EXPECT_TRUE(panel->dropThumbnail(0));  // nothing open: it becomes source and result
  EXPECT_EQ(host.session().document.result->width(), 30);
  EXPECT_EQ(host.session().document.source, host.session().document.result);
  int blends = 0;
  panel->onBlend = [&](const gfx::ImageRef&) { ++blends; };
  EXPECT_FALSE(panel->dropThumbnail(0));  // a picture is open: offered for blending
  EXPECT_EQ(blends, 1);
}

// The drag names its entry, not a position: saves during the drag move the entry along.
TEST_F(GalleryPanelTest, DragDataFollowsItsEntry) {
  open(filled(40, 30, 0xFF102030), "a.png");
  std::unique_ptr<QMimeData> drag(panel->dragData(0));
  EXPECT_EQ(panel->draggedIndex(drag.get()), 0);
  applyEffect(filled(40, 30, 0xFF000000));  // a new thumbnail in front
  EXPECT_EQ(panel->draggedIndex(drag.get()), 1);
  QMimeData file, foreign;
  file.setUrls({QUrl::fromLocalFile("/tmp/a.png")});
  foreign.setData(app::GalleryPanel::mimeType(), "1:2");  // another program's gallery
  EXPECT_EQ(panel->draggedIndex(&file), -1);
  EXPECT_EQ(panel->draggedIndex(&foreign), -1);
  EXPECT_EQ(panel->draggedIndex(nullptr), -1);
}

// One save that adds a source and a differing result gives each thumbnail its own hover text.
TEST_F(GalleryPanelTest, TwoThumbnailsFromOneSaveKeepTheirOwnHints) {
  open(filled(40, 30, 0xFF336699), "/tmp/lake.jpg");
  applyEffect(filled(40, 30, 0xFF000000));
  ASSERT_TRUE(panel->setAsSource(1));  // the opened photo as source again, beside the effect's result
  ASSERT_EQ(panel->thumbnailCount(), 4);
  EXPECT_TRUE(panel->thumbnail(0)->toolTip().startsWith("Pictaverne image"));
  EXPECT_TRUE(panel->thumbnail(1)->toolTip().startsWith("lake.jpg"));
}

TEST_F(GalleryPanelTest, AddPictureFileAndBadFiles) {
  const fs::path photos = fs::path(PV_TESTDATA_DIR) / "photos";
  ASSERT_TRUE(panel->addPictureFile(QString::fromStdString((photos / "skimage-chelsea-451x300.png").string())));
  EXPECT_EQ(panel->thumbnailCount(), 1);
  EXPECT_FALSE(host.session().document.result);  // the document is untouched
  EXPECT_FALSE(panel->addPictureFile(
      QString::fromStdString((fs::path(PV_TESTDATA_DIR) / "bad" / "truncated-header-only.jpg").string())));
  ASSERT_EQ(host.messages.size(), 1);
  EXPECT_TRUE(host.messages[0].startsWith("Error loading image: "));
  EXPECT_EQ(panel->thumbnailCount(), 1);
}

TEST_F(GalleryPanelTest, ToggleOpensAndCloses) {
  EXPECT_FALSE(panel->isOpen());
  EXPECT_EQ(panel->height(), app::GalleryPanel::kClosedHeight);
  panel->toggle();
  EXPECT_TRUE(panel->isOpen());
  EXPECT_EQ(panel->geometry().bottom(), workspace->height() - 1);
  panel->toggle();
  EXPECT_FALSE(panel->isOpen());
}

}  // namespace
