#include "app/panels/color_table/lut_panel.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <new>

#include "app/controls/panel_controls.h"
#include "app/controls/qt_images.h"
#include "effects/photo/cube_lut.h"
#include "effects/photo/embedded_luts.h"
#include "engine/image_ops.h"
#include "rtl/readable_file.h"

namespace app {

namespace {

constexpr QRgb kPlaceholder = 0xFF263045;
constexpr int kListItemHeight = 30;
constexpr qreal kCornerRadius = 10;

// The whole file, or what could be read of it: an unreadable file simply gives no preview, and says
// why in `unreadable` when it is no file to read. It is looked at before it is opened: a pipe would hold
// the window until a writer came. A file too large to hold a table is not read at all, so that picking
// some huge file does not fill the memory.
LutPanel::Bytes readWholeFile(const QString& path, std::string& unreadable) {
  if (const rtl::FileCheck check = rtl::checkReadableFile(QFile::encodeName(path).toStdString()); !check.readable()) {
    unreadable = check.reason;
    return {};
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  if (uint64_t(file.size()) > effects::kMaxCubeFileBytes) return {};
  const QByteArray bytes = file.readAll();
  const auto* begin = reinterpret_cast<const uint8_t*>(bytes.constData());
  return LutPanel::Bytes(begin, begin + bytes.size());
}

}  // namespace

// The preview box: the picture fitted and centred (enlarged when smaller), resampled as the rest of the
// program scales pictures; the placeholder colour without a picture. Holding the right button shows the
// untreated thumbnail.
class LutPreviewView : public QWidget {
public:
  explicit LutPreviewView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent, false); }

  void setImages(gfx::ImageRef preview, gfx::ImageRef source) {
    preview_ = std::move(preview);
    source_ = std::move(source);
    update();
  }
  // Shown in the box instead of a preview.
  void setMessage(const QString& text) {
    message_ = text;
    setAccessibleName(text);
    update();
  }
  gfx::ImageRef shown() const { return showingSource_ ? source_ : preview_; }

protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::RightButton) return QWidget::mousePressEvent(e);
    showingSource_ = true;
    update();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() != Qt::RightButton) return QWidget::mouseReleaseEvent(e);
    showingSource_ = false;
    update();
  }

  void paintEvent(QPaintEvent*) override {
    runGuarded("LutPreviewView::paintEvent", [&] {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      // The box keeps its shape whatever the picture's: the placeholder's fill with rounded corners, the
      // picture inside, cut to the same corners.
      QPainterPath box;
      box.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
      p.fillPath(box, QColor::fromRgba(kPlaceholder));
      if (!message_.isEmpty() && !showingSource_) {
        p.setPen(QColor(0xFC, 0xA5, 0xA5));
        p.drawText(rect().adjusted(24, 24, -24, -24), Qt::AlignCenter | Qt::TextWordWrap, message_);
        return;
      }
      const gfx::ImageRef image = shown();
      if (!image || image->width() <= 0 || image->height() <= 0) return;
      p.setClipPath(box);
      const double scale = std::min(double(width()) / image->width(), double(height()) / image->height());
      const int w = std::max(1, int(std::lround(image->width() * scale)));
      const int h = std::max(1, int(std::lround(image->height() * scale)));
      const QRect target((width() - w) / 2, (height() - h) / 2, w, h);
      const qreal dpr = devicePixelRatioF();
      const QSize pixels(std::max(1, int(std::lround(w * dpr))), std::max(1, int(std::lround(h * dpr))));
      if (image != scaledFrom_ || pixels != scaled_.size()) {
        // Resampled once per picture and size; a repaint only draws.
        const bool same = pixels == QSize(image->width(), image->height());
        scaled_ = toOwnedQImage(same ? image : engine::scaleImage(image, pixels.width(), pixels.height()));
        scaledFrom_ = image;
      }
      QImage shownImage = scaled_;
      shownImage.setDevicePixelRatio(dpr);
      p.drawImage(target.topLeft(), shownImage);
    });
  }

private:
  gfx::ImageRef preview_, source_;
  QString message_;
  bool showingSource_ = false;
  gfx::ImageRef scaledFrom_;
  QImage scaled_;
};

