/*
 * Shows the effects as five collapsible groups and keeps one choice across all of them. A click in
 * a list or a call to selectEffect first stores the effect in the host; updateListboxes then
 * clears the other lists, marks the row, moves the accent bar and emits effectSelected with what
 * the host now holds. Widget rows and the vectors in lists_ share the same indexes, which the
 * lookups in both directions rely on. Opening goes through setExpanded, which closes the group
 * that was open before. Hover is tracked apart from the choice, by an event filter on the lists'
 * viewports.
 */
#include "app/effects_panel/effect_list_panel.h"

#include <QEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

#include "app/controls/caption_marquee.h"
#include "app/controls/panel_controls.h"
#include "app/document/document_host.h"
#include "app/effects_panel/effect_catalogue.h"

namespace app {

namespace {

constexpr int kListIndent = 30;  // room for the accent bar left of the items
// In the order of the lists from makeEffectLists, as expander i takes icon i and list i.
const char* const kGroupIcons[EffectListPanel::kGroups] = {"group_sketch", "group_ink", "group_painting", "group_photo",
                                                           "group_stylize"};

// "      Sketch && Drawing" -> "Sketch & Drawing": the leading spaces leave room for the icon, which we
// draw ourselves.
QString captionText(const std::string& caption) { return translated(caption).trimmed(); }

// List items: white under the mouse or when chosen, caption grey otherwise; the chosen one on a
// slightly lighter rounded fill.
class EffectItemDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const bool selected = option.state & QStyle::State_Selected;
    const QRectF r = QRectF(option.rect).adjusted(0, 2, -8, -2);
    if (selected) {
      p->setPen(Qt::NoPen);
      p->setBrush(QColor::fromRgba(palette::kPanelFill));
      p->drawRoundedRect(r, 6, 6);
    }
    const QVariant fg = index.data(Qt::ForegroundRole);
    QColor color = QColor::fromRgba(palette::kCaption);
    // setEffectItemHover stores the hover colour in this role. The selected colour is applied
    // after it, so a chosen row looks the same with or without the mouse.
    if (fg.isValid()) color = fg.value<QBrush>().color();
    if (selected) color = QColor::fromRgba(palette::kHover);
    p->setPen(color);
    QFont f = option.font;
    f.setPixelSize(13);
    f.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    p->setFont(f);
    p->drawText(r.adjusted(10, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, int(r.width()) - 14));
    p->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The fixed height lets the expander work out a list's full height as the row count times
    // kItemHeight.
    return {QStyledItemDelegate::sizeHint(option, index).width(), EffectListPanel::kItemHeight};
  }
};

}  // namespace

// One group: a 25-unit header that opens and closes it, and its list.
class EffectExpander : public QWidget {
public:
  // The marquee is kept by reference and asked at every paint, so the panel creates it before any
  // expander.
  EffectExpander(int index, QWidget* parent, const CaptionMarquee& marquee)
      : QWidget(parent), index_(index), marquee_(marquee) {
    setObjectName(QString("effectGroup%1").arg(index + 1));
    body_ = new QWidget(this);
    list_ = new QListWidget(body_);
    list_->setObjectName(QString("effectList%1").arg(index + 1));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list is always given room for all its rows, so it has nothing to scroll.
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setMouseTracking(true);
    list_->setCursor(Qt::PointingHandCursor);
    list_->setItemDelegate(new EffectItemDelegate(list_));
    list_->setStyleSheet("QListWidget { background: transparent; border: none; outline: none; }");
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
  }

  QListWidget* list() const { return list_; }
  QWidget* body() const { return body_; }
  bool expanded() const { return expanded_; }
  // Painted, so named as well for what reads the screen aloud.
  void setCaption(const QString& c) {
    caption_ = c;
    setAccessibleName(c.trimmed());
    update();
  }

  // Expander height: the header, and the whole list when open.
  void setExpanded(bool on) {
    expanded_ = on;
    const int listHeight = EffectListPanel::kItemHeight * list_->count();
    // Of the extra 6, 3 lie above the list, where resizeEvent places the body, and 3 below it. The
    // row count is read here, so rows added while the group is open need another call.
    setFixedHeight(EffectListPanel::kHeaderHeight + (on ? listHeight + 6 : 0));
    body_->setVisible(on);
    update();
  }

  std::function<void()> onHeaderClick;

