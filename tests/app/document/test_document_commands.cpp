// The document commands against a plain engine core: opening by every road, saving with the 300-dpi
// marks, the clipboard, and the busy refusals.
#include <gtest/gtest.h>

#include <utility>

#include <unistd.h>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QUrl>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/controls/qt_images.h"
#include "app/document/document_commands.h"
#include "app/document/document_host.h"
#include "app/language/language_menu.h"
#include "app/language/translation.h"
#include "effects/painting/watercolor.h"
#include "engine/asset_repository.h"
#include "engine/session.h"
#include "gfx/codec.h"
#include "tests/app/window_test_util.h"
#include "tests/rtl/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

const fs::path kPhotos = fs::path(PV_TESTDATA_DIR) / "photos";
const fs::path kBad = fs::path(PV_TESTDATA_DIR) / "bad";
const QString kCat = QString::fromStdString((kPhotos / "skimage-chelsea-451x300.png").string());
const QString kRocket = QString::fromStdString((kPhotos / "skimage-rocket-640x427.jpg").string());

class FakeHost : public app::DocumentHost {
public:
  engine::Session& session() override { return session_; }
  app::PreviewViewport& previewViewport() override { return viewport_; }
  app::SliderTable& params() override { return params_; }
  const engine::EffectDescriptor* selectedEffect() const override { return effect_; }
  void setSelectedEffect(const engine::EffectDescriptor* effect) override { effect_ = effect; }
  QString sourceFileName() const override { return fileName; }
  void setSourceFileName(const QString& path) override {
    if (failNaming) throw 0;  // a fault that is no std::exception and says nothing of itself
    fileName = path;
  }
  QWidget* dialogParent() override { return nullptr; }
  void showMessage(const QString& text) override { messages << text; }
  void documentReplaced() override { ++replaced; }
  void requestPreview() override { ++previews; }

  QString fileName;
  QStringList messages;
  int replaced = 0, previews = 0;
  bool failNaming = false;

private:
  engine::RunObserver observer_;
  engine::Session session_{observer_};
  app::PreviewViewport viewport_;
  app::SliderTable params_;
  const engine::EffectDescriptor* effect_ = &effects::kWatercolorEffect;
};

// The dialogs answer what the test scripted and remember how they were set up.
class ScriptedCommands : public app::DocumentCommands {
public:
  using DocumentCommands::DocumentCommands;
  QString openAnswer, saveAnswer;
  int openAsked = 0, saveAsked = 0;
  app::OpenDialogSetup openSetup;
  app::SaveDialogSetup saveSetup;

protected:
  QString askOpenFileName(const app::OpenDialogSetup& s) override {
    ++openAsked;
    openSetup = s;
    return openAnswer;
  }
  QString askSaveFileName(const app::SaveDialogSetup& s) override {
    ++saveAsked;
    saveSetup = s;
    return saveAnswer;
  }
};

gfx::ImageRef solid(int w, int h, uint32_t premulBgra) {
  auto buf = gfx::PixelBuffer::allocate(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) buf->row(y)[x] = premulBgra;
  return gfx::Image::adopt(std::move(*buf));
}

// A translucent gradient: every alpha from 0 to 255 with colours up to it.
gfx::ImageRef translucent() {
  auto buf = gfx::PixelBuffer::allocate(256, 8);
  for (int y = 0; y < 8; ++y)
    for (uint32_t a = 0; a < 256; ++a) {
      const uint32_t r = a, g = a * y / 7, b = a / 3;
      buf->row(y)[a] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  return gfx::Image::adopt(std::move(*buf));
}

bool samePixels(const gfx::Image& a, const gfx::Image& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.row(y), b.row(y), size_t(a.width()) * 4) != 0) return false;
  return true;
}

// The history keeps opaque pictures as JPEG: same size and close pixels is what comes back.
bool nearPixels(const gfx::Image& a, const gfx::Image& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  uint64_t sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      for (int shift = 0; shift < 32; shift += 8) {
        const int pa = int((a.row(y)[x] >> shift) & 0xFF), pb = int((b.row(y)[x] >> shift) & 0xFF);
        sum += uint64_t(pa > pb ? pa - pb : pb - pa);
      }
  return double(sum) / (double(a.width()) * a.height() * 4) < 3.0;
}

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

