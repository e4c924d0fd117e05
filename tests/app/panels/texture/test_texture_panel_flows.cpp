// The paper-texture panel driven through the real window with key and mouse events: choosing a tile,
// typing the strength, applying as one undo step, cancelling while keeping the choice, the preview's
// panning and zooming, custom textures, and the "Add texture" switch over effect results.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <cstring>
#include <fstream>

#include "app/controls/panel_controls.h"
#include "app/document/document_commands.h"
#include "app/effects_panel/effect_list_panel.h"
#include "app/main_window.h"
#include "app/panels/common/panel_host.h"
#include "app/panels/texture/texture_panel.h"
#include "app/panels/tool_panel_hosting.h"
#include "effects/drawing/stippling.h"
#include "engine/asset_repository.h"
#include "engine/paper_texture.h"
#include "gfx/codec.h"
#include "rtl/random.h"
#include "rtl/threads.h"
#include "script/script_context.h"
#include "script/script_engine.h"
#include "script/script_parser.h"
#include "tests/app/picture_compare.h"
#include "tests/app/window_test_util.h"

namespace {

using apptest::runUntil;
using apptest::samePixels;

constexpr const engine::EffectDescriptor* kStippling = &effects::kStipplingEffect;
constexpr const char* kPhoto = "skimage-coffee-600x400.png";

// The panel with its file dialog answered by the test.
class AnsweredTexturePanel : public app::TexturePanel {
public:
  using TexturePanel::TexturePanel;
  QString answer;

protected:
  QString askTextureFile() override { return answer; }
};

class TexturePanelFlows : public ::testing::Test {
protected:
  static void SetUpTestSuite() { apptest::startWindowTests(PV_ASSET_BUNDLE); }

  void SetUp() override {
    w_ = std::make_unique<app::MainWindow>();
    w_->show();
    ASSERT_TRUE(runUntil([&] { return !w_->params()(*kStippling).name[0].empty(); }));
    w_->setGeometry(0, 0, 1400, 900);
    QApplication::setActiveWindow(w_.get());
    messageWatch_.start(messages_);
  }

  void TearDown() override {
    messageWatch_.stop();
    apptest::stopRuns(*w_);
    w_.reset();
  }

  // Lets queued calls (the panel's closing among them) run.
  static void settle() {
    runUntil([] { return false; }, 30);
  }

  void open(const char* photo = kPhoto) {
    ASSERT_TRUE(apptest::openPicture(w_->commands(), QString(PV_TESTDATA_DIR "/photos/") + photo));
  }

  // The open texture panel, or null.
  app::TexturePanel* panel() const { return qobject_cast<app::TexturePanel*>(w_->panels().panel()); }

  app::TexturePanel* openPanel() {
    w_->toolPanels().showTexturePanel();
    app::TexturePanel* p = panel();
    EXPECT_NE(p, nullptr);
    if (p) runUntil([&] { return p->isVisible(); }, apptest::kSoonMs);
    return p;
  }