  // The header's caption: between the group's icon and the chevron.
  CaptionMarquee::Caption caption() {
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(QFont::DemiBold);
    // Starts after the icon and stops 30 short of the right edge: at 210 wide the text has 34 to
    // 180, and the chevron fills 186 to 200.
    return {this, caption_, f, QRectF(34, 0, width() - 64, EffectListPanel::kHeaderHeight)};
  }

protected:
  void resizeEvent(QResizeEvent*) override {
    runGuarded("EffectExpander::resizeEvent", [&] {
      const int listHeight = EffectListPanel::kItemHeight * list_->count();
      // The body gets its full height even while the group is closed; it is hidden then, and the
      // expander's own height does the folding.
      body_->setGeometry(0, EffectListPanel::kHeaderHeight + 3, width(), listHeight);
      list_->setGeometry(kListIndent, 0, width() - kListIndent, listHeight);
    });
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    runGuarded("EffectExpander::mouseReleaseEvent", [&] {
      // The expander also covers the area of the list, so the height test keeps a release below
      // the header from folding the group.
      if (e->button() == Qt::LeftButton && e->position().y() < EffectListPanel::kHeaderHeight && onHeaderClick)
        onHeaderClick();
    });
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    runGuarded("EffectExpander::mouseMoveEvent", [&] {
      const bool over = e->position().y() < EffectListPanel::kHeaderHeight;
      // Repaints only when the mouse crosses the header's edge, not on every move.
      if (over != headerHover_) {
        headerHover_ = over;
        update();
      }
    });
  }
  void leaveEvent(QEvent*) override {
    runGuarded("EffectExpander::leaveEvent", [&] {
      headerHover_ = false;
      update();
    });
  }
  void paintEvent(QPaintEvent*) override {
    runGuarded("EffectExpander::paintEvent", [&] {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      const QRect header(0, 0, width(), EffectListPanel::kHeaderHeight);
      if (expanded_ || headerHover_) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(palette::kPanelFill));
        p.drawRoundedRect(QRectF(header).adjusted(2, 0, -2, 0), 6, 6);
      }
      // The icon takes the caption's colour, so the hover colour carries over to it.
      const QColor tint = QColor::fromRgba(headerHover_ || expanded_ ? palette::kHover : palette::kCaption);
      const qreal dpr = devicePixelRatioF();
      p.drawPixmap(10, (header.height() - 16) / 2, tintedIcon(kGroupIcons[index_], 16, tint, dpr));
      // While the marquee draws this header's caption, drawing it here too would put a second copy
      // on top; otherwise the text is drawn standing still.
      if (!marquee_.drawCaption(p, this, tint)) {
        const CaptionMarquee::Caption c = caption();
        p.setFont(c.font);
        p.setPen(tint);
        p.drawText(c.area, Qt::AlignVCenter | Qt::AlignLeft, caption_);
      }
      const QPixmap chevron = tintedIcon("chevron_down", 14, tint, dpr);
      p.save();
      // Moves the origin to the chevron's centre, so that it turns in place; drawing the 14-unit
      // icon from (-7, -7) centres it there. A closed group's chevron is turned a quarter
      // counter-clockwise, from pointing down to pointing right.
      p.translate(width() - 17, header.height() / 2.0);
      if (!expanded_) p.rotate(-90);
      p.drawPixmap(QPointF(-7, -7), chevron);
      p.restore();
    });
  }

private:
  int index_;
  const CaptionMarquee& marquee_;
  QWidget* body_;
  QListWidget* list_;
  QString caption_;
  bool expanded_ = false;
  bool headerHover_ = false;
};

EffectListPanel::EffectListPanel(DocumentHost& host, QWidget* parent)
    : QWidget(parent),
      host_(host),
      lists_(makeEffectLists(host.effectTable())),
      headerMarquee_(new CaptionMarquee(this, marquee::kHeaderSlack, marquee::kSpeed, marquee::kHeaderScrollSlack)) {
  setObjectName("EffectListPanel");
  setMinimumWidth(210);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(4);
  for (int i = 0; i < kGroups; ++i) {
    auto* ex = new EffectExpander(i, this, *headerMarquee_);
    expanders_[size_t(i)] = ex;
    // Every entry is added, even an empty one for a number that is not in use, so that a widget
    // row stays the index into rows, switchedItems and translatedItems.
    for (const std::string& item : lists_[size_t(i)].items) ex->list()->addItem(translated(item));
    ex->onHeaderClick = [this, i] { toggleExpander(i); };
    QListWidget* lb = ex->list();
    connect(lb, &QListWidget::itemClicked, this, [this, i](QListWidgetItem* item) {
      runGuarded("EffectListPanel::EffectListPanel/listItemClicked", [&] { listItemClicked(i, item); });
    });
    // WireEffectHoverHandlers: the hover highlight of every effect list.
    lb->viewport()->installEventFilter(this);
    // Mouse moves over a list go to its viewport; without tracking there, eventFilter would see
    // them only while a button is held.
    lb->viewport()->setMouseTracking(true);
    ex->setExpanded(false);
    layout->addWidget(ex);
  }
  layout->addStretch(1);
  for (int i = 0; i < kGroups; ++i) expanders_[size_t(i)]->setCaption(captionText(lists_[size_t(i)].caption));
  // Must follow the captions set above, since it collects their texts.
  scrollLongCaptions();
  // Without this a plain child widget does not paint the window colour set below.
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor::fromRgba(palette::kDarkFill));
  setPalette(pal);
}