bool haveTool(const char* name) { return !run(std::string("command -v ") + name + " 2>/dev/null").empty(); }

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class DocumentCommandsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "test_document_commands";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);  // lives for the whole run
    }
    rtl::setMainThread();
  }
  void SetUp() override { dir_ = testing_support::freshScratchFolder("pv_doccmd"); }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  QString at(const std::string& name) const { return QString::fromStdString((dir_ / name).string()); }
  engine::Session& session() { return host_.session(); }
  int historyCount() { return session().document.history.count(); }
  // Lets a read started by a command end on its worker and hand over.
  void settle() {
    apptest::runUntil([&] { return !session().run.busy(); });
  }

  fs::path dir_;
  FakeHost host_;
  ScriptedCommands commands_{host_};
};

// ------------------------------------------------------------------ opening

TEST_F(DocumentCommandsTest, OpeningAFileInstallsOneUnscaledPictureAsSourceAndResult) {
  host_.previewViewport().zoom = 2.5f;
  ASSERT_TRUE(apptest::openPicture(commands_, kCat));
  EXPECT_TRUE(host_.messages.isEmpty()) << host_.messages.join("\n").toStdString();

  const auto direct = gfx::codec::decodeFile(kCat.toStdString());
  ASSERT_TRUE(direct);
  ASSERT_TRUE(session().document.result);
  EXPECT_EQ(session().document.result, session().document.source);  // one and the same picture
  EXPECT_NE(session().document.result, direct.image);
  EXPECT_TRUE(samePixels(*session().document.result, *direct.image));  // no resampling
  EXPECT_EQ(host_.fileName, kCat);
  EXPECT_EQ(historyCount(), 1);
  EXPECT_EQ(host_.replaced, 1);
  EXPECT_EQ(host_.previews, 1);
  // Preview crop aimed at the centre, 100 pixels up and left of it.
  EXPECT_EQ(host_.previewViewport().startX, 451 / 2 - 100);
  EXPECT_EQ(host_.previewViewport().startY, 300 / 2 - 100);
  EXPECT_EQ(host_.previewViewport().zoom, 1.0f);

  // A second picture goes on top of the history; Undo returns to the first.
  const gfx::ImageRef first = session().document.result;
  ASSERT_TRUE(apptest::openPicture(commands_, kRocket));
  EXPECT_EQ(session().document.result->width(), 640);
  EXPECT_EQ(session().document.result, session().document.source);
  EXPECT_EQ(historyCount(), 2);
  gfx::ImageRef display, source;
  ASSERT_TRUE(session().document.history.undo(display, source));
  ASSERT_TRUE(display && source);
  EXPECT_TRUE(nearPixels(*display, *first));
  EXPECT_TRUE(nearPixels(*source, *first));
}

TEST_F(DocumentCommandsTest, OpenDialogOffersTheImageFilesAndOpensTheChoice) {
  commands_.openAnswer = kRocket;
  commands_.openImage();
  settle();
  EXPECT_EQ(commands_.openAsked, 1);
  EXPECT_EQ(commands_.openSetup.title, "Select image file");
  ASSERT_EQ(commands_.openSetup.filters.size(), 2);
  for (const char* pattern : {"*.jpg", "*.jpeg", "*.png", "*.bmp", "*.webp", "*.gif", "*.tif", "*.tiff"})
    EXPECT_TRUE(commands_.openSetup.filters[0].contains(pattern)) << pattern;
  EXPECT_TRUE(commands_.openSetup.filters[1].contains("(*)"));
  EXPECT_EQ(host_.fileName, kRocket);
  EXPECT_EQ(historyCount(), 1);

  // Cancelled: nothing happens.
  commands_.openAnswer.clear();
  commands_.openImage();
  EXPECT_EQ(commands_.openAsked, 2);
  EXPECT_EQ(historyCount(), 1);
  EXPECT_EQ(host_.fileName, kRocket);
}

