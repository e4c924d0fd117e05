// The main window's keyboard driven as a user would: plain letters act outside text entry and type
// inside it, Ctrl chords work everywhere, the function keys open pages and swap the pictures, and the
// full reset brings the window back to its start without a picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <optional>

#include "app/chrome/donation_panel.h"
#include "app/chrome/main_menu.h"
#include "app/chrome/window_chrome.h"
#include "app/controls/caption_marquee.h"
#include "app/controls/panel_controls.h"
#include "app/document/document_commands.h"
#include "app/gallery/gallery_panel.h"
#include "app/language/language_menu.h"
#include "app/main_window.h"
#include "app/panels/common/panel_host.h"
#include "app/panels/resize/resize_panel.h"
#include "app/panels/text/text_tool.h"
#include "app/panels/tool_list.h"
#include "app/print/print_window.h"
#include "app/view/crop_tool.h"
#include "app/view/drop_zone.h"
#include "app/view/workspace_view.h"
#include "effects/painting/watercolor.h"
#include "engine/asset_repository.h"
#include "gfx/pixel_buffer.h"
#include "picture_compare.h"
#include "window_test_util.h"

namespace {

class WindowShortcuts : public ::testing::Test {
protected:
  static void SetUpTestSuite() { apptest::startWindowTests(PV_ASSET_BUNDLE); }
  void SetUp() override {
    w_ = std::make_unique<app::MainWindow>();
    w_->openUrl = [this](const QUrl& url) {
      opened_.push_back(url.toString());
      return true;
    };
    ASSERT_TRUE(apptest::showAndStart(*w_));
    ASSERT_TRUE(w_->commands().openDefaultImage());
    w_->setFocus();
  }
  void TearDown() override {
    apptest::stopRuns(*w_);
    w_.reset();
  }
  void key(QWidget* target, Qt::Key k, Qt::KeyboardModifiers m = {}) {
    QTest::keyClick(target, k, m);
    apptest::runUntil([] { return false; }, 20);
  }
  int steps() const { return w_->session().document.history.count(); }
  std::unique_ptr<app::MainWindow> w_;
  QStringList opened_;
};

TEST_F(WindowShortcuts, LettersActOutsideTextEntryAndTypeInsideIt) {
  const int start = steps();
  key(w_.get(), Qt::Key_R);  // rotate right
  EXPECT_EQ(steps(), start + 1);
  key(w_.get(), Qt::Key_L);  // and back left
  EXPECT_EQ(steps(), start + 2);

  // In the text tool's box the letter is typed and nothing turns; Ctrl+R still opens the resize panel.
  QTest::mouseClick(w_->tools().row(app::ToolList::Tool::AddText), Qt::LeftButton, {}, QPoint(60, 15));
  QLineEdit* edit = w_->textTool().edit();
  ASSERT_TRUE(edit->hasFocus());
  edit->clear();
  key(edit, Qt::Key_R);
  EXPECT_EQ(edit->text(), "r");
  EXPECT_EQ(steps(), start + 2);
  key(edit, Qt::Key_Escape);
  EXPECT_FALSE(w_->textTool().isVisible());
  for (int round = 0; round < 2; ++round) {
    key(w_.get(), Qt::Key_R, Qt::ControlModifier);
    ASSERT_NE(qobject_cast<app::ResizePanel*>(w_->panels().panel()), nullptr) << round;
    key(w_->panels().panel(), Qt::Key_Escape);
    ASSERT_TRUE(apptest::runUntil([&] { return !w_->panels().isOpen(); }));
  }

  // Zoom keys: 6 and minus out, plus in, Ctrl+0 to 100 %; Meta is no command modifier.
  app::WorkspaceView& view = w_->workspace();
  key(w_.get(), Qt::Key_0, Qt::ControlModifier);
  EXPECT_FLOAT_EQ(view.zoomFactor(), 1);
  key(w_.get(), Qt::Key_6);
  EXPECT_LT(view.zoomFactor(), 1);
  key(w_.get(), Qt::Key_Plus);
  EXPECT_FLOAT_EQ(view.zoomFactor(), 1);
  key(w_.get(), Qt::Key_Minus, Qt::AltModifier);
  EXPECT_LT(view.zoomFactor(), 1);
  const int before = steps();
  key(w_.get(), Qt::Key_Z, Qt::MetaModifier);  // not an undo
  EXPECT_EQ(steps(), before);
}

// The keys as a Russian or Ukrainian layout reports them: a Cyrillic key and character, the physical
// key's code, and no character at all while Ctrl is held.
void cyrillicKey(QWidget* target, char16_t letter, quint32 keyCode, Qt::KeyboardModifiers m = {}) {
  const int key = QChar(letter).toUpper().unicode();
  const QString text = m.testFlag(Qt::ControlModifier) ? QString() : QString(QChar(letter));
  QKeyEvent press(QEvent::KeyPress, key, m, keyCode, 0, 0, text);
  QKeyEvent release(QEvent::KeyRelease, key, m, keyCode, 0, 0, text);
  QApplication::sendEvent(target, &press);
  QApplication::sendEvent(target, &release);
  apptest::runUntil([] { return false; }, 20);
}

TEST_F(WindowShortcuts, LetterShortcutsWorkOnCyrillicLayouts) {
  const int start = steps();
  for (int round = 0; round < 2; ++round) {
    cyrillicKey(w_.get(), u'к', 27);  // R: rotate right
    EXPECT_EQ(steps(), start + 1) << round;
    cyrillicKey(w_.get(), u'д', 46);  // L: and back
    EXPECT_EQ(steps(), start + 2) << round;
    cyrillicKey(w_.get(), u'я', 52, Qt::ControlModifier);  // Ctrl+Z twice
    cyrillicKey(w_.get(), u'я', 52, Qt::ControlModifier);
    EXPECT_EQ(w_->session().document.history.cursorPosition(), start - 1) << round;
    // The split view: Russian S, then Ukrainian S without a key code.
    const bool split = w_->workspace().splitView();
    cyrillicKey(w_.get(), u'ы', 39);
    EXPECT_NE(w_->workspace().splitView(), split) << round;
    cyrillicKey(w_.get(), u'і', 0);
    EXPECT_EQ(w_->workspace().splitView(), split) << round;
    // Ctrl+R opens the resize panel, Esc closes it.
    cyrillicKey(w_.get(), u'к', 27, Qt::ControlModifier);
    ASSERT_NE(qobject_cast<app::ResizePanel*>(w_->panels().panel()), nullptr) << round;
    key(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_FALSE(w_->panels().isOpen()) << round;
    // Ctrl+Shift+Z redoes the two steps, for the next round.
    cyrillicKey(w_.get(), u'я', 52, Qt::ControlModifier | Qt::ShiftModifier);
    cyrillicKey(w_.get(), u'я', 52, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(w_->session().document.history.cursorPosition(), start + 1) << round;
    cyrillicKey(w_.get(), u'я', 52, Qt::ControlModifier);
    cyrillicKey(w_.get(), u'я', 52, Qt::ControlModifier);
  }
  // Typed in the text tool's box, the letters are text.
  QTest::mouseClick(w_->tools().row(app::ToolList::Tool::AddText), Qt::LeftButton, {}, QPoint(60, 15));
  QLineEdit* edit = w_->textTool().edit();
  ASSERT_TRUE(edit->hasFocus());
  edit->clear();
  cyrillicKey(edit, u'к', 27);
  cyrillicKey(edit, u'ы', 39);
  EXPECT_EQ(edit->text(), QString::fromUtf16(u"кы"));
  key(edit, Qt::Key_Escape);
}

TEST_F(WindowShortcuts, FunctionKeysSwapThePicturesAndOpenThePages) {
  engine::Document& doc = w_->session().document;
  key(w_.get(), Qt::Key_R);  // a result that differs from the source
  const gfx::ImageRef source = doc.source, result = doc.result;
  const int start = steps();
  key(w_.get(), Qt::Key_F12);
  EXPECT_EQ(doc.source, result);
  EXPECT_EQ(doc.result, source);
  key(w_.get(), Qt::Key_F12);
  EXPECT_EQ(doc.source, source);
  EXPECT_EQ(doc.result, result);
  EXPECT_EQ(steps(), start);  // nothing saved

  key(w_.get(), Qt::Key_F1);
  key(w_.get(), Qt::Key_F2);
  ASSERT_EQ(opened_.size(), 2);
  EXPECT_TRUE(opened_[0].endsWith("/pictaverne-help/"));
  EXPECT_TRUE(opened_[1].endsWith("/about-pictaverne/"));
  // Without a browser the page's address is shown, so it can still be reached.
  w_->openUrl = [](const QUrl&) { return false; };
  QStringList told;
  apptest::MessageWatch watch;
  watch.start(told);
  key(w_.get(), Qt::Key_F1);
  ASSERT_TRUE(apptest::runUntil([&] { return !told.isEmpty(); }));
  EXPECT_TRUE(told.front().startsWith("No web browser could be started. The page is at http"))
      << told.front().toStdString();
  EXPECT_TRUE(told.front().endsWith("/pictaverne-help/"));

  // F11: the source blended over the result in the combine panel; Esc leaves both as they were.
  key(w_.get(), Qt::Key_F11);
  ASSERT_TRUE(w_->panels().isOpen());
  key(w_->panels().panel(), Qt::Key_Escape);
  ASSERT_TRUE(apptest::runUntil([&] { return !w_->panels().isOpen(); }));
  EXPECT_EQ(doc.result, result);

  // F11 without a picture says why nothing opens.
  watch.stop();
  QStringList asked;
  apptest::BoxAnswer discard;
  discard.start("Discard", asked);
  key(w_.get(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
  discard.stop();
  ASSERT_EQ(doc.result, nullptr);
  told.clear();
  watch.start(told);
  key(w_.get(), Qt::Key_F11);
  ASSERT_TRUE(apptest::runUntil([&] { return !told.isEmpty(); }));
  EXPECT_EQ(told.front(), "No base image loaded.");
  EXPECT_FALSE(w_->panels().isOpen());
}

TEST_F(WindowShortcuts, FullResetReturnsToTheStartAndWaitsForARunningWrite) {
  for (int round = 0; round < 2; ++round) {
    key(w_.get(), Qt::Key_R);
    ASSERT_GT(w_->gallery().thumbnailCount(), 0);
    engine::CustomBrushes* pastel = w_->session().options.customBrushesFor(engine::BrushSheet::Pastel);
    ASSERT_NE(pastel, nullptr);
    pastel->on = true;
    w_->session().options.lut.name = "Teal";
    // The user's texture switch: off in the first round, on in the second; the reset keeps it.
    const bool textureOn = round == 1;
    w_->session().options.paperTexture.on = textureOn;

    // Refused while a run writes the document.
    const uint64_t heldFrame = w_->session().run.claim({engine::RunKind::Frame, "Add a frame"});
    key(w_.get(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_NE(w_->session().document.result, nullptr);
    w_->session().run.release(heldFrame);

    // The turned picture exists nowhere else: the user is asked once, and lets it go.
    QStringList asked;
    apptest::BoxAnswer answer;
    answer.start("Discard", asked);
    key(w_.get(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    answer.stop();
    EXPECT_EQ(asked.size(), 1);
    const engine::Session& s = w_->session();
    EXPECT_EQ(s.document.result, nullptr) << round;
    EXPECT_EQ(s.document.source, nullptr);
    EXPECT_EQ(s.document.history.count(), 0);
    EXPECT_EQ(w_->gallery().thumbnailCount(), 0);
    EXPECT_FALSE(w_->gallery().isOpen());
    EXPECT_EQ(w_->selectedEffect(), &effects::kWatercolorEffect);
    EXPECT_TRUE(w_->findChild<app::DropZone*>()->isVisible());
    EXPECT_FALSE(pastel->on);
    EXPECT_TRUE(s.options.lut.name.empty());
    EXPECT_EQ(s.options.paperTexture.on, textureOn);
    EXPECT_NE(s.options.paperTexture.picture, nullptr);  // the default paper is back, as at start-up
    EXPECT_TRUE(w_->sourceFileName().isEmpty());

    // The window works as after start-up: a picture opens and a key turns it.
    ASSERT_TRUE(w_->commands().openDefaultImage());
    const int opened = steps();
    key(w_.get(), Qt::Key_R);
    EXPECT_EQ(steps(), opened + 1);
  }
}

// A default paper that memory could not decode is neither laid as if it were there nor replaced by
// another: the reset leaves texturing off and says so. With memory back, the next reset lays it again.
TEST_F(WindowShortcuts, AResetWhoseDefaultPaperMemoryCouldNotDecodeLeavesTexturingOffAndSaysSo) {
  const engine::PaperTexture& paper = w_->session().options.paperTexture;
  const gfx::ImageRef laid = paper.picture;
  ASSERT_NE(laid, nullptr);
  auto* textureSwitch = w_->findChild<app::OnOffSwitch*>("addTextureSwitch");
  ASSERT_NE(textureSwitch, nullptr);
  for (const bool memoryShort : {true, false}) {
    SCOPED_TRACE(memoryShort);
    w_->session().options.paperTexture.on = true;
    engine::AssetRepository::instance().forget("TextureList/Paper");
    QStringList told;
    apptest::BoxAnswer answer;
    answer.start("Discard", told);
    {
      std::optional<gfx::AllocationFault> fault;
      if (memoryShort) fault.emplace(1);
      key(w_.get(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
      EXPECT_EQ(fault && fault->happened(), memoryShort);
    }
    answer.stop();
    EXPECT_EQ(w_->session().document.result, nullptr);
    EXPECT_EQ(told.count("Not enough memory"), memoryShort ? 1 : 0) << told.join("; ").toStdString();
    EXPECT_EQ(paper.on, !memoryShort);
    EXPECT_EQ(textureSwitch->isOn(), !memoryShort);
    EXPECT_EQ(paper.picture && apptest::samePixels(paper.picture, laid), !memoryShort);
    ASSERT_TRUE(w_->commands().openDefaultImage());
  }
}

TEST_F(WindowShortcuts, TheMainMenuRunsItsRowsAndClosesWhenThePointerLeaves) {
  app::MainMenu& menu = w_->mainMenu();
  engine::Document& doc = w_->session().document;
  key(w_.get(), Qt::Key_R);
  for (int round = 0; round < 2; ++round) {
    const gfx::ImageRef turned = doc.result;
    key(w_.get(), Qt::Key_F10);
    ASSERT_TRUE(menu.isVisible()) << round;
    // Undo and swap leave the menu open; each runs what its key runs.
    QTest::mouseClick(menu.row("Undo"), Qt::LeftButton);
    EXPECT_NE(doc.result, turned);
    EXPECT_TRUE(menu.isVisible());
    QTest::mouseClick(menu.row("Redo"), Qt::LeftButton);
    EXPECT_TRUE(apptest::closeTo(doc.result, turned));
    const gfx::ImageRef redone = doc.result;
    const gfx::ImageRef source = doc.source;
    QTest::mouseClick(menu.row("Swap Source/Result"), Qt::LeftButton);
    EXPECT_EQ(doc.result, source);
    QTest::mouseClick(menu.row("Swap Source/Result"), Qt::LeftButton);
    QTest::mouseClick(menu.row("About Pictaverne"), Qt::LeftButton);
    EXPECT_EQ(opened_.size(), size_t(round + 1));

    // The pointer moving onto one of its rows is no leaving; out of the menu closes it.
    QCursor::setPos(menu.row("Undo")->mapToGlobal(QPoint(5, 5)));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&menu, &leave);
    EXPECT_TRUE(menu.isVisible());
    QCursor::setPos(menu.mapToGlobal(QPoint(menu.width() + 40, 10)));
    QApplication::sendEvent(&menu, &leave);
    EXPECT_FALSE(menu.isVisible());

    // Combine closes the menu first and opens its panel; Esc leaves the picture as it was.
    key(w_.get(), Qt::Key_F10);
    QTest::mouseClick(menu.row("Combine source/result"), Qt::LeftButton);
    EXPECT_FALSE(menu.isVisible());
    ASSERT_TRUE(w_->panels().isOpen());
    key(w_->panels().panel(), Qt::Key_Escape);
    ASSERT_TRUE(apptest::runUntil([&] { return !w_->panels().isOpen(); }));
    EXPECT_EQ(doc.result, redone);

    // Esc closes the menu; "Check for update" and "Print" close it as they run.
    key(w_.get(), Qt::Key_F10);
    ASSERT_TRUE(menu.isVisible());
    key(w_.get(), Qt::Key_Escape);
    EXPECT_FALSE(menu.isVisible());
    for (const char* row : {"Check for update", "Print"}) {
      key(w_.get(), Qt::Key_F10);
      QTest::mouseClick(menu.row(row), Qt::LeftButton);
      EXPECT_FALSE(menu.isVisible()) << row;
    }
    w_->printing().hide();
  }

  // A short window cuts the menu to the room below its top, but never below 200 pixels.
  EXPECT_EQ(app::MainMenu::openHeight(700, 1000), 700);
  EXPECT_EQ(app::MainMenu::openHeight(700, 500), 400);
  EXPECT_EQ(app::MainMenu::openHeight(700, app::MainMenu::kTop + 150), 200);
  EXPECT_EQ(app::MainMenu::openHeight(150, 240), 150);
  // Smaller than the window may be made by hand: only the menu's rule is under test here.
  if (w_->chrome().customMaximized()) w_->chrome().toggleMaximized();
  w_->setMinimumSize(0, 0);
  w_->resize(w_->width(), 480);
  key(w_.get(), Qt::Key_F10);
  EXPECT_EQ(menu.height(), 480 - app::MainMenu::kTop - 10);
  key(w_.get(), Qt::Key_F10);
  EXPECT_FALSE(menu.isVisible());
}

TEST_F(WindowShortcuts, TheDonationPanelOpensThePageOrCloses) {
  app::DonationPanel& panel = w_->donation();
  for (int round = 0; round < 2; ++round) {
    key(w_.get(), Qt::Key_C);
    ASSERT_TRUE(panel.isVisible()) << round;
    EXPECT_TRUE(panel.buyButton()->hasFocus());
    key(&panel, Qt::Key_Escape);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(opened_.isEmpty());
    // From the menu, which closes first; Enter takes the page.
    key(w_.get(), Qt::Key_F10);
    QTest::mouseClick(w_->mainMenu().row("How about a coffee?"), Qt::LeftButton);
    EXPECT_FALSE(w_->mainMenu().isVisible());
    ASSERT_TRUE(panel.isVisible());
    key(w_.get(), Qt::Key_Return);
    EXPECT_FALSE(panel.isVisible());
    ASSERT_EQ(opened_.size(), 1);
    EXPECT_TRUE(opened_.takeFirst().endsWith("/donate/"));
  }
}

// The keys that reach past the menu: C puts it away for the donation panel, which is centred over the
// workspace; Ctrl+L opens the menu with its language pop-up beside the "Language" row, and the pop-up
// goes whenever the menu closes. One Esc answers both a crop and the donation panel.
TEST_F(WindowShortcuts, TheMenuItsLanguagePopUpAndTheDonationPanelFollowTheirKeys) {
  app::MainMenu& menu = w_->mainMenu();
  app::DonationPanel& panel = w_->donation();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    key(w_.get(), Qt::Key_F10);
    ASSERT_TRUE(menu.isVisible());
    key(w_.get(), Qt::Key_C);
    EXPECT_FALSE(menu.isVisible());
    ASSERT_TRUE(panel.isVisible());
    const QRect work(w_->workspace().mapTo(w_.get(), QPoint()), w_->workspace().size());
    EXPECT_LE((panel.geometry().center() - work.center()).manhattanLength(), 2);

    // Cropping with the panel up: one Esc ends both.
    w_->crop().toggleCropMode();
    ASSERT_TRUE(w_->crop().isActive());
    key(w_.get(), Qt::Key_Escape);
    EXPECT_FALSE(w_->crop().isActive());
    EXPECT_FALSE(panel.isVisible());

    key(w_.get(), Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(menu.isVisible());
    app::LanguageMenu& languages = w_->languageMenu();
    ASSERT_TRUE(languages.isVisible());
    const QWidget* row = menu.row("Language");
    EXPECT_EQ(languages.x(), row->mapTo(w_.get(), QPoint(row->width(), 0)).x() + 5);
    key(w_.get(), Qt::Key_F10);
    EXPECT_FALSE(menu.isVisible());
    EXPECT_FALSE(languages.isVisible()) << "the pop-up goes with the menu";
    key(w_.get(), Qt::Key_Z, Qt::ControlModifier);
  }
}

TEST_F(WindowShortcuts, CaptionsTooLongForTheirRowScrollOnlyWhileTheMenuIsOpen) {
  app::MainMenu& menu = w_->mainMenu();
  key(w_.get(), Qt::Key_F10);
  EXPECT_EQ(menu.marquee().scrollingCount(), 0);  // the English captions fit
  key(w_.get(), Qt::Key_F10);
  QLabel* caption = nullptr;
  for (QLabel* l : menu.row("Undo")->findChildren<QLabel*>())
    if (l->text() == "Undo") caption = l;
  ASSERT_NE(caption, nullptr);
  caption->setText("Undo the last change made to the picture, whatever it was");
  for (int round = 0; round < 2; ++round) {
    key(w_.get(), Qt::Key_F10);
    EXPECT_EQ(menu.width(), app::MainMenu::kWidth);  // the menu keeps its width
    EXPECT_EQ(menu.marquee().scrollingCount(), 1) << round;
    EXPECT_EQ(menu.marquee().offset(caption), 0);  // waiting before its first pass
    key(w_.get(), Qt::Key_F10);
    EXPECT_EQ(menu.marquee().scrollingCount(), 0);
  }
}

}  // namespace