LutPanel::LutPanel(PanelHost& host, const gfx::ImageRef& source)
    : ToolPanel(host, QSize(kWidth, kHeight)), renderer_(effects::lutPreview), data_(std::make_shared<Bytes>()) {
  if (source && source->width() > 0 && source->height() > 0) {
    const double scale = std::min(double(kThumbnailSide) / source->width(), double(kThumbnailSide) / source->height());
    try {
      thumbnail_ = scale < 1 ? engine::scaleImage(source, std::max(1, int(std::lround(source->width() * scale))),
                                                  std::max(1, int(std::lround(source->height() * scale))))
                             : source;
    } catch (const std::bad_alloc&) {
      // Only the preview goes without its picture; the table still applies to the document.
      thumbnail_ = nullptr;
    }
  }

  timer_.setSingleShot(true);
  timer_.setInterval(kPreviewDelayMs);
  connect(&timer_, &QTimer::timeout, this,
          [this] { runGuarded("LutPanel::LutPanel/startPreview", [&] { startPreview(); }); });

  constexpr int kMargin = 20, kListWidth = 204, kTop = 78, kPreviewW = 376, kPreviewH = 340;
  constexpr int kPreviewX = kWidth - kMargin - kPreviewW;
  makeLabel(translated("Select LUT"), true)->setGeometry(kMargin, 16, kWidth - 2 * kMargin, 30);
  makeLabel(translated("Embedded LUTs:"))->setGeometry(kMargin, 54, kListWidth, 20);
  makeLabel(translated("Preview:"))->setGeometry(kPreviewX, 54, kPreviewW, 20);

  list_ = new QListWidget(this);
  list_->setObjectName("lutList");
  list_->setGeometry(kMargin, kTop, kListWidth, kPreviewH - 44);
  list_->setUniformItemSizes(true);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setFocusPolicy(Qt::NoFocus);
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    runGuarded("LutPanel::LutPanel/tableClicked", [&] { tableClicked(list_->row(item)); });
  });

  loadButton_ = makeButton(translated("Load from disk..."));
  loadButton_->setObjectName("lutLoadButton");
  loadButton_->setGeometry(kMargin, kTop + kPreviewH - 36, kListWidth, 36);
  connect(loadButton_, &QPushButton::clicked, this,
          [this] { runGuarded("LutPanel::LutPanel/loadFromDisk", [&] { loadFromDisk(); }); });

  view_ = new LutPreviewView(this);
  view_->setObjectName("lutPreview");
  view_->setGeometry(kPreviewX, kTop, kPreviewW, kPreviewH);
  view_->setImages(nullptr, thumbnail_);

  currentLabel_ = makeLabel(QString());
  currentLabel_->setObjectName("lutCurrentName");
  currentLabel_->setAlignment(Qt::AlignCenter);
  currentLabel_->setGeometry(kPreviewX, kTop + kPreviewH + 8, kPreviewW, 22);

  cancelButton_ = makeButton(translated("Cancel"));
  cancelButton_->setObjectName("lutCancelButton");
  selectButton_ = makeButton(translated("Select"), true);
  selectButton_->setObjectName("lutSelectButton");
  constexpr int kButtonW = 110, kButtonH = 36, kButtonY = kHeight - 16 - kButtonH;
  selectButton_->setGeometry(kWidth - kMargin - kButtonW, kButtonY, kButtonW, kButtonH);
  cancelButton_->setGeometry(kWidth - kMargin - 2 * kButtonW - 10, kButtonY, kButtonW, kButtonH);
  connect(cancelButton_, &QPushButton::clicked, this,
          [this] { runGuarded("LutPanel::LutPanel/cancel", [&] { cancel(); }); });
  connect(selectButton_, &QPushButton::clicked, this,
          [this] { runGuarded("LutPanel::LutPanel/apply", [&] { apply(); }); });

  fillList();
}

// Renders still running hold only what they captured, and their results find the panel gone.
const LutPanel::Bytes& LutPanel::selectedData() const { return *data_; }

QWidget* LutPanel::previewBox() const { return view_; }

gfx::ImageRef LutPanel::shownImage() const { return view_->shown(); }

void LutPanel::fillList() {
  list_->clear();
  if (auto archive = effects::embeddedLutArchive()) archive_ = std::move(*archive);
  for (const std::string& name : effects::embeddedLutNames(archive_)) {
    auto* item = new QListWidgetItem(QString::fromStdString(name), list_);
    // The name is kept apart from the shown text, which the interface language may change.
    item->setData(Qt::UserRole, QString::fromStdString(name));
    item->setSizeHint(QSize(0, kListItemHeight));
  }
}

void LutPanel::initialize(const std::string& name, const Bytes& bytesGiven, const std::string& filePath) {
  auto bytes = std::make_shared<Bytes>(bytesGiven);
  std::string unreadable;
  if (bytes->empty() && !filePath.empty()) *bytes = readWholeFile(QString::fromStdString(filePath), unreadable);
  setChoice(name, std::move(bytes), filePath, unreadable);
  markChoice();
  if ((data_->empty() || !problem_.isEmpty()) && list_->count() > 0) {
    // No usable choice (none yet, or a remembered file that is gone, empty or broken): the built-in
    // table of its name, else the first.
    highlight(name_);
    selectBuiltIn(list_->currentItem() ? list_->currentRow() : 0);
    return;
  }
  schedulePreview();
}