TEST_F(DocumentCommandsTest, AWindowSteppingAsideForTheDialogComesBackOnlyWithAnOpenedPicture) {
  int comeBacks = 0;
  bool shown = true;
  commands_.stepAsideForDialog = [&] { return std::exchange(shown, false); };
  commands_.comeBackAfterDialog = [&] {
    ++comeBacks;
    shown = true;
  };
  const struct {
    QString answer;
    int comeBacks;
  } cases[] = {{kRocket, 1}, {QString(), 1}, {kRocket, 1}, {"/no/such/picture.png", 1}};
  // Opened: back. Cancelled: stays away, so the next opening has nothing to bring back; a file that
  // fails leaves it away too.
  for (const auto& c : cases) {
    commands_.openAnswer = c.answer;
    commands_.openImage();
    settle();
    EXPECT_EQ(comeBacks, c.comeBacks) << c.answer.toStdString();
  }
}

TEST_F(DocumentCommandsTest, BadFilesShowTheirMessageAndChangeNothing) {
  ASSERT_TRUE(apptest::openPicture(commands_, kCat));
  const gfx::ImageRef before = session().document.result;
  const int replacedBefore = host_.replaced;
  const int startX = host_.previewViewport().startX;
  host_.previewViewport().zoom = 3;

  int checked = 0;
  for (const auto& entry : fs::directory_iterator(kBad)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".jpg" && ext != ".png") continue;
    const QString name = QString::fromStdString(entry.path().string());
    // Some files in the folder are odd but readable pictures (extreme shapes, a PNG named .jpg).
    if (gfx::codec::decodeFile(entry.path())) continue;
    ++checked;
    host_.messages.clear();
    EXPECT_FALSE(apptest::openPicture(commands_, name)) << name.toStdString();
    ASSERT_EQ(host_.messages.size(), 1) << name.toStdString();
    const QString& msg = host_.messages.front();
    EXPECT_TRUE(msg == "Failed to load image: " + name || msg == "Image too large for available memory: " + name)
        << msg.toStdString();
    EXPECT_EQ(session().document.result, before);
    EXPECT_EQ(session().document.source, before);
    EXPECT_EQ(host_.fileName, kCat);
    EXPECT_EQ(historyCount(), 1);
    EXPECT_EQ(host_.replaced, replacedBefore);
    EXPECT_EQ(host_.previewViewport().startX, startX);
    EXPECT_EQ(host_.previewViewport().zoom, 3.0f);
  }
  EXPECT_GE(checked, 3);

  // The header that claims 100000 x 100000 pixels is refused as too large, not as unreadable.
  const QString huge = QString::fromStdString((kBad / "png-header-claims-100000x100000.png").string());
  host_.messages.clear();
  EXPECT_FALSE(apptest::openPicture(commands_, huge));
  EXPECT_EQ(host_.messages, QStringList{"Image too large for available memory: " + huge});

  host_.messages.clear();
  const QString missing = at("no-such-file.jpg");
  EXPECT_FALSE(apptest::openPicture(commands_, missing));
  EXPECT_EQ(host_.messages, QStringList{"Failed to load image: " + missing});
}

// A failure that says nothing of itself is still told in the user's language.
TEST_F(DocumentCommandsTest, AFailureWithoutAReasonIsToldInTheUsersLanguage) {
  const auto english = app::languageTable("en"), german = app::languageTable("de");
  ASSERT_TRUE(english && german);
  app::buildTranslations(*english, *german);
  app::setCurrentLanguage("de");
  host_.failNaming = true;
  apptest::openPicture(commands_, kCat);
  app::clearTranslations();
  app::setCurrentLanguage("en");
  EXPECT_EQ(host_.messages.join('\n').toStdString(), "Fehler beim Laden des Bildes: Unbekannter Fehler");
}

TEST_F(DocumentCommandsTest, DefaultImageIsInstalledWithoutFileName) {
  const gfx::ImageRef builtIn = solid(150, 120, 0xFF336699);
  engine::AssetRepository::instance().put("DefaultImage", builtIn);
  host_.fileName = "/somewhere/old.jpg";
  host_.previewViewport().zoom = 2;
  ASSERT_TRUE(commands_.openDefaultImage());
  EXPECT_TRUE(host_.fileName.isEmpty());
  EXPECT_EQ(session().document.result, session().document.source);
  EXPECT_TRUE(samePixels(*session().document.result, *builtIn));
  EXPECT_EQ(host_.previewViewport().startX, 150 / 2 - 110);  // -35: the preview clamps it
  EXPECT_EQ(host_.previewViewport().startY, 120 / 2 - 110);  // -50
  EXPECT_EQ(host_.previewViewport().zoom, 1.0f);
  EXPECT_EQ(historyCount(), 1);
  EXPECT_EQ(host_.replaced, 1);
  EXPECT_EQ(host_.previews, 1);
}