// An index out of range gives null; updateListboxes and updateEffectAccent count on it when they
// are passed -1 for no choice.
QListWidget* EffectListPanel::list(int index) const {
  return index >= 0 && index < kGroups ? expanders_[size_t(index)]->list() : nullptr;
}

QWidget* EffectListPanel::header(int index) const {
  return index >= 0 && index < kGroups ? expanders_[size_t(index)] : nullptr;
}

CaptionMarquee::Caption EffectListPanel::headerCaption(int index) const {
  return index >= 0 && index < kGroups ? expanders_[size_t(index)]->caption() : CaptionMarquee::Caption{};
}

// Since setExpanded closes the others, the first open group found is the only one; -1 means that
// all are closed.
int EffectListPanel::expandedIndex() const {
  for (int i = 0; i < kGroups; ++i)
    if (expanders_[size_t(i)]->expanded()) return i;
  return -1;
}

// Opening a group closes any other, while closing one leaves the rest alone. groupOpened is
// emitted only for opening, after all the heights are set.
void EffectListPanel::setExpanded(int index, bool expanded) {
  if (index < 0 || index >= kGroups) return;
  for (int i = 0; i < kGroups; ++i) {
    EffectExpander* ex = expanders_[size_t(i)];
    if (i == index) ex->setExpanded(expanded);
    else if (expanded && ex->expanded()) ex->setExpanded(false);
  }
  if (expanded) emit groupOpened(index);
}

void EffectListPanel::toggleExpander(int index) { setExpanded(index, !expanders_[size_t(index)]->expanded()); }

void EffectListPanel::retranslate() {
  for (int i = 0; i < kGroups; ++i) {
    EffectExpander* ex = expanders_[size_t(i)];
    const EffectList& group = lists_[size_t(i)];
    ex->setCaption(captionText(group.caption));
    for (int k = 0; k < ex->list()->count(); ++k) {
      const std::string& name = group.switchedItems[size_t(k)];
      // Only the text changes, so the row keeps its selection and its effect. Names marked as
      // untranslated go in as they are.
      ex->list()->item(k)->setText(group.translatedItems[size_t(k)] ? translated(name) : QString::fromStdString(name));
    }
  }
  // The new captions may differ in length, so the marquee has to be given them afresh.
  scrollLongCaptions();
}

void EffectListPanel::scrollLongCaptions() {
  std::vector<CaptionMarquee::Caption> captions;
  for (EffectExpander* ex : expanders_) captions.push_back(ex->caption());
  // The captions are handed over together, in one call for all five headers.
  headerMarquee_->setUp(captions);
}

void EffectListPanel::stopScrollingCaptions() { headerMarquee_->tearDown(); }

void EffectListPanel::listItemClicked(int listIndex, QListWidgetItem* item) {
  QListWidget* lb = list(listIndex);
  if (!lb || !item) return;
  const std::vector<const engine::EffectDescriptor*>& rows = lists_[size_t(listIndex)].rows;
  const int row = lb->row(item);
  if (row < 0 || row >= int(rows.size())) return;
  // The host must be set first, because updateListboxes reads the effect back from it for
  // effectSelected.
  host_.setSelectedEffect(rows[size_t(row)]);
  updateListboxes(listIndex, row);
}