  // Keys go where the user's focus is; what that widget leaves alone travels up to the panel.
  void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target && target->window() == w_.get() ? target : w_.get(), k, m);
  }

  // Clicks into the box, replaces its text with `text` as typed keys.
  static void typeInto(QWidget* box, const QString& text) {
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
  }

  // A left-button drag in the preview; `midway` runs while the button is held.
  static void drag(QWidget* box, QPoint from, QPoint to, const std::function<void()>& midway = {}) {
    auto send = [box](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
      QMouseEvent e(type, QPointF(at), box->mapToGlobal(QPointF(at)), Qt::LeftButton, held, Qt::NoModifier);
      QApplication::sendEvent(box, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    if (midway) midway();
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
  }

  static void clickTile(app::TexturePanel& p, int index) {
    QWidget* tile = p.tiles()->tile(index);
    ASSERT_NE(tile, nullptr);
    p.tiles()->ensureWidgetVisible(tile);
    QTest::mouseClick(tile, Qt::LeftButton);
  }

  // The picture the history holds at `position`, decoded as undo decodes it (an opaque photo is kept as
  // a JPEG, so undo gives back its decoding, not the very pixels).
  gfx::ImageRef stored(int position) const {
    const auto entry = w_->session().document.history.snapshotAt(position);
    if (!entry) return nullptr;
    const std::vector<uint8_t>& bytes = entry->displayData;
    return gfx::codec::decode(bytes, "state").image;
  }

  // Every pixel black or white: stippling's own picture, without a relief over it.
  bool isPlainStippling() const {
    const gfx::Image& img = *w_->session().document.result;
    for (int y = 0; y < img.height(); y += 3)
      for (int x = 0; x < img.width(); x += 3)
        if (img.row(y)[x] != 0xFF000000u && img.row(y)[x] != 0xFFFFFFFFu) return false;
    return true;
  }

  void applyStippling() {
    const gfx::ImageRef before = w_->session().document.result;
    w_->effectLists().selectEffect(kStippling);
    QTest::mouseClick(w_->findChild<QPushButton*>("applyButton"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return !w_->session().run.busy(); }));
    settle();
    ASSERT_NE(w_->session().document.result, before);
  }

  std::unique_ptr<app::MainWindow> w_;
  apptest::MessageWatch messageWatch_;
  QStringList messages_;
};

// First opening: 50 %, scale 1, the second texture ("Paper") chosen and "Apply texture" focused. A tile
// click and a typed strength, Enter: the relief lies over the picture as one undo step; Ctrl+Z takes it
// away. Twice, with Esc and undo between, and the next opening shows the choice again.
TEST_F(TexturePanelFlows, ChooseTypeApplyUndoAndReopen) {
  open();
  const gfx::ImageRef original = w_->session().document.result;
  const engine::NamedImageList textures = engine::AssetRepository::instance().textureList();
  ASSERT_GE(textures.size(), 6u);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    app::TexturePanel* p = openPanel();
    ASSERT_NE(p, nullptr);
    if (round == 0) {
      EXPECT_EQ(p->selected(), 1);
      EXPECT_EQ(p->tiles()->name(1), "Paper");
      EXPECT_EQ(p->strengthBox()->value(), 50);
      EXPECT_EQ(p->scaleBox()->value(), 1);
      EXPECT_TRUE(p->applyButton()->hasFocus());
    } else {
      EXPECT_EQ(p->selected(), 0);  // as kept
      EXPECT_EQ(p->strengthBox()->value(), 30);
    }
    clickTile(*p, 0);
    EXPECT_EQ(p->selected(), 0);
    typeInto(p->strengthBox(), "30");
    const int state = w_->session().document.history.cursorPosition();
    key(Qt::Key_Return);  // from the strength box: the typed value counts
    settle();
    EXPECT_EQ(panel(), nullptr);
    EXPECT_FALSE(w_->panels().isOpen());
    const gfx::ImageRef textured = w_->session().document.result;
    ASSERT_NE(textured, original);
    EXPECT_EQ(w_->session().document.history.cursorPosition(), state + 1);
    EXPECT_EQ(w_->session().options.paperTexture.picture, textures[0].image);
    EXPECT_EQ(w_->session().options.paperTexture.strength, 30);
    EXPECT_EQ(w_->toolPanels().keptTexture.name, "Canvas");
    EXPECT_EQ(w_->toolPanels().keptTexture.number, 1);

    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(samePixels(w_->session().document.result, stored(state)));
    EXPECT_EQ(w_->session().document.history.cursorPosition(), state);
    key(Qt::Key_Escape);
  }
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("; ").toStdString();
}

