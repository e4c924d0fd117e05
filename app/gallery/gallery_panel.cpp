/*
 * Shows the gallery as a strip along the bottom of its parent that opens and closes on a click,
 * with one thumbnail widget per entry. The widgets stand in the same order as the gallery's
 * entries and find their entry by their own position, so the gallery is always changed first and
 * insertThumbnails follows with the same number. Pictures arrive from history saves or from files
 * read on a worker. They leave through the context menu or a drop, which write to the document and
 * save its history. Thumbnails share one lens, which stays away while the menu is open.
 */
#include "app/gallery/gallery_panel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDrag>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <exception>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/controls/panel_controls.h"
#include "app/document/document_commands.h"
#include "app/document/open_rules.h"
#include "app/gallery/gallery_magnifier.h"
#include "app/language/translation.h"
#include "app/view/workspace_view.h"
#include "engine/effect_engine.h"
#include "engine/run_reporter.h"
#include "gfx/codec.h"
#include "rtl/readable_file.h"

namespace app {

namespace {

constexpr int kThumb = Gallery::kThumbnailSize;
constexpr int kButtonColumn = 104;

QString tabText(bool open) {
  return translated(open ? "Hide gallery" : "Show gallery") + (open ? "  \u25BC" : "  \u25B2");
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
GalleryThumbnail::GalleryThumbnail(GalleryPanel& panel, QWidget* parent) : QWidget(parent), panel_(panel) {
  setFixedSize(kThumb, kThumb);
  setCursor(Qt::PointingHandCursor);
  // Without tracking, moves would arrive only with a button held and the lens could not follow the
  // pointer.
  setMouseTracking(true);
}

// The position is looked up each time, since every insertion at the front shifts it. A widget that
// isn't in the list gets the list's length, which is no valid entry while the list and the gallery
// are equally long.
int GalleryThumbnail::index() const {
  const auto& t = panel_.thumbs_;
  return int(std::find(t.begin(), t.end(), this) - t.begin());
}

void GalleryThumbnail::paintEvent(QPaintEvent*) {
  runGuarded("GalleryThumbnail::paintEvent", [&] {
    const int i = index();
    if (!panel_.gallery_.valid(i) || !panel_.isOpen()) return;
    const GalleryEntry& e = panel_.gallery_.at(i);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), 15, 15);
    p.fillPath(tile, QColor(palette::kDarkFill));
    p.setClipPath(tile);
    if (e.thumbnail) {
      // The rectangle comes from the full picture's size, so its proportions are free of the
      // rounding to whole pixels that the thumbnail went through.
      const gfx::Rect r = fitIntoBox(e.width, e.height, gfx::Rect::xywh(0, 0, float(kThumb), float(kThumb)));
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawImage(QRectF(r.l, r.t, r.width(), r.height()), imageView(e.thumbnail));
    }
    if (e.isSource) {
      p.setClipping(false);
      p.setPen(QPen(Qt::white, 1));
      p.setBrush(QColor(0x87, 0xCE, 0xFA));
      p.drawEllipse(QRectF(width() / 2.0 - 5, 2, 10, 10));
    }
  });
}

void GalleryThumbnail::mousePressEvent(QMouseEvent* e) {
  runGuarded("GalleryThumbnail::mousePressEvent", [&] {
    if (e->button() == Qt::RightButton) {
      panel_.lens_->hideLens();
      panel_.showContextMenu(this, e->globalPosition().toPoint());
    } else if (e->button() == Qt::LeftButton) {
      // A press only notes where it happened; the drag starts in mouseMoveEvent once the pointer
      // has gone far enough.
      pressed_ = true;
      pressPos_ = e->position().toPoint();
    }
  });
}

void GalleryThumbnail::mouseMoveEvent(QMouseEvent* e) {
  runGuarded("GalleryThumbnail::mouseMoveEvent", [&] {
    if (pressed_ && (e->buttons() & Qt::LeftButton) &&
        (e->position().toPoint() - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
      // Cleared before the drag runs its own event loop, which may swallow the button release and
      // would leave the press standing.
      pressed_ = false;
      panel_.lens_->hideLens();
      auto* drag = new QDrag(this);
      drag->setMimeData(panel_.dragData(index()));
      drag->setPixmap(grab());
      drag->exec(Qt::CopyAction);  // the index lives in the drag's data and ends with it
      return;
    }
    // While the lens is hidden, a move is treated as a fresh entry. This is how the lens appears
    // for a pointer that was resting here when the strip opened and has now moved.
    if (panel_.lens_->isVisible())
      panel_.lens_->aimAt(float(e->position().x() / width()), float(e->position().y() / height()));
    else enterEvent(nullptr);
  });
}

// mouseMoveEvent calls this with a null event, so the argument must stay unused.
void GalleryThumbnail::enterEvent(QEnterEvent*) {
  runGuarded("GalleryThumbnail::enterEvent", [&] {
    if (panel_.menuOpen_ || !panel_.isOpen()) return;
    // The strip opened under a resting pointer: the lens would cover the window (Apply among it) unasked.
    if (panel_.openedUnder_ && *panel_.openedUnder_ == QCursor::pos()) return;
    // The first real movement lifts the block until the panel is opened again.
    panel_.openedUnder_.reset();
    // The picture is null when its bytes can't be decoded, and showFor then hides the lens.
    const gfx::ImageRef picture = panel_.gallery_.picture(index());
    panel_.lens_->showFor(picture, QRect(mapToGlobal(QPoint(0, 0)), size()), QCursor::pos());
  });
}

void GalleryThumbnail::leaveEvent(QEvent*) {
  runGuarded("GalleryThumbnail::leaveEvent", [&] {
    pressed_ = false;
    panel_.lens_->hideLens();
  });
}

// ---------------------------------------------------------------------------------------------------
GalleryPanel::GalleryPanel(DocumentHost& host, WorkspaceView& workspace, QWidget* parent)
    : QWidget(parent), host_(host), workspace_(workspace) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* buttonColumn = new QWidget(this);
  buttonColumn->setFixedWidth(kButtonColumn);
  auto* bc = new QHBoxLayout(buttonColumn);
  add_ = new QToolButton(buttonColumn);
  add_->setFixedSize(55, 55);
  add_->setIcon(QIcon(tintedIcon("add", 24, QColor(palette::kCaption))));
  add_->setIconSize(QSize(24, 24));
  add_->setToolTip(translated("Add image to gallery"));
  add_->setStyleSheet(
      "QToolButton { background: #1F2937; border: none; border-radius: 12px; }"
      " QToolButton:hover { background: #374151; }");
  bc->addWidget(add_, 0, Qt::AlignCenter);
  row->addWidget(buttonColumn);
  connect(add_, &QToolButton::clicked, this,
          [this] { runGuarded("GalleryPanel::GalleryPanel/chooseAndAddFile", [&] { chooseAndAddFile(); }); });

  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setStyleSheet(
      "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
      " QScrollBar:horizontal { height: 6px; background: transparent; }"
      " QScrollBar::handle:horizontal { background: #4B5563; border-radius: 3px; }");
  strip_ = new QWidget;
  stripLayout_ = new QHBoxLayout(strip_);
  stripLayout_->setContentsMargins(0, 0, 0, 0);
  stripLayout_->setSpacing(4);
  // The stretch stays last because thumbnails are inserted at position 0, which keeps them packed
  // to the left.
  stripLayout_->addStretch(1);
  scroll_->setWidget(strip_);
  // The strip grows to fill the viewport, so the empty space beside the thumbnails belongs to it
  // and can be clicked.
  scroll_->setWidgetResizable(true);
  row->addWidget(scroll_, 1);
  // The viewport, the strip and the tab get their presses before the panel does, so eventFilter
  // watches them. Thumbnails accept their own presses, which therefore don't switch the panel.
  scroll_->viewport()->installEventFilter(this);
  strip_->installEventFilter(this);

  tab_ = new QLabel(this);
  tab_->setAlignment(Qt::AlignCenter);
  tab_->setStyleSheet(
      "QLabel { color: #D5D5D5; background: rgba(17, 24, 39, 160); border-radius: 10px;"
      " font-size: 12px; padding: 0 6px; }");
  tab_->installEventFilter(this);

  // The lens is a child of the window, because a child of the panel would be clipped to the
  // panel's low strip. It also stays out of the panel's children, which toggle() shows and hides.
  lens_ = new GalleryMagnifier(window());
  // The panel starts closed, with only the tab visible.
  for (QWidget* w : {static_cast<QWidget*>(buttonColumn), static_cast<QWidget*>(scroll_)}) w->hide();
  // The parent's width is read directly, so the panel must be constructed with a parent.
  resize(parent->width() - 1, kClosedHeight);
  updateTab();
  placeInParent();
}

GalleryPanel::~GalleryPanel() = default;

QString GalleryPanel::mimeType() { return QStringLiteral("application/x-pictaverne-gallery-index"); }

namespace {
// An entry is named by its encoded bytes, which stay put while it exists (even while still in the
// making), and the process that owns them.
QByteArray entryKey(const GalleryEntry& e) {
  // The process id keeps a drag from another running instance from matching an entry here that
  // happens to have the same address.
  return QByteArray::number(QCoreApplication::applicationPid()) + ':' +
         QByteArray::number(qulonglong(reinterpret_cast<uintptr_t>(e.encoded.identity())));
}
}  // namespace

// A bad index gives data without the gallery's format, which draggedIndex answers with -1. The
// drag that receives the object becomes its owner.
QMimeData* GalleryPanel::dragData(int index) const {
  auto* mime = new QMimeData;
  if (gallery_.valid(index)) mime->setData(mimeType(), entryKey(gallery_.at(index)));
  return mime;
}

// The key is searched for at the time of the call, so entries added during the drag don't redirect
// the drop to a neighbour.
int GalleryPanel::draggedIndex(const QMimeData* mime) const {
  if (!mime || !mime->hasFormat(mimeType())) return -1;
  const QByteArray key = mime->data(mimeType());
  for (int i = 0; i < gallery_.count(); ++i)
    if (entryKey(gallery_.at(i)) == key) return i;
  return -1;
}

void GalleryPanel::historyImageSaved(const gfx::ImageRef& display, const gfx::ImageRef& source, bool isSourceChange) {
  const int added = gallery_.historyImageSaved(display, source, isSourceChange,
                                               host_.session().document.history.newestBytes(),
                                               host_.sourceFileName().toStdString());
  // The gallery already holds the new entries here, up to two of them: a source and a result.
  insertThumbnails(added);
#ifdef __GLIBC__
  // The thumbnail's halving steps (and a save's encoder buffers, when it encoded here) were freed
  // between the encodings the history keeps; the allocator holds on to such holes, and over a long
  // session the process would stay resident at about three times what the entries hold. Handing the
  // free pages back takes a millisecond or two per save.
  malloc_trim(0);
#endif
}

bool GalleryPanel::addPictureFile(const QString& path) {
  // Read and decoded on a worker with the progress display and Esc, as opening a picture is: a few
  // bytes can declare a picture that takes seconds.
  struct Read {
    std::vector<uint8_t> bytes;
    gfx::codec::Decoded decoded;
    std::string error;
  };
  // Both callbacks share this object, so it lives until the later of them is gone. The worker
  // fills it, and the finishing callback reads it afterwards.
  auto read = std::make_shared<Read>();
  // This part runs off the window's thread, so it captures only the shared result and the path and
  // touches no widget.
  const auto work = [read, path](const engine::RunReporter& report) {
    // Looked at first: a pipe would hold this worker, and the window's claim with it, until a writer came.
    if (const rtl::FileCheck check = rtl::checkReadableFile(QFile::encodeName(path).toStdString()); !check.readable()) {
      read->error = "cannot read \"" + path.toStdString() + "\": " + check.reason;
      return;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
      read->error = "cannot read \"" + path.toStdString() + "\"";
      return;
    }
    const QByteArray raw = f.readAll();
    read->bytes.assign(raw.begin(), raw.end());
    gfx::codec::DecodeLimits limits;
    // The decoder calls this as it goes: a fraction of 0.5 is reported as 50, and returning false
    // after a cancel stops the decoding.
    limits.keepGoing = [&report](double done) {
      report.progress(int(done * 100));
      return !report.cancelled();
    };
    read->decoded = gfx::codec::decode(read->bytes, QFileInfo(path).fileName().toStdString(), limits);
  };
  // The panel may be destroyed while the file is being read; the guarded pointer is then null and
  // the result is dropped.
  const QPointer<GalleryPanel> self(this);
  const auto finished = [self, read, path](const engine::TaskEnd& end) {
    if (self)
      runGuarded("GalleryPanel::addPictureFile/addReadPicture",
                 [&] { self->addReadPicture(end, read->decoded, read->bytes, read->error, path); });
  };
  // The return value comes from starting the task and says nothing about whether the picture was
  // added, which is decided in addReadPicture.
  return engine::EffectEngine::instance().startTask(host_.session(), kOpenClaim, work, finished);
}

// Every failure below is thrown and caught in the same place, so the user gets one kind of
// message. The bytes are taken by plain reference because they may be moved into the gallery.
void GalleryPanel::addReadPicture(const engine::TaskEnd& end, const gfx::codec::Decoded& decoded,
                                  std::vector<uint8_t>& bytes, const std::string& error, const QString& path) {
  // Cancelled, or failed and said so by the engine.
  if (!end.done() || decoded.status == gfx::codec::DecodeStatus::Stopped) return;
  try {
    // The read error is looked at first, because nothing was decoded in that case and the decoder
    // has no reason to give.
    if (!error.empty()) throw std::runtime_error(error);
    if (!decoded) throw std::runtime_error(decoded.message);
    // Less than one byte per pixel counts as compressed. For 1000 x 1000 pixels the limit is
    // 1,000,000 bytes: a 300,000 byte JPEG is kept, while a 24-bit BMP of about 3,000,000 bytes is
    // encoded anew.
    const gfx::ImageRef& img = decoded.image;
    // A compressed file is kept as it came; an uncompressed one (BMP, TIFF) is stored encoded.
    const bool compact = bytes.size() < uint64_t(img->width()) * uint64_t(img->height());
    if (!gallery_.addThumbnail(img, compact ? engine::SharedBytes(std::move(bytes)) : engine::SharedBytes{}, false,
                               path.toStdString()))
      throw std::runtime_error("\"" + path.toStdString() + "\" cannot be stored");
    insertThumbnails(1);
  } catch (const std::exception& e) {
    host_.showMessage(translated("Error loading image: ") + QString::fromUtf8(e.what()));
  }
}

void GalleryPanel::chooseAndAddFile() {
  const QString path = QFileDialog::getOpenFileName(
      host_.dialogParent(), translated("Add image to gallery"), QString(),
      "Image Files (*.jpg *.jpeg *.png *.bmp *.gif *.tiff *.webp);;All Files (*)");
  if (!path.isEmpty()) addPictureFile(path);
}

// The gallery must already hold the added entries at its front. The new widgets carry no picture
// of their own, so it doesn't matter which of them is created first.
void GalleryPanel::insertThumbnails(int added) {
  for (int i = 0; i < added; ++i) {
    auto* t = new GalleryThumbnail(*this, strip_);
    // The list and the layout are both extended at the front, so the order on the screen stays the
    // order of the entries.
    thumbs_.insert(thumbs_.begin(), t);
    stripLayout_->insertWidget(0, t);
    t->setVisible(isOpen());
  }
  // Only now does each new thumbnail stand at its own entry's index.
  for (int i = 0; i < added; ++i)
    thumbs_[size_t(i)]->setToolTip(QString::fromStdString(gallery_.hint(i)).replace("\r\n", "\n"));
}

// Tool tips hold finished text, translated when they were set, so a change of language shows only
// after this has run.
void GalleryPanel::rebuildHints() {
  for (int i = 0; i < thumbnailCount(); ++i)
    thumbs_[size_t(i)]->setToolTip(QString::fromStdString(gallery_.hint(i)).replace("\r\n", "\n"));
}

// The gallery is emptied before the widgets are deleted, so a thumbnail that still gets an event
// finds no valid entry.
void GalleryPanel::clearAll() {
  lens_->hideLens();
  gallery_.clear();
  // Last first, as they were added.
  for (auto it = thumbs_.rbegin(); it != thumbs_.rend(); ++it) delete *it;
  // The list must be empty before toggle() runs, because toggle() walks it and would reach deleted
  // widgets.
  thumbs_.clear();
  if (isOpen()) toggle();
}

void GalleryPanel::toggle() {
  // Read once before the resize, so all the steps below act on the same answer.
  const bool opening = !isOpen();
  // enterEvent compares the pointer with this position and holds the lens back until it has moved.
  if (opening) openedUnder_ = QCursor::pos();
  resize(width(), opening ? kOpenHeight : kClosedHeight);
  // The tab is left out because it must stay visible to open the panel again. Only direct children
  // are covered, so the thumbnails inside the strip need their own loop.
  for (QObject* o : children())
    if (auto* w = qobject_cast<QWidget*>(o); w && w != tab_) w->setVisible(opening);
  for (GalleryThumbnail* t : thumbs_) t->setVisible(opening);
  if (!opening) lens_->hideLens();
  updateTab();
  // The panel hangs from the parent's bottom edge, so a new height needs a new top as well.
  placeInParent();
  update();
}

// With a parent 900 high and a panel 120 high, the top lands at 780. The panel is raised so that
// siblings don't cover it.
void GalleryPanel::placeInParent() {
  if (!parentWidget()) return;
  setGeometry(0, parentWidget()->height() - height(), parentWidget()->width() - 1, height());
  raise();
}

void GalleryPanel::updateTab() {
  tab_->setText(tabText(isOpen()));
  // Text 80 pixels wide gives the minimum of 100 and a tab of 110; text 120 wide gives 140 and a
  // tab of 150.
  const int labelW = std::max(100, tab_->fontMetrics().horizontalAdvance(tab_->text()) + 20);
  tab_->resize(labelW + 10, 22);
  tab_->move(width() - tab_->width() - 1, isOpen() ? 0 : -2);
  tab_->raise();
}

// The tab is placed from the right edge, so it has to move whenever the width changes.
void GalleryPanel::resizeEvent(QResizeEvent*) { updateTab(); }

void GalleryPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor fill = isOpen() ? QColor(0x31, 0x41, 0x58) : QColor(palette::kDarkFill);
  fill.setAlphaF(isOpen() || hovered_ ? 0.85 : 0.25);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 10, 10);
  p.fillPath(path, fill);
}

