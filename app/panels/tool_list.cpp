/*
 * Builds a column of clickable tool rows under a painted heading and reports a click through
 * onTool. The constructor makes the rows from one table, whose index serves as the Tool value, as
 * the slot in rows_ and as the key to the English caption. Captions are then translated and handed
 * to a marquee shared by the whole list, which each row asks at paint time whether it draws the
 * text. Any change of caption therefore has to be followed by a new marquee set-up, as
 * retranslate() does.
 */
#include "app/panels/tool_list.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app/controls/caption_marquee.h"
#include "app/controls/panel_controls.h"

namespace app {

namespace {

struct ToolEntry {
  const char* caption;
  const char* icon;
};

// The order must match ToolList::Tool, since entries are found by casting between the two. A list
// that is too short still compiles and leaves null strings at its end.
constexpr std::array<ToolEntry, ToolList::kToolCount> kTools{{
    {"Crop", "crop"},
    {"Resize", "resize"},
    {"Rotate left", "rotate_left"},
    {"Rotate right", "rotate_right"},
    {"Add text", "text"},
    {"Add texture", "texture"},
    {"Auto-enhance", "enhance"},
    {"Add a frame", "frame"},
}};

// One row: the icon and the caption, white under the mouse. The whole row takes the click, so the
// icon and the caption run the same tool.
class ToolRow : public QWidget {
public:
  ToolRow(QWidget* parent, const char* icon, const CaptionMarquee& marquee)
      : QWidget(parent), icon_(icon), marquee_(marquee) {
    setFixedHeight(ToolList::kRowHeight);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
  }
  // Painted, so named as well for what reads the screen aloud.
  void setCaption(const QString& text) {
    caption_ = text;
    setAccessibleName(text.trimmed());
    setToolTip(text);
    update();
  }
  std::function<void()> onClick;

  // The marquee gets the same font and area that paintRow() uses. At a width of 200 the text runs
  // from 42 to 196, leaving 10 pixels after the icon and 4 at the right edge.
  CaptionMarquee::Caption caption() {
    QFont f = font();
    f.setPixelSize(13);
    return {this, caption_, f, QRectF(42, 0, width() - 46, height())};
  }

protected:
  void enterEvent(QEnterEvent*) override {
    hovered_ = true;
    update();
  }
  void leaveEvent(QEvent*) override {
    hovered_ = false;
    update();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // A press dragged off the row and released outside it runs nothing.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick)
      runGuarded("ToolRow::mouseReleaseEvent", onClick);
  }
  void paintEvent(QPaintEvent*) override {
    runGuarded("ToolRow::paintEvent", [&] { paintRow(); });
  }

  void paintRow() {
    QPainter p(this);
    // Disabled wins over hovered, so a disabled row stays grey and gets no highlight under the
    // mouse.
    const QColor ink = !isEnabled() ? QColor(0x6B, 0x72, 0x80)
                                    : QColor::fromRgba(hovered_ ? palette::kHover : palette::kCaption);
    if (hovered_ && isEnabled()) {
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0x1F, 0x29, 0x37));
      p.drawRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 6, 6);
    }
    const QPixmap pm = tintedIcon(icon_, 16, ink, devicePixelRatioF());
    p.drawPixmap(16, (height() - 16) / 2, pm);
    // A caption a little too long is cut with an ellipsis; a longer one scrolls.
    if (marquee_.drawCaption(p, this, ink)) return;
    const CaptionMarquee::Caption c = caption();
    p.setFont(c.font);
    p.setPen(ink);
    p.drawText(c.area, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(caption_, Qt::ElideRight, int(c.area.width())));
  }

private:
  QString icon_;
  const CaptionMarquee& marquee_;
  QString caption_;
  bool hovered_ = false;
};

class ToolHeader : public QWidget {
public:
  using QWidget::QWidget;
  // Painted, so named as well for what reads the screen aloud.
  void setCaption(const QString& text) {
    caption_ = text;
    setAccessibleName(text.trimmed());
    update();
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QFont f = font();
    f.setPixelSize(12);
    f.setBold(true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    p.setFont(f);
    p.setPen(QColor(0x9C, 0xA3, 0xAF));
    // The 16-pixel inset lines the heading up with the icons in the rows.
    p.drawText(rect().adjusted(16, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, caption_);
  }

private:
  QString caption_;
};

}  // namespace

// The marquee has to exist before the rows, which keep a reference to it.
ToolList::ToolList(QWidget* parent) : QWidget(parent), marquee_(new CaptionMarquee(this, marquee::kLabelSlack)) {
  setObjectName("ToolList");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 4, 6, 4);
  layout->setSpacing(0);
  auto* header = new ToolHeader(this);
  header->setFixedHeight(kHeaderHeight);
  header_ = header;
  layout->addWidget(header);
  for (size_t i = 0; i < kTools.size(); ++i) {
    auto* row = new ToolRow(this, kTools[i].icon, *marquee_);
    // Named by the English caption, so the name stays the same when the language changes.
    row->setObjectName(QString("tool:") + kTools[i].caption);
    const Tool tool = Tool(i);
    // onTool is looked up at the click, so it may be set or replaced after construction.
    row->onClick = [this, tool] {
      if (onTool) onTool(tool);
    };
    rows_[i] = row;
    layout->addWidget(row);
  }
  // Comes last because it walks header_ and all of rows_, which are null until filled.
  retranslate();
}

const char* ToolList::caption(Tool tool) { return kTools[size_t(tool)].caption; }

void ToolList::retranslate() {
  static_cast<ToolHeader*>(header_)->setCaption(translated("TOOLS"));
  for (size_t i = 0; i < kTools.size(); ++i) static_cast<ToolRow*>(rows_[i])->setCaption(translated(kTools[i].caption));
  scrollLongCaptions();
}

void ToolList::scrollLongCaptions() {
  std::vector<CaptionMarquee::Caption> captions;
  // Areas are taken from the rows' widths at the moment of this call.
  for (QWidget* row : rows_) captions.push_back(static_cast<ToolRow*>(row)->caption());
  marquee_->setUp(captions);
}

void ToolList::stopScrollingCaptions() { marquee_->tearDown(); }

}  // namespace app