void EffectListPanel::selectEffect(const engine::EffectDescriptor* effect) {
  host_.setSelectedEffect(effect);
  // A null effect skips the search. Null, or an effect found in no list, ends at the last line: no
  // row stays marked, but the host keeps the value given and effectSelected is still emitted.
  for (int i = 0; effect && i < kGroups; ++i) {
    const std::vector<const engine::EffectDescriptor*>& rows = lists_[size_t(i)].rows;
    const auto found = std::find(rows.begin(), rows.end(), effect);
    if (found == rows.end()) continue;
    // Opened before the row is marked, so the list is laid out at its open size when the accent
    // bar is placed by it.
    setExpanded(i, true);
    updateListboxes(i, int(found - rows.begin()));
    return;
  }
  updateListboxes(-1, -1);
}

// Single selection holds only within one list, so the others are cleared here. With (-1, -1) no
// list is skipped, the accent bar is hidden and the signal still goes out.
void EffectListPanel::updateListboxes(int listIndex, int itemIndex) {
  for (int i = 0; i < kGroups; ++i) {
    if (i == listIndex) continue;
    list(i)->clearSelection();
    list(i)->setCurrentRow(-1);
  }
  if (QListWidget* lb = list(listIndex)) {
    if (itemIndex >= 0 && itemIndex < lb->count()) lb->setCurrentRow(itemIndex);
    else lb->setCurrentRow(-1);
  }
  updateEffectAccent(listIndex, itemIndex);
  emit effectSelected(host_.selectedEffect());
}

void EffectListPanel::updateEffectAccent(int listIndex, int itemIndex) {
  if (!accentBar_) {
    // One bar serves all the groups. It is made at first use without a parent and moved into the
    // body of whichever list holds the choice.
    accentBar_ = new QWidget;
    accentBar_->setObjectName("EffectAccentBar");
    accentBar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    accentBar_->setAttribute(Qt::WA_StyledBackground);
    accentBar_->setStyleSheet("background: #61B9D2; border-radius: 2px;");
  }
  QListWidget* lb = list(listIndex);
  if (!lb || itemIndex < 0 || itemIndex >= lb->count() || !lb->item(itemIndex)) {
    accentBar_->hide();
    return;
  }
  QWidget* parent = lb->parentWidget() ? lb->parentWidget() : lb;
  // Changing the parent hides a widget, which is why show() is needed below even if the bar was
  // visible before.
  accentBar_->setParent(parent);
  const QRect itemRect = lb->visualItemRect(lb->item(itemIndex));
  // A row that has no layout yet may report an empty rectangle; the fixed row height then stands
  // in.
  const int itemHeight = itemRect.height() > 0 ? itemRect.height() : kItemHeight;
  const QPoint topLeft = lb->viewport()->mapTo(parent, itemRect.topLeft());
  // The list starts 30 from the body's left edge, so the bar covers 12 to 16, inside that indent.
  // Its 18 units are centred on the row: in a row 30 high it starts 6 below the top.
  accentBar_->setGeometry(topLeft.x() - 18, topLeft.y() + (itemHeight - 18) / 2, 4, 18);
  accentBar_->raise();
  accentBar_->show();
}

// Null is expected here: the mouse may be over no row, or no row may have been lit before.
void EffectListPanel::setEffectItemHover(QListWidgetItem* item, bool hovered) {
  if (!item) return;
  if (hovered) item->setForeground(QColor::fromRgba(palette::kHover));
  else item->setData(Qt::ForegroundRole, QVariant());  // back to the style's colour
}

// Only watches: the event still goes on to the list, which needs it for its own clicks and
// selection.
bool EffectListPanel::eventFilter(QObject* watched, QEvent* event) {
  bool handled = false;
  runGuarded("EffectListPanel::eventFilter", [&] {
    for (int i = 0; i < kGroups; ++i) {
      QListWidget* lb = list(i);
      if (watched != lb->viewport()) continue;
      if (event->type() == QEvent::MouseMove) {
        auto* me = static_cast<QMouseEvent*>(event);
        QListWidgetItem* item = lb->itemAt(me->position().toPoint());
        // One hoveredItem_ serves all the lists. The old row is reset before the new one is lit,
        // and moves within the same row change nothing.
        if (item != hoveredItem_) {
          setEffectItemHover(hoveredItem_, false);
          hoveredItem_ = item;
          setEffectItemHover(item, true);
        }
      } else if (event->type() == QEvent::Leave) {
        // Without this the last row would stay lit after the mouse has left the list.
        setEffectItemHover(hoveredItem_, false);
        hoveredItem_ = nullptr;
      }
    }
  });
  return handled || QWidget::eventFilter(watched, event);
}

}  // namespace app