// Handles presses that no child took, which on a closed panel means those beside the tab.
void GalleryPanel::mousePressEvent(QMouseEvent* e) {
  runGuarded("GalleryPanel::mousePressEvent", [&] {
    if (e->button() == Qt::LeftButton) toggle();
  });
}

bool GalleryPanel::eventFilter(QObject* watched, QEvent* event) {
  // Clicks on the tab and on the empty part of the strip switch the panel.
  if (event->type() == QEvent::MouseButtonPress &&
      (watched == tab_ || watched == strip_ || watched == scroll_->viewport())) {
    runGuarded("GalleryPanel::eventFilter", [&] {
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) toggle();
    });
    // The press ends here whatever the button. Passed on, a left press could reach mousePressEvent
    // through the parent chain and switch the panel straight back.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void GalleryPanel::enterEvent(QEnterEvent*) {
  // A closed panel is painted nearly transparent until the pointer is over it, so the change needs
  // a repaint.
  hovered_ = true;
  update();
}

void GalleryPanel::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void GalleryPanel::showContextMenu(GalleryThumbnail* thumb, QPoint globalPos) {
  // The thumbnail is passed instead of an index, because its index can change while the menu is
  // open.
  if (!gallery_.valid(thumb->index())) return;
  QMenu menu(this);
  menu.setStyleSheet(
      "QMenu { background: #1F2937; color: #D5D5D5; border: 1px solid #374151; border-radius: 6px; }"
      " QMenu::item { padding: 6px 18px; } QMenu::item:selected { background: #374151; color: white; }");
  QAction* result = menu.addAction(translated("Set as Result"));
  QAction* source = menu.addAction(translated("Set as Source"));
  // The menu runs its own event loop, in which thumbnails still get events; this flag keeps them
  // from showing the lens.
  menuOpen_ = true;
  // The menu goes away by itself once the mouse has left it by more than 6 pixels.
  QTimer leaveCheck;
  leaveCheck.setInterval(150);
  connect(&leaveCheck, &QTimer::timeout, &menu, [&menu] {
    if (!menu.isVisible()) return;
    const QRect g = menu.geometry();
    // A menu at 100, 100 of size 150 x 60 stays open while the pointer is inside the 162 x 72
    // rectangle that starts at 94, 94.
    if (!QRect(g.x() - 6, g.y() - 6, g.width() + 12, g.height() + 12).contains(QCursor::pos())) menu.close();
  });
  leaveCheck.start();
  // Its bottom-left corner at the mouse.
  const QAction* chosen = menu.exec(globalPos - QPoint(0, menu.sizeHint().height()));
  // A menu closed without a choice gives null, which matches neither action below.
  menuOpen_ = false;
  // A run that ended while the menu was open may have added thumbnails: ask the thumbnail where it is now.
  if (chosen == result) setAsResult(thumb->index());
  else if (chosen == source) setAsSource(thumb->index());
}

