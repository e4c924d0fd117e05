// Every effect of every group can be seen and chosen at the window's smallest size: each group is opened
// from its header and each of its rows is clicked where it is drawn, as a user would. The program runs
// this at display scales 1, 1.25, 1.5 and 2 (QT_SCALE_FACTOR, set by the test's registration).
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QScrollArea>
#include <QTest>

#include "app/chrome/window_rules.h"
#include "app/effects_panel/effect_catalogue.h"
#include "app/effects_panel/effect_list_panel.h"
#include "app/main_window.h"
#include "effects/effect_table.h"
#include "tests/app/window_test_util.h"

namespace {

using apptest::runUntil;

TEST(EffectListReach, EveryRowOfEveryGroupIsVisibleAndClickableAtTheSmallestSize) {
  apptest::startWindowTests(PV_ASSET_BUNDLE);
  app::MainWindow w;
  ASSERT_TRUE(apptest::showAndStart(w));
  w.resize(app::kMinWindowWidth, app::kMinWindowHeight);
  runUntil([&] { return w.size() == QSize(app::kMinWindowWidth, app::kMinWindowHeight); }, apptest::kSoonMs);
  ASSERT_EQ(w.size(), QSize(app::kMinWindowWidth, app::kMinWindowHeight));
  app::EffectListPanel& lists = w.effectLists();
  const auto& groups = app::effectLists();
  // The whole left column's visible part, in window coordinates: nothing outside it can be clicked.
  const QWidget* column = lists.parentWidget();
  while (column && column->parentWidget() != &w) column = column->parentWidget();
  ASSERT_NE(column, nullptr);
  const QRect columnArea = column->geometry();

  for (int round = 0; round < 2; ++round) {
    for (int g = 0; g < app::EffectListPanel::kGroups; ++g) {
      SCOPED_TRACE(QString("group %1, round %2").arg(g).arg(round).toStdString());
      QWidget* header = lists.header(g);
      if (lists.expandedIndex() != g) {
        // The header is clicked where it shows, scrolled into view first as the wheel would.
        for (QWidget* p = header->parentWidget(); p; p = p->parentWidget())
          if (auto* scroll = qobject_cast<QScrollArea*>(p)) scroll->ensureWidgetVisible(header, 0, 0);
        const QPoint at = header->mapTo(&w, QPoint(60, app::EffectListPanel::kHeaderHeight / 2));
        ASSERT_EQ(w.childAt(at), header) << "the header is covered";
        QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(60, app::EffectListPanel::kHeaderHeight / 2));
        runUntil([] { return false; }, 50);
      }
      ASSERT_EQ(lists.expandedIndex(), g);
      QListWidget* list = lists.list(g);
      for (int row = 0; row < list->count(); ++row) {
        const QRect item = list->visualItemRect(list->item(row));
        const QPoint centre = list->viewport()->mapTo(&w, item.center());
        // Drawn whole inside the column, and the click there lands on this list, not on a header over it.
        const QRect shown(list->viewport()->mapTo(&w, item.topLeft()), item.size());
        EXPECT_TRUE(columnArea.contains(shown)) << "row " << row << " is cut off";
        EXPECT_EQ(w.childAt(centre), list->viewport()) << "row " << row << " is covered";
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
        EXPECT_EQ(w.selectedEffect(), effects::findEffect(groups[size_t(g)].group * 100 + row)) << "row " << row;
      }
    }
  }
  apptest::stopRuns(w);
}

}  // namespace