void LutPanel::markChoice() {
  // A table read from a file is no built-in one, whatever its name: nothing in the list is marked.
  if (filePath_.empty()) highlight(name_);
  else highlight({});
}

void LutPanel::highlight(const std::string& name) {
  list_->setCurrentItem(nullptr);
  list_->clearSelection();
  if (name.empty()) return;
  const QString wanted = QString::fromStdString(name);
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->data(Qt::UserRole).toString() == wanted) {
      list_->setCurrentRow(i);
      return;
    }
}

void LutPanel::selectBuiltIn(int row) {
  QListWidgetItem* item = list_->item(row);
  if (!item) return;
  const std::string name = item->data(Qt::UserRole).toString().toStdString();
  auto bytes = std::make_shared<Bytes>();
  if (auto table = effects::findEmbeddedLut(archive_, name)) *bytes = std::move(table->data);
  setChoice(name, std::move(bytes), std::string());
  list_->setCurrentRow(row);
  schedulePreview();
}

void LutPanel::tableClicked(int row) {
  try {
    selectBuiltIn(row);
  } catch (const std::bad_alloc&) {
    // The click has already moved the list's mark: back to the choice, which stays as it was.
    markChoice();
    if (showMessage) showMessage(translated("Not enough memory"));
  }
}

void LutPanel::setChoice(std::string name, std::shared_ptr<const Bytes> bytes, std::string filePath,
                         const std::string& unreadable) {
  name_ = std::move(name);
  data_ = std::move(bytes);
  filePath_ = std::move(filePath);
  currentLabel_->setText(QString::fromStdString(name_));
  // A file is read here as the effect will read it: one it refuses is said so now, not passed on.
  problem_.clear();
  if (!filePath_.empty()) {
    const effects::CubeLUT table = effects::parseCubeLut(std::span<const uint8_t>(*data_));
    if (!table.valid())
      problem_ = data_->empty()         ? translated("This file cannot be read.")
                 : table.reason.empty() ? translated("Not a colour table")
                                        : translated(table.reason);
    if (!unreadable.empty()) problem_ += " (" + QString::fromStdString(unreadable) + ")";
  }
  view_->setMessage(problem_);
  selectButton_->setEnabled(problem_.isEmpty() && !data_->empty());
}

QString LutPanel::askFileName() {
  QFileDialog dialog(this, translated("Select LUT File (.cube)"), QString(),
                     QStringLiteral("LUT Files (*.cube);;All Files (*.*)"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setDefaultSuffix(QStringLiteral("cube"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

void LutPanel::loadFromDisk() {
  const QString path = chooseFile ? chooseFile() : askFileName();
  if (path.isEmpty()) return;
  std::string unreadable;
  auto bytes = std::make_shared<Bytes>(readWholeFile(path, unreadable));
  setChoice(QFileInfo(path).completeBaseName().toStdString(), std::move(bytes), path.toStdString(), unreadable);
  list_->setCurrentItem(nullptr);
  list_->clearSelection();
  schedulePreview();
}

void LutPanel::schedulePreview() { timer_.start(); }

void LutPanel::startPreview() {
  timer_.stop();
  // Every start outdates the renders still running, also when there is nothing to render: a late
  // result must not cover the placeholder of a table that cannot be shown.
  const uint64_t generation = ++generation_;
  if (!thumbnail_ || data_->empty()) {
    previewDone(generation, nullptr, true);
    return;
  }
  QThreadPool::globalInstance()->start([guard = QPointer<LutPanel>(this), generation, thumbnail = thumbnail_,
                                        data = data_, render = renderer_]() mutable {
    gfx::ImageRef image;
    bool rendered = false;
    try {
      image = render(thumbnail, *data);
      rendered = true;
    } catch (...) {
      // A table that cannot be allocated: the preview keeps its picture.
    }
    // The guarded pointer is only read on the main thread, where the panel is deleted.
    QMetaObject::invokeMethod(
        qApp,
        [panel = std::move(guard), generation, result = std::move(image), rendered]() mutable {
          runGuarded("LutPanel::startPreview/previewDone", [&] {
            if (panel) panel->previewDone(generation, std::move(result), rendered);
          });
        },
        Qt::QueuedConnection);
  });
}

void LutPanel::previewDone(uint64_t generation, gfx::ImageRef image, bool rendered) {
  if (generation != generation_) return;  // a newer render was started meanwhile
  delivered_ = generation;
  if (!rendered) return;
  preview_ = std::move(image);
  view_->setImages(preview_, thumbnail_);
}

void LutPanel::apply() {
  // Enter as well as Select: a table that cannot be used is not taken.
  if (!selectButton_->isEnabled()) return;
  if (onApplied) onApplied(name_, *data_, filePath_);
  closeQueued();
}

}  // namespace app
