// Captions too long for their place, in the whole window: a language whose texts are long makes the
// tool list's captions and the effect groups' headers scroll after the switch, and the donation
// button's caption while its panel is shown; switching back, closing or hiding puts everything back.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <cmath>

#include "app/chrome/donation_panel.h"
#include "app/chrome/main_menu.h"
#include "app/controls/caption_marquee.h"
#include "app/document/document_commands.h"
#include "app/effects_panel/effect_catalogue.h"
#include "app/effects_panel/effect_list_panel.h"
#include "app/language/language_menu.h"
#include "app/language/language_tables.h"
#include "app/language/translation.h"
#include "app/main_window.h"
#include "app/panels/tool_list.h"
#include "tests/app/window_test_util.h"

namespace {

const char* const kLongCrop = "Crop the picture down to the part of it you want to keep";
const char* const kLongCoffee = "Offer a cup of coffee to us";

// `base` grown by narrow letters until it is more than `over` pixels wider than `width` in `font`.
QString widerThan(QString base, const QFont& font, qreal width, qreal over) {
  const QFontMetricsF m(font);
  while (m.horizontalAdvance(base) <= width + over) base += "i";
  return base;
}

class CaptionFlows : public ::testing::Test {
protected:
  static void SetUpTestSuite() { apptest::startWindowTests(PV_ASSET_BUNDLE); }
  void SetUp() override {
    w_ = std::make_unique<app::MainWindow>();
    w_->openUrl = [this](const QUrl& url) {
      opened_.push_back(url.toString());
      return true;
    };
    ASSERT_TRUE(apptest::showAndStart(*w_));
    w_->switchLanguage("en");  // whatever the system's locale chose at start-up
    ASSERT_TRUE(w_->commands().openDefaultImage());
    w_->setFocus();
  }
  void TearDown() override {
    apptest::stopRuns(*w_);
    w_.reset();
    app::setLanguageTableOverride("nl", {});
    app::clearTranslations();
    app::setCurrentLanguage("en");
  }
  void key(QWidget* target, Qt::Key k, Qt::KeyboardModifiers m = {}) {
    QTest::keyClick(target, k, m);
    apptest::runUntil([] { return false; }, 20);
  }
  // A Dutch table: English but for the texts given.
  static void longDutch(const std::vector<std::pair<std::string, QString>>& texts) {
    auto table = app::languageTable("en");
    ASSERT_TRUE(table);
    for (std::string& line : *table)
      for (const auto& [english, text] : texts)
        if (line == english) line = text.toStdString();
    app::setLanguageTableOverride("nl", *table);
  }
  // As a user does: the main menu, Ctrl+L, the language's row.
  void choose(const char* code) {
    key(w_.get(), Qt::Key_F10);
    ASSERT_TRUE(w_->mainMenu().isVisible());
    key(w_.get(), Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(w_->languageMenu().isVisible());
    QTest::mouseClick(w_->languageMenu().row(app::languageIndex(code)), Qt::LeftButton, {}, QPoint(20, 10));
    apptest::runUntil([] { return false; }, 20);
    ASSERT_EQ(app::currentLanguage(), code);
  }
  // Lets a held caption wait out its first pause and scroll for a while.
  static void scrollAWhile(app::CaptionMarquee& m) {
    m.advance(app::marquee::kFirstWaitMs);
    for (int i = 0; i < 20; ++i) m.advance(app::marquee::kTickMs);
  }

  std::unique_ptr<app::MainWindow> w_;
  QStringList opened_;
};

TEST_F(CaptionFlows, LongToolCaptionsAndGroupHeadersScrollInALanguageThatNeedsIt) {
  app::EffectListPanel& lists = w_->effectLists();
  app::CaptionMarquee& headers = lists.headerMarquee();
  app::CaptionMarquee& tools = w_->tools().marquee();
  EXPECT_EQ(headers.heldCount(), 0);  // the English captions fit
  EXPECT_EQ(tools.heldCount(), 0);

  // Group 4 three pixels too long or a little more, group 5 more than fourteen.
  const app::CaptionMarquee::Caption clipped = lists.headerCaption(3), moving = lists.headerCaption(4);
  ASSERT_GT(clipped.area.width(), 50);
  const QString clippedText = widerThan("Photo lab", clipped.font, clipped.area.width(), 2);
  const QString movingText = widerThan("Stylize", moving.font, moving.area.width(), 14);
  ASSERT_LE(QFontMetricsF(clipped.font).horizontalAdvance(clippedText), clipped.area.width() + 14);
  longDutch(
      {{app::effectLists()[3].caption, clippedText}, {app::effectLists()[4].caption, movingText}, {"Crop", kLongCrop}});
  QWidget* crop = w_->tools().row(app::ToolList::Tool::Crop);
  QWidget* resize = w_->tools().row(app::ToolList::Tool::Resize);

  for (int round = 0; round < 2; ++round) {
    choose("nl");
    EXPECT_EQ(headers.heldCount(), 2) << round;
    EXPECT_EQ(headers.scrollingCount(), 1);
    EXPECT_TRUE(headers.running());
    ASSERT_TRUE(headers.holds(lists.header(3)));
    ASSERT_TRUE(headers.holds(lists.header(4)));
    EXPECT_EQ(tools.heldCount(), 1);
    EXPECT_TRUE(tools.holds(crop));
    EXPECT_FALSE(tools.holds(resize));
    scrollAWhile(headers);
    scrollAWhile(tools);
    EXPECT_EQ(headers.offset(lists.header(3)), 0);  // shown whole and clipped, never moving
    EXPECT_GT(headers.offset(lists.header(4)), 0);
    EXPECT_GT(tools.offset(crop), 0);
    EXPECT_EQ(crop->toolTip(), kLongCrop);
    // Scrolling never takes a tool's click away.
    QTest::mouseClick(w_->tools().row(app::ToolList::Tool::RotateRight), Qt::LeftButton, {}, QPoint(60, 15));
    key(w_.get(), Qt::Key_Escape);
    key(w_.get(), Qt::Key_Z, Qt::ControlModifier);

    choose("en");
    EXPECT_EQ(headers.heldCount(), 0);
    EXPECT_FALSE(headers.running());
    EXPECT_EQ(tools.heldCount(), 0);
    EXPECT_FALSE(tools.running());
    EXPECT_EQ(crop->toolTip(), "Crop");
  }
}

TEST_F(CaptionFlows, TwoSetUpsInARowAndATearDownLeaveEveryCaptionAsItWas) {
  longDutch({{app::effectLists()[4].caption, QString("Stylize ").repeated(6)}, {"Crop", kLongCrop}});
  choose("nl");
  app::ToolList& tools = w_->tools();
  app::EffectListPanel& lists = w_->effectLists();
  QWidget* crop = tools.row(app::ToolList::Tool::Crop);
  QWidget* header = lists.header(4);
  // Drawn as without scrolling: a tool caption cut with an ellipsis, a header cut at its place.
  tools.stopScrollingCaptions();
  lists.stopScrollingCaptions();
  const QImage cropBefore = crop->grab().toImage(), headerBefore = header->grab().toImage();
  for (int round = 0; round < 2; ++round) {
    tools.scrollLongCaptions();
    lists.scrollLongCaptions();
    tools.scrollLongCaptions();
    lists.scrollLongCaptions();
    EXPECT_EQ(tools.marquee().heldCount(), 1) << round;
    EXPECT_EQ(lists.headerMarquee().heldCount(), 1);
    scrollAWhile(tools.marquee());
    EXPECT_NE(crop->grab().toImage(), cropBefore);
    tools.stopScrollingCaptions();
    lists.stopScrollingCaptions();
    tools.stopScrollingCaptions();  // a second tear-down finds nothing to do
    EXPECT_EQ(crop->grab().toImage(), cropBefore) << round;
    EXPECT_EQ(header->grab().toImage(), headerBefore);
  }
}

TEST_F(CaptionFlows, TheDonationCaptionScrollsBesideItsCupOnlyWhileThePanelIsShown) {
  // The English caption has its whole room beside the cup.
  key(w_.get(), Qt::Key_C);
  ASSERT_TRUE(w_->donation().isVisible());
  EXPECT_GE(w_->donation().captionRoom(),
            QFontMetricsF(app::DonationPanel::captionFont()).horizontalAdvance("Buy me a coffee"));
  EXPECT_EQ(w_->donation().captionMarquee().heldCount(), 0);
  key(&w_->donation(), Qt::Key_Escape);

  longDutch({{"Buy me a coffee", kLongCoffee}});
  choose("nl");
  app::DonationPanel& panel = w_->donation();
  QPushButton* buy = panel.buyButton();
  app::CaptionMarquee& marquee = panel.captionMarquee();
  ASSERT_EQ(buy->text(), kLongCoffee);
  const qreal text = QFontMetricsF(app::DonationPanel::captionFont()).horizontalAdvance(kLongCoffee);
  // The button's width for a given room beside the cup.
  const auto widthForRoom = [&](int room) { return buy->width() - panel.captionRoom() + room; };

  for (int round = 0; round < 2; ++round) {
    // At most a pixel too long: a normal caption.
    buy->setFixedWidth(widthForRoom(int(std::ceil(text)) - 1));
    key(w_.get(), Qt::Key_C);
    ASSERT_TRUE(panel.isVisible()) << round;
    EXPECT_LE(text - panel.captionRoom(), 1);
    EXPECT_EQ(marquee.heldCount(), 0);
    EXPECT_FALSE(marquee.running());
    key(&panel, Qt::Key_Escape);
    ASSERT_FALSE(panel.isVisible());

    // More than a pixel too long: only the cup, and the caption scrolling beside it at its own speed.
    buy->setFixedWidth(widthForRoom(int(std::ceil(text)) - 2));
    key(w_.get(), Qt::Key_C);
    ASSERT_TRUE(panel.isVisible());
    EXPECT_GT(text - panel.captionRoom(), 1);
    EXPECT_EQ(marquee.scrollingCount(), 1);
    EXPECT_TRUE(marquee.running());
    const QImage still = buy->grab().toImage();
    marquee.advance(app::marquee::kFirstWaitMs);
    marquee.advance(app::marquee::kTickMs);
    EXPECT_FLOAT_EQ(marquee.offset(buy), 1.6f);  // 16 ms at 100 pixels a second
    EXPECT_NE(buy->grab().toImage(), still);
    EXPECT_EQ(buy->text(), kLongCoffee);

    // Hidden without its own buttons: the next tick stops it.
    panel.hide();
    EXPECT_TRUE(apptest::runUntil([&] { return !marquee.running(); }, apptest::kSoonMs));
    EXPECT_EQ(marquee.heldCount(), 0);
    EXPECT_EQ(buy->text(), kLongCoffee);

    // Esc and Enter stop it at once; Enter takes the page.
    key(w_.get(), Qt::Key_C);
    key(w_.get(), Qt::Key_C);  // shown again while shown: set up afresh, once
    EXPECT_EQ(marquee.heldCount(), 1);
    key(&panel, Qt::Key_Escape);
    EXPECT_EQ(marquee.heldCount(), 0);
    EXPECT_FALSE(marquee.running());
    key(w_.get(), Qt::Key_C);
    ASSERT_TRUE(marquee.running());
    key(&panel, Qt::Key_Return);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(marquee.running());
    EXPECT_EQ(opened_.size(), round + 1);
    EXPECT_EQ(buy->text(), kLongCoffee);
    key(w_.get(), Qt::Key_Z, Qt::ControlModifier);
  }

  // A switch while the panel is open: the caption in the new language, scrolling no more.
  key(w_.get(), Qt::Key_C);
  ASSERT_TRUE(marquee.running());
  w_->switchLanguage("en");
  EXPECT_EQ(buy->text(), "Buy me a coffee");
  EXPECT_EQ(marquee.heldCount(), 0);
  key(&panel, Qt::Key_Escape);
}

}  // namespace