TEST_F(DocumentCommandsTest, DropOpensTheFirstAcceptedExistingFile) {
  fs::copy_file(kCat.toStdString(), dir_ / "second.PNG");
  fs::copy_file(kRocket.toStdString(), dir_ / "later.jpg");
  fs::copy_file(kRocket.toStdString(), dir_ / "first.webp");  // readable, but not a drop format
  const auto url = [&](const std::string& name) { return QUrl::fromLocalFile(at(name)); };

  // Drag-over looks at the extensions only.
  EXPECT_FALSE(app::DocumentCommands::canAcceptDrop({url("first.webp"), url("notes.txt")}));
  EXPECT_TRUE(app::DocumentCommands::canAcceptDrop({url("first.webp"), url("gone.tiff")}));
  EXPECT_FALSE(app::DocumentCommands::canAcceptDrop({QUrl("https://example.org/a.jpg")}));

  // Upper-case extension accepted; the .webp before it skipped, the file after it ignored.
  ASSERT_TRUE(commands_.handleDrop({url("first.webp"), url("second.PNG"), url("later.jpg")}));
  settle();
  EXPECT_EQ(host_.fileName, at("second.PNG"));
  EXPECT_EQ(session().document.result->width(), 451);
  EXPECT_EQ(historyCount(), 1);

  // A deleted file is skipped for the next one.
  ASSERT_TRUE(commands_.handleDrop({url("deleted.png"), url("later.jpg")}));
  settle();
  EXPECT_EQ(host_.fileName, at("later.jpg"));
  EXPECT_EQ(historyCount(), 2);

  // Nothing acceptable: nothing happens, nothing is said.
  EXPECT_FALSE(commands_.handleDrop({url("first.webp"), url("deleted.png"), QUrl("https://example.org/a.jpg")}));
  EXPECT_EQ(historyCount(), 2);
  EXPECT_TRUE(host_.messages.isEmpty());

  // A dropped file that turns out unreadable gives the opening message.
  { std::ofstream(dir_ / "broken.jpg") << "not a picture"; }
  EXPECT_TRUE(commands_.handleDrop({url("broken.jpg"), url("later.jpg")}));  // its read starts
  settle();
  EXPECT_EQ(host_.messages, QStringList{"Failed to load image: " + at("broken.jpg")});
  EXPECT_EQ(historyCount(), 2);
}

TEST_F(DocumentCommandsTest, CommandLinePictureIsOpened) {
  EXPECT_FALSE(commands_.openFromCommandLine({"pictaverne"}));
  EXPECT_EQ(historyCount(), 0);
  ASSERT_TRUE(commands_.openFromCommandLine({"pictaverne", kCat}));
  settle();
  EXPECT_EQ(host_.fileName, kCat);
  EXPECT_EQ(session().document.result, session().document.source);
  EXPECT_EQ(historyCount(), 1);
}

// Every road that replaces the document refuses, silently, while a final effect run holds the busy
// state: the run would otherwise pair its result of the old picture with the new source.
TEST_F(DocumentCommandsTest, EveryReplacingCommandRefusesWhileAnEffectRuns) {
  ASSERT_TRUE(apptest::openPicture(commands_, kCat));
  const gfx::ImageRef before = session().document.result;
  engine::AssetRepository::instance().put("DefaultImage", solid(50, 40, 0xFF00FF00));
  fs::copy_file(kRocket.toStdString(), dir_ / "drop.jpg");
  QGuiApplication::clipboard()->setImage(app::toOwnedQImage(solid(30, 20, 0xFF0000FF)));
  commands_.openAnswer = kRocket;

  const uint64_t token = session().run.claim(engine::effectClaim(effects::effectNumbered(300)));
  ASSERT_NE(token, 0u);
  commands_.openImage();
  EXPECT_EQ(commands_.openAsked, 0);  // not even the dialog
  EXPECT_FALSE(commands_.loadLargeImage(kRocket));
  EXPECT_FALSE(commands_.openDefaultImage());
  EXPECT_FALSE(commands_.handleDrop({QUrl::fromLocalFile(at("drop.jpg"))}));
  EXPECT_FALSE(commands_.openFromCommandLine({"pictaverne", kRocket}));
  EXPECT_FALSE(commands_.pasteFromClipboard());

  EXPECT_EQ(session().document.result, before);
  EXPECT_EQ(session().document.source, before);
  EXPECT_EQ(host_.fileName, kCat);
  EXPECT_EQ(historyCount(), 1);
  EXPECT_EQ(host_.replaced, 1);
  EXPECT_TRUE(host_.messages.isEmpty());

  // Saving and copying are not document changes: they go ahead during a run.
  EXPECT_TRUE(commands_.saveImageTo(at("during.png")));
  EXPECT_TRUE(fs::exists(dir_ / "during.png"));

  session().run.release(token);
  EXPECT_TRUE(apptest::openPicture(commands_, kRocket));
  EXPECT_EQ(historyCount(), 2);
}