// Needs a result, because the new source is fitted to the result's size to keep the two comparable
// pixel by pixel. Returns false with the document untouched when it is busy, has no result or the
// picture can't be had.
bool GalleryPanel::setAsSource(int index) {
  engine::Session& session = host_.session();
  if (documentBusy(host_) || !session.document.result) return false;
  gfx::ImageRef p = gallery_.picture(index);
  if (!p) return false;
  if (p->width() != session.document.result->width() || p->height() != session.document.result->height())
    p = fitImageToSize(p, session.document.result->width(), session.document.result->height());
  if (!p) return false;
  session.document.source = p;
  // The history is saved with the new source before the preview starts, so the saved pair doesn't
  // depend on the effect.
  session.document.history.save(session.document.result, session.document.source);
  // The selected effect on the new source, at once.
  if (host_.selectedEffect()) host_.previewNow();
  workspace_.redraw();
  return true;
}

// The mirror of setAsSource: here the picture is fitted to the source. Without a source it keeps
// its own size.
bool GalleryPanel::setAsResult(int index) {
  engine::Session& session = host_.session();
  if (documentBusy(host_)) return false;
  gfx::ImageRef p = gallery_.picture(index);
  if (!p) return false;
  if (session.document.source &&
      (p->width() != session.document.source->width() || p->height() != session.document.source->height()))
    p = fitImageToSize(p, session.document.source->width(), session.document.source->height());
  if (!p) return false;
  session.document.result = p;
  // A new result changes what the view shows, so zoom, position and divider start afresh;
  // setAsSource keeps them and only redraws.
  workspace_.calculateBestFitAndCenter();
  workspace_.centreDivider();
  workspace_.redraw();
  session.document.history.save(session.document.result, session.document.source);
  return true;
}

// True means that the picture became the document. With a result already open, the picture is
// handed to onBlend, if one is set, and the answer is false because nothing has been replaced yet.
bool GalleryPanel::dropThumbnail(int index) {
  engine::Session& session = host_.session();
  if (documentBusy(host_)) return false;
  const gfx::ImageRef p = gallery_.picture(index);
  if (!p) return false;
  if (session.document.result) {
    if (onBlend) onBlend(p);
    return false;
  }
  // In an empty document the picture serves as both result and source, so the two start out as the
  // same object.
  session.document.result = p;
  session.document.source = p;
  session.document.history.save(session.document.result, session.document.source);
  // The host is told last, when the document and its history already hold the new picture.
  host_.documentReplacedBy(ReplacedBy::BuiltIn);
  return true;
}

}  // namespace app