// Esc closes without touching the document, but the tile chosen (and a committed scale) are kept: for
// the next opening and for the effects' relief.
TEST_F(TexturePanelFlows, EscCancelsButKeepsTheChoice) {
  open();
  const gfx::ImageRef original = w_->session().document.result;
  const int state = w_->session().document.history.cursorPosition();
  const engine::NamedImageList textures = engine::AssetRepository::instance().textureList();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    app::TexturePanel* p = openPanel();
    ASSERT_NE(p, nullptr);
    clickTile(*p, 2 + round);
    QWheelEvent wheel(QPointF(100, 100), p->preview()->mapToGlobal(QPointF(100, 100)), {}, {0, 120}, Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(p->preview(), &wheel);  // Ctrl: the scale grows with the zoom
    EXPECT_NEAR(p->scaleBox()->value(), round == 0 ? 1.1 : 1.21, 1e-9);
    key(Qt::Key_Escape);
    settle();
    EXPECT_FALSE(w_->panels().isOpen());
    EXPECT_EQ(w_->session().document.result, original);
    EXPECT_EQ(w_->session().document.history.cursorPosition(), state);
    EXPECT_EQ(w_->session().options.paperTexture.picture, textures[size_t(2 + round)].image);
    EXPECT_EQ(w_->toolPanels().keptTexture.name, QString::fromStdString(textures[size_t(2 + round)].name));

    p = openPanel();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->selected(), 2 + round);
    EXPECT_NEAR(p->scaleBox()->value(), round == 0 ? 1.1 : 1.21, 1e-9);
    EXPECT_EQ(p->previewView().zoom, 1);  // pan and zoom start afresh
    QTest::mouseClick(p->findChild<QPushButton*>("cancelTexture"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(w_->panels().isOpen());
  }
  EXPECT_EQ(w_->session().document.result, original);
}

// Enter twice before the panel has gone: the texture is laid over the picture once.
TEST_F(TexturePanelFlows, ASecondEnterBeforeTheCloseAppliesNothingMore) {
  open();
  const int state = w_->session().document.history.cursorPosition();
  app::TexturePanel* p = openPanel();
  ASSERT_NE(p, nullptr);
  QTest::keyClick(p->applyButton(), Qt::Key_Return);
  QTest::keyClick(p->applyButton(), Qt::Key_Return);
  settle();
  EXPECT_EQ(w_->session().document.history.cursorPosition(), state + 1);
}

// The window's texture is the script's TEXTURE command on the same photo when both draw the same phase:
// the chosen texture, the kept strength and scale, one random offset from the same seed.
TEST_F(TexturePanelFlows, AppliedTextureEqualsTheScriptCommandWithTheSameSeed) {
  open("skimage-rocket-640x427.jpg");
  const gfx::ImageRef photo = w_->session().document.result;
  app::TexturePanel* p = openPanel();
  ASSERT_NE(p, nullptr);
  clickTile(*p, 4);
  typeInto(p->strengthBox(), "65");
  typeInto(p->scaleBox(), "1.5");
  // Nothing else may draw from the random sequence meanwhile: previews have ended.
  runUntil([] { return false; }, 700);
  rtl::waitForThreads(std::chrono::milliseconds(5000), true);
  rtl::globalRandom().setSeed(20240613);
  QTest::keyClick(p->scaleBox(), Qt::Key_Return);
  settle();
  const gfx::ImageRef windowResult = w_->session().document.result;
  ASSERT_NE(windowResult, photo);

  engine::RunObserver observer;
  engine::Session headless(observer);
  headless.options.paperTexture = w_->session().options.paperTexture;
  EXPECT_EQ(headless.options.paperTexture.strength, 65);
  EXPECT_FLOAT_EQ(headless.options.paperTexture.scale, 1.5f);
  const script::ParseResult parsed = script::parseScriptText("TEXTURE\n", '.');
  ASSERT_TRUE(parsed.ok());
  rtl::globalRandom().setSeed(20240613);
  std::string error;
  script::ScriptEngine engine(headless);
  const gfx::ImageRef scripted = engine.run(parsed.commands, photo, photo, script::buildScriptContext(headless), error);
  rtl::pumpMainThreadCalls();
  ASSERT_TRUE(scripted) << error;
  ASSERT_EQ(scripted->width(), windowResult->width());
  ASSERT_EQ(scripted->height(), windowResult->height());
  for (int y = 0; y < photo->height(); ++y)
    ASSERT_EQ(std::memcmp(scripted->row(y), windowResult->row(y), size_t(photo->width()) * 4), 0) << "row " << y;
}

// The preview at 100 % shows the photo's middle with exactly the relief applying gives at offset 0 on that
// part; dragging pans, the wheel zooms about the box's middle within 0.1..5, and a photo dragged out of
// the box leaves the grey background.
TEST_F(TexturePanelFlows, PreviewShowsTheReliefAndPansAndZooms) {
  open();
  const gfx::ImageRef photo = w_->session().document.result;  // 600 x 400
  app::TexturePanel* p = openPanel();
  ASSERT_NE(p, nullptr);
  QWidget* box = p->preview();
  const QImage shown = box->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(shown.size(), QSize(200, 200));
  EXPECT_FLOAT_EQ(p->previewView().panX, -200);
  EXPECT_FLOAT_EQ(p->previewView().panY, -100);
  gfx::ImageRef expected = photo->subset({200, 100, 200, 200});
  const engine::NamedImageList textures = engine::AssetRepository::instance().textureList();
  engine::applyPaperTextureAt(expected, *textures[1].image, 50, 1, 0);
  for (int y = 20; y < 180; ++y)
    for (int x = 20; x < 180; ++x) ASSERT_EQ(shown.pixel(x, y), expected->row(y)[x]) << x << "," << y;

  // Strength 0: the photo as it stands.
  typeInto(p->strengthBox(), "0");
  ASSERT_EQ(p->strengthValue(), 0);
  const QImage plain = box->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(plain.pixel(100, 100), photo->row(200)[300]);

  // Drag by (30, -20).
  drag(box, QPoint(50, 50), QPoint(80, 30), [&] { EXPECT_EQ(box->cursor().shape(), Qt::SizeAllCursor); });
  EXPECT_FLOAT_EQ(p->previewView().panX, -170);
  EXPECT_FLOAT_EQ(p->previewView().panY, -120);
  EXPECT_NE(box->cursor().shape(), Qt::SizeAllCursor);

  auto wheel = [&](int delta) {
    QWheelEvent e(QPointF(20, 20), box->mapToGlobal(QPointF(20, 20)), {}, {0, delta}, Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(box, &e);
  };
  // The photo point under the middle stays there, wherever the mouse is.
  const float midX = (100 - p->previewView().panX) / p->previewView().zoom;
  wheel(120);
  EXPECT_FLOAT_EQ(p->previewView().zoom, 1.1f);
  EXPECT_NEAR((100 - p->previewView().panX) / p->previewView().zoom, midX, 1e-3);
  for (int i = 0; i < 40; ++i) wheel(120);
  EXPECT_FLOAT_EQ(p->previewView().zoom, 5);
  for (int i = 0; i < 80; ++i) wheel(-120);
  EXPECT_FLOAT_EQ(p->previewView().zoom, 0.1f);
  EXPECT_EQ(p->scaleBox()->value(), 1);  // without Ctrl the scale stays

  // Out of the box altogether: grey only.
  drag(box, QPoint(5, 5), QPoint(195, 195));
  ASSERT_GT(p->previewView().panX, 200);
  const QImage grey = box->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 20; y < 180; y += 7)
    for (int x = 20; x < 180; x += 7) ASSERT_EQ(grey.pixel(x, y), 0xFFD3D3D3u) << x << "," << y;
  key(Qt::Key_Escape);
  settle();
}

// Typing repaints the preview only once the keys have rested; a committed change repaints at once.
TEST_F(TexturePanelFlows, TypingWaitsBeforeThePreviewFollows) {
  open();
  app::TexturePanel* p = openPanel();
  ASSERT_NE(p, nullptr);
  runUntil([] { return false; }, 50);
  const int paints = p->previewPaints();
  QElapsedTimer typed;
  typed.start();
  QTest::mouseClick(p->strengthBox(), Qt::LeftButton);
  QTest::keyClicks(p->strengthBox(), "7");
  QApplication::processEvents();
  // The typed number waits for the pause (other repaints of the window may come meanwhile); only a
  // machine too slow to stay inside the pause cannot see it waiting.
  if (typed.elapsed() < app::TexturePanel::kDebounceMs) {
    EXPECT_TRUE(p->previewWaitsForTyping());
  }
  ASSERT_TRUE(runUntil([&] { return p->previewPaints() > paints; }, apptest::kSoonMs));
  key(Qt::Key_Escape);
  settle();
}

// Without a picture the panel does not open, and a texture answer that arrives changes nothing and
// records no state.
TEST_F(TexturePanelFlows, WithoutAPictureNothingOpensAndAnAnswerChangesNothing) {
  ASSERT_FALSE(w_->session().document.source);
  w_->toolPanels().showTexturePanel();
  EXPECT_FALSE(w_->panels().isOpen());
  // A result without its source, as the window never shows it: still no texture and no state.
  const gfx::ImageRef picture = gfx::codec::decodeFile(PV_TESTDATA_DIR "/photos/skimage-coffee-600x400.png").image;
  ASSERT_TRUE(picture);
  w_->session().document.result = picture;
  const int entries = w_->session().document.history.count();
  w_->toolPanels().textureSelected(engine::AssetRepository::instance().textureList().at(0).image, 50, 1);
  EXPECT_EQ(w_->session().document.result, picture);
  EXPECT_EQ(w_->session().document.history.count(), entries);
  w_->session().document.result.reset();
}

// Which tile a fresh panel selects: the kept name in any ASCII case, else the second, else the only one.
TEST_F(TexturePanelFlows, TheSelectionAtOpening) {
  open();
  const engine::NamedImageList all = engine::AssetRepository::instance().textureList();
  const struct Case {
    size_t count;
    bool kept;
    const char* name;
    int expected;
  } cases[] = {
      {6, false, "", 1}, {6, true, "IMPASTO", 2}, {6, true, "no such", 1}, {1, false, "", 0}, {0, false, "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app::KeptTextureChoice kept;
    kept.valid = c.kept;
    kept.name = c.name;
    app::TexturePanel p(w_->panels(), *w_, kept);
    p.loadTextures(engine::NamedImageList(all.begin(), all.begin() + std::ptrdiff_t(c.count)));
    EXPECT_EQ(p.selected(), c.expected);
  }
}

// "Load custom texture": a picture file joins the list (named after the file) and is chosen; a file that
// is no picture says so and leaves the list alone.
TEST_F(TexturePanelFlows, LoadingACustomTexture) {
  open();
  auto& assets = engine::AssetRepository::instance();
  const size_t before = assets.textureList().size();
  auto* p = new AnsweredTexturePanel(w_->panels(), *w_, w_->toolPanels().keptTexture);
  p->loadTextures(assets.textureList());
  ASSERT_TRUE(w_->panels().present(p));
  QTemporaryDir dir;
  const QString junk = dir.filePath("notes.png");
  std::ofstream(junk.toStdString()) << "no picture here";
  // 32 bytes declaring a 128 MP picture, more than any texture: refused from its header at once. Each
  // refusal is told in the user's language.
  const QString huge = PV_BOMBS_DIR "/webp/lossless-flat-16384x8192.webp";
  const struct {
    const char* language;
    QString file, message;
  } refusals[] = {
      {"en", junk, "Error: Failed to load image: " + junk},
      {"en", huge, "Error: Image too large for available memory: " + huge},
      {"de", junk, "Fehler: Bild konnte nicht geladen werden: " + junk},
  };
  for (const auto& r : refusals) {
    w_->switchLanguage(r.language);
    messages_.clear();
    p->answer = r.file;
    QTest::mouseClick(p->findChild<QPushButton*>("loadCustomTexture"), Qt::LeftButton);
    EXPECT_TRUE(runUntil([&] { return !messages_.isEmpty(); }, apptest::kSoonMs));
    EXPECT_EQ(messages_.join('\n').toStdString(), r.message.toStdString());
    EXPECT_EQ(assets.textureList().size(), before);
    EXPECT_EQ(p->tiles()->count(), int(before));
  }
  w_->switchLanguage("en");
  messages_.clear();

  p->answer = QString(PV_TESTDATA_DIR "/photos/skimage-chelsea-451x300.png");
  QTest::mouseClick(p->findChild<QPushButton*>("loadCustomTexture"), Qt::LeftButton);
  ASSERT_EQ(assets.textureList().size(), before + 1);
  EXPECT_EQ(assets.textureList().back().name, "skimage-chelsea-451x300");
  EXPECT_EQ(p->tiles()->count(), int(before) + 1);
  EXPECT_EQ(p->selected(), int(before));
  // Esc where the focus stays after the click: on the button.
  QTest::keyClick(p->findChild<QPushButton*>("loadCustomTexture"), Qt::Key_Escape);
  settle();
  EXPECT_EQ(w_->session().options.paperTexture.picture, assets.textureList().back().image);
  EXPECT_TRUE(messages_.isEmpty());
}

// "Add texture" starts on: an effect's result carries the relief. Off, the effect's own picture; two
// clicks bring back the first state, each asking for a preview.
TEST_F(TexturePanelFlows, TheAddTextureSwitchDecidesWhetherEffectsGetTheRelief) {
  open();
  auto* onOff = w_->findChild<app::OnOffSwitch*>("addTextureSwitch");
  ASSERT_NE(onOff, nullptr);
  EXPECT_TRUE(onOff->isOn());
  EXPECT_TRUE(w_->session().options.paperTexture.on);
  ASSERT_TRUE(w_->session().options.paperTexture.picture);
  applyStippling();
  EXPECT_FALSE(isPlainStippling());

  // A click asks for a preview with the option as it now stands.
  const uint64_t generation = w_->session().run.previewGeneration.load();
  QTest::mouseClick(onOff, Qt::LeftButton);
  QTest::mouseClick(onOff, Qt::LeftButton);
  EXPECT_TRUE(onOff->isOn());
  EXPECT_TRUE(runUntil([&] { return w_->session().run.previewGeneration.load() > generation; }, apptest::kSoonMs));

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    key(Qt::Key_Z, Qt::ControlModifier);
    QTest::mouseClick(onOff, Qt::LeftButton);
    EXPECT_FALSE(onOff->isOn());
    EXPECT_FALSE(w_->session().options.paperTexture.on);
    applyStippling();
    EXPECT_TRUE(isPlainStippling());
    key(Qt::Key_Escape);
    key(Qt::Key_Z, Qt::ControlModifier);
    QTest::mouseClick(onOff, Qt::LeftButton);
    EXPECT_TRUE(onOff->isOn());
    applyStippling();
    EXPECT_FALSE(isPlainStippling());
  }
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("; ").toStdString();
}

}  // namespace