// ------------------------------------------------------------------ saving

TEST_F(DocumentCommandsTest, SaveDialogProposesTheSourceNameWithTheMatchingFilter) {
  EXPECT_EQ(commands_.saveAsked, 0);
  commands_.saveImage();  // no picture: no dialog
  EXPECT_EQ(commands_.saveAsked, 0);

  session().document.result = session().document.source = solid(8, 8, 0xFF808080);
  commands_.saveImage();  // cancelled
  ASSERT_EQ(commands_.saveAsked, 1);
  const app::SaveDialogSetup& s = commands_.saveSetup;
  EXPECT_EQ(s.title, "Save image file");
  EXPECT_EQ(s.defaultSuffix, "jpg");
  ASSERT_EQ(s.filters.size(), 4);
  EXPECT_TRUE(s.filters[0].contains("*.jpg") && s.filters[0].contains("*.jpeg"));
  EXPECT_TRUE(s.filters[1].contains("*.png"));
  EXPECT_TRUE(s.filters[2].contains("*.webp"));
  EXPECT_EQ(s.fileName, "Pictaverne_image.png");
  EXPECT_EQ(s.filterIndex, 1);  // PNG
  EXPECT_FALSE(fs::exists(dir_ / "Pictaverne_image.png"));

  host_.fileName = "/pics/photo.bmp";
  EXPECT_EQ(commands_.saveDialogSetup().fileName, "photo_PV.png");
  EXPECT_EQ(commands_.saveDialogSetup().folder, "/pics");
  EXPECT_EQ(commands_.saveDialogSetup().filterIndex, 1);
  host_.fileName = "/pics/scan.JPEG";
  EXPECT_EQ(commands_.saveDialogSetup().fileName, "scan_PV.jpeg");
  EXPECT_EQ(commands_.saveDialogSetup().filterIndex, 0);  // JPEG

  // The confirmed name is written.
  commands_.saveAnswer = at("chosen.png");
  commands_.saveImage();
  EXPECT_TRUE(fs::exists(dir_ / "chosen.png"));
  EXPECT_TRUE(host_.messages.isEmpty());
  // Without a source name the dialog keeps the folder last used.
  host_.fileName.clear();
  EXPECT_EQ(commands_.saveDialogSetup().folder, QString::fromStdString(dir_.string()));
}

