// The left panel's five effect lists as an accordion: one list open at a time, the chosen effect
// marked by an accent bar, the item under the mouse drawn in white.
#pragma once
#include <QWidget>
#include <array>

#include "app/controls/caption_marquee.h"
#include "app/effects_panel/effect_catalogue.h"
#include "engine/effect_descriptor.h"

class QListWidget;
class QListWidgetItem;

namespace app {

class DocumentHost;
class EffectExpander;

class EffectListPanel : public QWidget {
  Q_OBJECT
public:
  static constexpr int kGroups = 5;
  static constexpr int kHeaderHeight = 25, kItemHeight = 30;

  explicit EffectListPanel(DocumentHost& host, QWidget* parent = nullptr);

  // The list of group `index` (0..4, top to bottom: effectList1..effectList5).
  QListWidget* list(int index) const;
  // The open group, -1 when all are closed.
  int expandedIndex() const;
  // Opens (and closes the others) or closes one group.
  void setExpanded(int index, bool expanded);
  // The accent bar beside the selected item (hidden when nothing is selected).
  QWidget* accentBar() const { return accentBar_; }
  // Group headers too long for their place are shown whole and clipped, and the longer ones scroll;
  // set up afresh whenever the captions may have changed.
  void scrollLongCaptions();
  void stopScrollingCaptions();
  CaptionMarquee& headerMarquee() const { return *headerMarquee_; }
  // The group `index` (0..4), whose header draws its caption, and that caption.
  QWidget* header(int index) const;
  CaptionMarquee::Caption headerCaption(int index) const;

public slots:
  // Shows the selected effect in the lists: selects item `itemIndex` of list `listIndex` (-1: none),
  // clears the other lists, places the accent bar and announces the host's selected effect.
  void updateListboxes(int listIndex, int itemIndex);
  // Makes `effect` the selected effect as a click on its item would (opening its group); an effect
  // without a list item (or none) clears the lists.
  void selectEffect(const engine::EffectDescriptor* effect);
  // Re-reads the captions in the current language; the rows take the effects' names, as after every switch.
  void retranslate();

signals:
  // The selected effect (null for none) changed or was shown again; the parameter panel loads it.
  void effectSelected(const engine::EffectDescriptor* effect);
  // Group `index` was opened: the window shows it whole, or as much of it as fits.
  void groupOpened(int index);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void listItemClicked(int listIndex, QListWidgetItem* item);
  void toggleExpander(int index);
  void updateEffectAccent(int listIndex, int itemIndex);
  void setEffectItemHover(QListWidgetItem* item, bool hovered);

  DocumentHost& host_;
  std::array<EffectList, kGroups> lists_;  // the host's effects, row by row
  CaptionMarquee* headerMarquee_;
  std::array<EffectExpander*, kGroups> expanders_{};
  QWidget* accentBar_ = nullptr;
  QListWidgetItem* hoveredItem_ = nullptr;
};

}  // namespace app