namespace app {
// The view's maths alone: the wheel keeps the box's middle and clamps; visible part and where it goes.
TEST(TexturePreviewView, WheelAndVisiblePart) {
  TexturePreviewView v;
  v.centre(200, 200, 600, 400);
  EXPECT_FLOAT_EQ(v.panX, -200);
  EXPECT_FLOAT_EQ(v.panY, -100);
  const auto part = v.visible(200, 200, 600, 400);
  EXPECT_FLOAT_EQ(part.src.l, 200);
  EXPECT_FLOAT_EQ(part.src.t, 100);
  EXPECT_EQ(part.w, 200);
  EXPECT_EQ(part.h, 200);
  EXPECT_FLOAT_EQ(part.dst.l, 0);
  EXPECT_FLOAT_EQ(part.dst.r, 200);

  EXPECT_FLOAT_EQ(v.wheel(false, 200, 200), 1 / 1.1f);
  for (int i = 0; i < 30; ++i) v.wheel(false, 200, 200);
  EXPECT_FLOAT_EQ(v.zoom, 0.1f);
  // At 0.1 the whole photo fits: 600 x 400 photo pixels into 60 x 40 box pixels around the middle.
  const auto small = v.visible(200, 200, 600, 400);
  EXPECT_EQ(small.w, 600);
  EXPECT_EQ(small.h, 400);
  EXPECT_NEAR(small.dst.l, 70, 1e-3);
  EXPECT_NEAR(small.dst.r, 130, 1e-3);

  TexturePreviewView far;
  far.panX = 300;  // the photo starts right of the box
  EXPECT_EQ(far.visible(200, 200, 600, 400).w, 0);
}
}  // namespace app