TEST_F(DocumentCommandsTest, SavedFilesDecodeBackAndCarryThe300DpiMarks) {
  ASSERT_TRUE(apptest::openPicture(commands_, kCat));
  const gfx::ImageRef picture = session().document.result;
  for (const char* name : {"out.jpg", "out.JPEG", "out.png", "out.webp"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(commands_.saveImageTo(at(name))) << host_.messages.join("\n").toStdString();
    const auto back = gfx::codec::decodeFile(dir_ / name);
    ASSERT_TRUE(back) << back.message;
    EXPECT_EQ(back.image->width(), 451);
    EXPECT_EQ(back.image->height(), 300);
  }
  // PNG is lossless.
  EXPECT_TRUE(samePixels(*gfx::codec::decodeFile(dir_ / "out.png").image, *picture));
  // Only the result is saved, never the source.
  session().document.result = solid(451, 300, 0xFFFF0000);
  ASSERT_TRUE(commands_.saveImageTo(at("result.png")));
  EXPECT_TRUE(samePixels(*gfx::codec::decodeFile(dir_ / "result.png").image, *session().document.result));
  EXPECT_TRUE(host_.messages.isEmpty());
  // No temporary files left behind.
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, 5);

  const auto q = [](const fs::path& p) { return "'" + p.string() + "'"; };
  if (haveTool("exiftool")) {
    for (const char* jpg : {"out.jpg", "out.JPEG"})
      EXPECT_EQ(run("exiftool -s -s -s -XResolution -YResolution -ResolutionUnit " + q(dir_ / jpg)),
                "300\n300\ninches\n")
          << jpg;
    EXPECT_EQ(run("exiftool -s -s -s -PixelsPerUnitX -PixelsPerUnitY -PixelUnits " + q(dir_ / "out.png")),
              "11811\n11811\nmeters\n");
    EXPECT_EQ(run("exiftool -s -s -s -XResolution -PixelsPerUnitX " + q(dir_ / "out.webp")), "");
  } else if (haveTool("identify")) {
    EXPECT_EQ(run("identify -format '%x %y' " + q(dir_ / "out.jpg")), "300 300");
    EXPECT_EQ(run("identify -units PixelsPerInch -format '%[fx:round(resolution.x)] %[fx:round(resolution.y)]' " +
                  q(dir_ / "out.png")),
              "300 300");
  } else {
    GTEST_SKIP() << "neither exiftool nor identify is installed";
  }
}

TEST_F(DocumentCommandsTest, SaveFailuresAreReportedAndLeaveExistingFilesAlone) {
  session().document.result = session().document.source = solid(64, 48, 0xFF204060);

  // A name the encoders do not know writes nothing.
  EXPECT_FALSE(commands_.saveImageTo(at("anim_PV.gif")));
  EXPECT_EQ(host_.messages, QStringList{"Error saving image: Invalid extension"});
  EXPECT_FALSE(fs::exists(dir_ / "anim_PV.gif"));
  host_.messages.clear();
  EXPECT_FALSE(commands_.saveImageTo(at("noextension")));
  EXPECT_EQ(host_.messages, QStringList{"Error saving image: Invalid extension"});
  host_.messages.clear();

  // A folder that does not exist: a failed write is an error, not a success.
  EXPECT_FALSE(commands_.saveImageTo(at("missing/out.png")));
  ASSERT_EQ(host_.messages.size(), 1);
  EXPECT_TRUE(host_.messages.front().startsWith("Error saving image: ")) << host_.messages.front().toStdString();
  EXPECT_GT(host_.messages.front().size(), QString("Error saving image: ").size());
  host_.messages.clear();

  // A target that cannot be replaced (a folder of that name) stays as it was.
  fs::create_directory(dir_ / "taken.png");
  { std::ofstream(dir_ / "taken.png" / "inside.txt") << "keep"; }
  EXPECT_FALSE(commands_.saveImageTo(at("taken.png")));
  ASSERT_EQ(host_.messages.size(), 1);
  EXPECT_TRUE(host_.messages.front().startsWith("Error saving image: "));
  EXPECT_EQ(readAll(dir_ / "taken.png" / "inside.txt"), "keep");
  host_.messages.clear();

  // An existing file in a folder we may not write to keeps its bytes (not testable as root).
  fs::create_directory(dir_ / "locked");
  { std::ofstream(dir_ / "locked" / "old.png") << "old bytes"; }
  fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  if (::geteuid() != 0) {
    EXPECT_FALSE(commands_.saveImageTo(at("locked/old.png")));
    ASSERT_EQ(host_.messages.size(), 1);
    EXPECT_TRUE(host_.messages.front().startsWith("Error saving image: "));
    EXPECT_EQ(readAll(dir_ / "locked" / "old.png"), "old bytes");
  }

  // The dialog road reports the same way.
  host_.messages.clear();
  commands_.saveAnswer = at("missing/again.jpg");
  commands_.saveImage();
  ASSERT_EQ(host_.messages.size(), 1);
  EXPECT_TRUE(host_.messages.front().startsWith("Error saving image: "));
}

// ------------------------------------------------------------------ clipboard

TEST_F(DocumentCommandsTest, QImageConversionsKeepPremultipliedPixels) {
  const gfx::ImageRef glass = translucent();
  const QImage q = app::toOwnedQImage(glass);
  ASSERT_FALSE(q.isNull());
  EXPECT_EQ(q.format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(q.pixel(200, 7) >> 24, 200u);
  const gfx::ImageRef back = app::fromQImage(q);
  ASSERT_TRUE(back);
  EXPECT_TRUE(samePixels(*back, *glass));

  // A straight-alpha QImage is premultiplied on the way in: no colour above its alpha.
  QImage straight(64, 4, QImage::Format_ARGB32);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 64; ++x) straight.setPixel(x, y, qRgba(255, 200, 40 * y, x * 4));
  const gfx::ImageRef pre = app::fromQImage(straight);
  ASSERT_TRUE(pre);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint32_t p = pre->row(y)[x], a = p >> 24;
      EXPECT_EQ(a, uint32_t(x * 4));
      EXPECT_LE((p >> 16) & 0xFF, a);
      EXPECT_LE((p >> 8) & 0xFF, a);
      EXPECT_LE(p & 0xFF, a);
    }
  EXPECT_NEAR(int((pre->row(0)[32] >> 16) & 0xFF), 128, 1);  // 255 at alpha 128

  // An opaque RGB image, and nothing from nothing.
  QImage rgb(3, 2, QImage::Format_RGB888);
  rgb.fill(QColor(10, 20, 30));
  const gfx::ImageRef fromRgb = app::fromQImage(rgb);
  ASSERT_TRUE(fromRgb);
  EXPECT_EQ(fromRgb->row(1)[2], 0xFF0A141Eu);
  EXPECT_FALSE(app::fromQImage(QImage()));
  EXPECT_TRUE(app::toOwnedQImage(nullptr).isNull());
}

TEST_F(DocumentCommandsTest, CopyThenPasteMakesTheResultTheNewDocument) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  ASSERT_TRUE(clipboard);
  clipboard->setImage(app::toOwnedQImage(solid(4, 4, 0xFF010203)));
  if (clipboard->image().isNull()) GTEST_SKIP() << "this platform's clipboard holds no pictures";

  ASSERT_TRUE(apptest::openPicture(commands_, kCat));
  const gfx::ImageRef source = session().document.source;
  const gfx::ImageRef result = translucent();  // an effect's translucent result
  session().document.result = result;
  session().document.history.save(session().document.result, session().document.source);
  host_.previewViewport().startX = 7;

  commands_.copyToClipboard();
  ASSERT_TRUE(commands_.pasteFromClipboard());
  EXPECT_TRUE(host_.fileName.isEmpty());
  EXPECT_EQ(session().document.result, session().document.source);
  EXPECT_TRUE(samePixels(*session().document.result, *result));  // premultiplied pixels unchanged
  EXPECT_EQ(host_.previewViewport().startX, 7);                  // the preview crop is left to the preview
  EXPECT_EQ(historyCount(), 3);
  EXPECT_EQ(host_.replaced, 2);
  EXPECT_EQ(host_.previews, 2);

  // The previous snapshot still holds the former pair.
  gfx::ImageRef display, src;
  ASSERT_TRUE(session().document.history.undo(display, src));
  EXPECT_TRUE(samePixels(*display, *result));
  EXPECT_TRUE(nearPixels(*src, *source));
}

TEST_F(DocumentCommandsTest, PasteWithoutAPictureAndCopyWithoutADocumentChangeNothing) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  ASSERT_TRUE(clipboard);
  ASSERT_TRUE(apptest::openPicture(commands_, kCat));
  const gfx::ImageRef before = session().document.result;

  clipboard->setText("just words");
  EXPECT_FALSE(commands_.pasteFromClipboard());
  EXPECT_EQ(session().document.result, before);
  EXPECT_EQ(host_.fileName, kCat);
  EXPECT_EQ(historyCount(), 1);
  EXPECT_EQ(host_.replaced, 1);
  EXPECT_TRUE(host_.messages.isEmpty());

  // Copy with no picture leaves the clipboard's content.
  FakeHost empty;
  app::DocumentCommands emptyCommands(empty);
  emptyCommands.copyToClipboard();
  EXPECT_EQ(clipboard->text(), "just words");
  EXPECT_TRUE(empty.messages.isEmpty());
}

}  // namespace
