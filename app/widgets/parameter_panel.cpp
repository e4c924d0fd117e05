/*
 * Builds the column of controls for the selected effect and carries values between the sliders,
 * the host's parameter table and the session's options. loadSelectedEffect() fills the controls
 * from the table; a slider change only updates its number and starts the preview timer, and the
 * preview box reads the sliders through the callback given to it in the constructor. The switches,
 * the brushes and the contour colour go straight into the session. The contour window is made on
 * first use and is not a child of the panel, so the panel closes and deletes it itself.
 */
#include "app/widgets/parameter_panel.h"

#include <QFile>
#include <QFileDialog>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPauseAnimation>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSequentialAnimationGroup>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "app/core/effect_catalogue.h"
#include "app/core/parameter_files.h"
#include "app/core/translation.h"
#include "app/document_host.h"
#include "app/widgets/panel_controls.h"
#include "app/widgets/preview_box.h"
#include "effects/effect_table.h"
#include "engine/asset_repository.h"
#include "engine/effect_engine.h"
#include "rtl/numbers.h"

namespace app {

namespace {

constexpr int kParamsRectWidth = 250;
// Row k starts at 44 + k * 56, so the fifth begins at 268 and its slider ends at 268 + 22 + 20 =
// 310, just above the erase row at 330.
constexpr int kRowTop = 44, kRowPitch = 56;
constexpr int kEraseRowY = 330, kContourRowY = 364;
constexpr int kContourPollMs = 120;
// The parameter-file icons: 16 x 16 beside "PARAMETERS"; after the countdown they wait, then fade.
constexpr int kParamIconSize = 16, kParamIconGap = 8;
constexpr int kParamIconFadeDelayMs = 3000, kParamIconFadeMs = 3000;
// With ticks 2 s apart the second one comes 2 to 4 s after the last mouse move; the 3 s wait and
// the 3 s fade follow, so the icons are gone after 8 to 10 s.
constexpr int kParamIconTicks = 2;  // housekeeping ticks (2 s each) before the fade starts

std::filesystem::path toPath(const QString& file) { return std::filesystem::path(QFile::encodeName(file).toStdString()); }

// The options of the selected effect; none when nothing (or an unknown number) is selected.
engine::EffectOptions optionsOf(int effect) {
  const engine::EffectDescriptor* d = effects::findEffect(effect);
  return d ? d->options : engine::EffectOptions{};
}

// The rules find their widgets by object name and by the "role" property, so renaming a control or
// changing its role silently drops its look. The transparent handle of a disabled slider is what
// makes an unused slider look empty.
const char* const kPanelStyle = R"(
QLabel { color: #D5D5D5; background: transparent; }
QLabel:disabled { color: #6B7280; }
QLabel#ParamsLabel { color: #FFFFFF; font-weight: 700; font-size: 12px; letter-spacing: 1.5px; }
QLabel#ParamsLabel:hover { color: #61B9D2; }
QLabel[role="caption"] { font-size: 12px; }
QLabel[role="value"] { color: #FFFFFF; font-size: 12px; font-weight: 600; }
QSlider { background: transparent; }
QSlider::groove:horizontal { height: 4px; background: #374151; border-radius: 2px; }
QSlider::sub-page:horizontal { height: 4px; background: #61B9D2; border-radius: 2px; }
QSlider::add-page:horizontal { height: 4px; background: #374151; border-radius: 2px; }
QSlider::handle:horizontal { background: #FFFFFF; width: 14px; height: 14px; margin: -5px 0; border-radius: 7px; }
QSlider::handle:horizontal:hover { background: #E6F6FB; }
QSlider::sub-page:horizontal:disabled { background: #374151; }
QSlider::handle:horizontal:disabled { background: transparent; }
QPushButton#Button1 { background: #61B9D2; color: #0B1220; border: none; border-radius: 12px;
                      font-size: 14px; font-weight: 700; }
QPushButton#Button1:hover { background: #7CCBE1; }
QPushButton#Button1:pressed { background: #4C9FB6; padding-top: 2px; }
QPushButton[role="secondary"] { background: #111827; color: #D5D5D5; border: 1px solid #374151;
                                border-radius: 9px; padding: 7px 10px; font-size: 12px; }
QPushButton[role="secondary"]:hover { color: #FFFFFF; border-color: #61B9D2; }
QPushButton[role="secondary"]:pressed { background: #0B1220; }
)";

// A rounded card of the panel's lighter fill.
class Card : public QWidget {
public:
  using QWidget::QWidget;

protected:
  void paintEvent(QPaintEvent*) override {
    runGuarded("Card::paintEvent", [&] {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(QColor(255, 255, 255, 14), 1));
      p.setBrush(QColor::fromRgba(palette::kPanelFill));
      p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    });
  }
};

// The role has to be set before the label is first polished, because Qt evaluates property
// selectors at that moment and does not repeat it when the property changes.
QLabel* makeLabel(QWidget* parent, const char* name, const char* role = nullptr) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  if (role) l->setProperty("role", role);
  return l;
}

QPushButton* makeButton(QWidget* parent, const char* name, const char* icon) {
  auto* b = new QPushButton(parent);
  b->setObjectName(name);
  b->setProperty("role", "secondary");
  b->setCursor(Qt::PointingHandCursor);
  b->setIcon(tintedIcon(icon, 16, QColor::fromRgba(palette::kCaption), 2));
  b->setIconSize({16, 16});
  return b;
}

}  // namespace

// One of the two parameter-file icons: a tinted 16 x 16 picture, accent-coloured under the mouse, faded
// through an opacity effect.
class ParamFileIcon : public TintedIconButton {
public:
  // The icon starts fully transparent as well as hidden; ParamsLabelMouseMove() raises the opacity
  // before it shows the icon. The widget takes ownership of the effect, and the fade animation
  // keeps working on this same object, so the effect must not be replaced.
  ParamFileIcon(QWidget* parent, const char* name, const char* icon)
      : TintedIconButton(parent, name, icon, kParamIconSize, palette::kCaption, palette::kAccent) {
    opacity_ = new QGraphicsOpacityEffect(this);
    opacity_->setOpacity(0);
    setGraphicsEffect(opacity_);
  }
  QGraphicsOpacityEffect* opacityEffect() const { return opacity_; }

private:
  QGraphicsOpacityEffect* opacity_ = nullptr;
};

// The close button of the contour colour window: 34 x 34, its top-right corner rounded.
class ContourCloseButton : public QWidget {
public:
  explicit ContourCloseButton(QWidget* parent) : QWidget(parent) {
    setObjectName("ContourCloseRect");
    setFixedSize(34, 34);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet("background: transparent;");
  }
  std::function<void()> onClick;

protected:
  void enterEvent(QEnterEvent*) override {
    runGuarded("ContourCloseMouseEnter", [&] {
      hover_ = true;
      update();
    });
  }
  void leaveEvent(QEvent*) override {
    runGuarded("ContourCloseMouseLeave", [&] {
      hover_ = false;
      update();
    });
  }
  // Accepting the press keeps it from reaching the contour window behind, which would start a
  // drag, and makes this widget the one that receives the release.
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    runGuarded("ContourColorCloseButtonClick", [&] {
      // The click counts on release and only inside the button, so pressing, sliding off and
      // letting go cancels it.
      if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick) onClick();
    });
  }
  void paintEvent(QPaintEvent*) override {
    runGuarded("ContourCloseButton::paintEvent", [&] {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      const qreal w = width(), h = height(), r = 15;
      QPainterPath path;
      path.moveTo(0, 0);
      path.lineTo(w - r, 0);
      // The arc starts at the top (90 degrees) and turns clockwise by 90 to the right edge. Its
      // radius of 15 matches the corner of the contour window, so the red fill does not stick out
      // of the rounding.
      path.arcTo(QRectF(w - 2 * r, 0, 2 * r, 2 * r), 90, -90);
      path.lineTo(w, h);
      path.lineTo(0, h);
      path.closeSubpath();
      // At rest the fill has alpha 1 of 255 and is practically invisible; under the mouse it is
      // opaque.
      p.fillPath(path, QColor::fromRgba(hover_ ? 0xFFFF0303 : 0x01FF0303));
      const QColor tint = QColor::fromRgba(hover_ ? palette::kHover : palette::kCaption);
      p.drawPixmap((width() - 18) / 2, (height() - 18) / 2, tintedIcon("close", 18, tint, devicePixelRatioF()));
    });
  }

private:
  bool hover_ = false;
};

// The floating window with the contour colour: dragged by its background, closed by its cross.
class ContourColorWindow : public QWidget {
public:
  ContourColorWindow(ParameterPanel& panel, QWidget* parent) : QWidget(parent), panel_(panel) {
    setObjectName("ContourColorWindow");
    setFixedSize(ParameterPanel::kContourWindowW, ParameterPanel::kContourWindowH);
    colorPanel = new ColorPanel(this);
    colorPanel->setObjectName("ContourColorPanel");
    // The top 38 pixels stay free for the grip and the 34-pixel close button. The colour panel
    // ends at 38 + height - 52, which leaves 14 pixels below it, the same as at the sides.
    colorPanel->setGeometry(14, 38, width() - 28, height() - 52);
    closeButton = new ContourCloseButton(this);
    closeButton->move(width() - closeButton->width(), 0);
    // Closing goes through the panel rather than a plain hide(), because the panel also has to
    // stop its colour timer.
    closeButton->onClick = [this] { panel_.HideContourColorWindow(); };
    hide();
  }

  // BuildContourWindowChrome: the drop shadow, enabled only while shown.
  void setShadowEnabled(bool on) {
    if (on) {
      // A widget has one graphics effect at a time and setGraphicsEffect() deletes the previous
      // one, so a new shadow is made each time instead of keeping a pointer to an old one.
      auto* shadow = new QGraphicsDropShadowEffect(this);
      shadow->setOffset(0, 4);
      shadow->setBlurRadius(18);
      shadow->setColor(QColor(0, 0, 0, 128));
      setGraphicsEffect(shadow);
    } else {
      setGraphicsEffect(nullptr);
    }
  }

  // ReadContourPanelColor: RGB of the panel, alpha from its alpha bar.
  gfx::Color readColor() const {
    const QColor c = colorPanel->color();
    // An alpha bar at 0.2 gives 51. The clamp keeps a value slightly outside 0 to 1 from spilling
    // into the other channels when the colour is packed.
    const int alpha = int(rtl::Round(colorPanel->alphaValue() * 255));
    return gfx::argb(unsigned(std::clamp(alpha, 0, 255)), unsigned(c.red()), unsigned(c.green()),
                     unsigned(c.blue()));
  }

  ColorPanel* colorPanel = nullptr;
  ContourCloseButton* closeButton = nullptr;

protected:
  void paintEvent(QPaintEvent*) override {
    runGuarded("ContourColorWindow::paintEvent", [&] {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor::fromRgba(palette::kFloatingFill));
      p.drawRoundedRect(QRectF(rect()), 15, 15);
      // A grip in the title row shows that the window can be moved.
      p.setBrush(QColor(255, 255, 255, 60));
      p.drawRoundedRect(QRectF(width() / 2.0 - 16, 15, 32, 4), 2, 2);
    });
  }
  void mousePressEvent(QMouseEvent* e) override {
    runGuarded("ContourColorWindowMouseDown", [&] {
      if (e->button() != Qt::LeftButton) return;
      dragging_ = true;
      // Global coordinates are used because the window moves under the mouse: positions relative
      // to the window would shift with every move and make the drag jitter.
      lastPos_ = e->globalPosition().toPoint();
      raise();
      auto* fade = new QGraphicsOpacityEffect(this);
      fade->setOpacity(0.75);
      setGraphicsEffect(fade);  // replaces (and so disables) the shadow
    });
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    runGuarded("ContourColorWindowMouseMove", [&] {
      if (!dragging_) return;
      const QPoint now = e->globalPosition().toPoint();
      // Only the step since the last event is added: from (100, 100) to (107, 98) the window goes
      // 7 right and 2 up. lastPos_ must then follow, or the same step would be added again.
      move(pos() + (now - lastPos_));
      lastPos_ = now;
    });
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    runGuarded("ContourColorWindowMouseUp", [&] {
      if (e->button() != Qt::LeftButton || !dragging_) return;
      dragging_ = false;
      // This also removes the drag's opacity effect: a visible window gets its shadow back, and
      // one hidden during the drag is left with no effect.
      setShadowEnabled(isVisible());
    });
  }

private:
  // The reference stays valid because the panel deletes this window in its destructor.
  ParameterPanel& panel_;
  bool dragging_ = false;
  QPoint lastPos_;
};

// Creates every control first and fills them last. The closing calls to retranslate(),
// syncOptionSwitches() and loadSelectedEffect() touch the labels, sliders, switches, cards and
// preview box, so a new control has to be created above them.
ParameterPanel::ParameterPanel(DocumentHost& host, QWidget* parent) : QWidget(parent), host_(host) {
  setObjectName("ParameterPanel");
  setStyleSheet(kPanelStyle);
  setMinimumWidth(kParamsRectWidth + 20);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 12, 10, 12);
  layout->setSpacing(12);

  preview_ = new PreviewBox(host_, this);
  layout->addWidget(preview_, 0, Qt::AlignHCenter);
  // The sliders do not exist yet at this point. The callback looks them up only when it is called,
  // so the preview box must not use it before the loop below has filled trackBars_.
  preview_->setSliderReader([this] {
    PreviewBox::SliderReading r;
    r.values = sliderValues();
    r.dragging = anySliderDown();
    return r;
  });

  ParamsRect = new Card(this);
  ParamsRect->setObjectName("ParamsRect");
  ParamsRect->setFixedSize(kParamsRectWidth, kParamsRectHeight);
  layout->addWidget(ParamsRect, 0, Qt::AlignHCenter);
  const int w = kParamsRectWidth;

  ParamsLabel = makeLabel(ParamsRect, "ParamsLabel");
  ParamsLabel->setGeometry(16, 12, w - 32, 20);
  // A QLabel has no signals for mouse moves or double clicks, so eventFilter() picks them up.
  ParamsLabel->installEventFilter(this);
  ParamsLabel->setCursor(Qt::PointingHandCursor);
  // Without tracking, move events would come only while a button is held, and hovering would not
  // reveal the icons.
  ParamsLabel->setMouseTracking(true);

  // The parameter-file icons, revealed by the mouse over "PARAMETERS".
  paramIcons_[0] = new ParamFileIcon(ParamsRect, "SkSvg44", "open");
  paramIcons_[1] = new ParamFileIcon(ParamsRect, "SkSvg45", "save");
  paramIcons_[0]->onClick = [this] { SkSvg44Click(); };
  paramIcons_[1]->onClick = [this] { SkSvg45Click(); };
  for (size_t k = 0; k < 2; ++k) {
    ParamFileIcon* icon = paramIcons_[k];
    icon->hide();
    // Each icon has its own sequence: a 3 s pause at the current opacity, then 3 s from 1 down to
    // 0.
    auto* fade = new QSequentialAnimationGroup(this);
    fade->addPause(kParamIconFadeDelayMs);
    auto* opacity = new QPropertyAnimation(icon->opacityEffect(), "opacity", fade);
    opacity->setStartValue(1.0);
    opacity->setEndValue(0.0);
    opacity->setDuration(kParamIconFadeMs);
    fade->addAnimation(opacity);
    // A fade stopped half way does not emit finished, so an icon that the mouse has just revealed
    // again is not hidden by its old fade.
    connect(fade, &QAbstractAnimation::finished, this,
            [icon] { runGuarded("FloatAnimationFinish", [icon] { icon->hide(); }); });
    paramIconFades_[k] = fade;
  }

  for (int k = 0; k < 5; ++k) {
    const int y = kRowTop + k * kRowPitch;
    QLabel* caption = makeLabel(ParamsRect, qPrintable(QString("Param%1Label").arg(k + 1)), "caption");
    // Caption and value share the row without overlapping: in the 250-pixel card the caption runs
    // from 16 to 190 and the value from 190 to 234.
    caption->setGeometry(16, y, w - 32 - 44, 18);
    QLabel* value = makeLabel(ParamsRect, qPrintable(QString("P%1labelpc").arg(k + 1)), "value");
    value->setGeometry(w - 16 - 44, y, 44, 18);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* slider = new QSlider(Qt::Horizontal, ParamsRect);
    slider->setObjectName(QString("TrackBar%1").arg(k + 1));
    slider->setRange(0, 100);
    slider->setGeometry(14, y + 22, w - 28, 20);
    slider->setCursor(Qt::PointingHandCursor);
    // valueChanged comes for setValue() as well as for the mouse, so a reset or a loaded file also
    // updates the numbers and starts the preview timer without further code.
    connect(slider, &QSlider::valueChanged, this,
            [this, k](int v) { runGuarded("TrackBarTracking", [&] { SliderTracking(k, v); }); });
    paramLabels_[size_t(k)] = caption;
    valueLabels_[size_t(k)] = value;
    trackBars_[size_t(k)] = slider;
  }

  Label23 = makeLabel(ParamsRect, "Label23", "caption");
  Label23->setGeometry(16, kEraseRowY, w - 32 - 46, 18);
  EraseBdSwitch = new OnOffSwitch(ParamsRect);
  EraseBdSwitch->setObjectName("EraseBdSwitch");
  EraseBdSwitch->move(w - 16 - EraseBdSwitch->width(), kEraseRowY);
  connect(EraseBdSwitch, &OnOffSwitch::clicked, this,
          [this] { runGuarded("EraseBdSwitchClick", [this] { EraseBdSwitchClick(); }); });

  LabelContour = makeLabel(ParamsRect, "LabelContour", "caption");
  LabelContour->setGeometry(16, kContourRowY, w - 32 - 46, 18);
  ContourSwitch = new OnOffSwitch(ParamsRect);
  ContourSwitch->setObjectName("ContourSwitch");
  ContourSwitch->move(w - 16 - ContourSwitch->width(), kContourRowY);
  connect(ContourSwitch, &OnOffSwitch::clicked, this,
          [this] { runGuarded("ContourSwitchClick", [this] { ContourSwitchClick(); }); });
  // Hidden until loadSelectedEffect() meets an effect that can draw contours.
  LabelContour->hide();
  ContourSwitch->hide();

  Button1 = new QPushButton(ParamsRect);
  Button1->setObjectName("Button1");
  Button1->setCursor(Qt::PointingHandCursor);
  Button1->setGeometry(16, kApplyButtonY, w - 32, 44);
  Button1->setIcon(tintedIcon("apply", 18, QColor(0x0B, 0x12, 0x20), 2));
  Button1->setIconSize({18, 18});
  connect(Button1, &QPushButton::clicked, this, [this] { runGuarded("Button1Click", [this] { Button1Click(); }); });

  LoadBrushesWindow = new Card(this);
  LoadBrushesWindow->setObjectName("LoadBrushesWindow");
  LoadBrushesWindow->setFixedSize(kParamsRectWidth, 104);
  TestBrushButton = makeButton(LoadBrushesWindow, "TestBrushButton", "brush_load");
  // The two 36-pixel buttons span 12 to 48 and 56 to 92, leaving 12 pixels below in the 104-pixel
  // card.
  TestBrushButton->setGeometry(14, 12, kParamsRectWidth - 28, 36);
  ResetBrushesButton = makeButton(LoadBrushesWindow, "ResetBrushesButton", "brush_reset");
  ResetBrushesButton->setGeometry(14, 56, kParamsRectWidth - 28, 36);
  connect(TestBrushButton, &QPushButton::clicked, this,
          [this] { runGuarded("TestBrushButtonClick", [this] { TestBrushButtonClick(); }); });
  connect(ResetBrushesButton, &QPushButton::clicked, this,
          [this] { runGuarded("ResetBrushesButtonClick", [this] { ResetBrushesButtonClick(); }); });
  layout->addWidget(LoadBrushesWindow, 0, Qt::AlignHCenter);

  LoadLUTsWindow = new Card(this);
  LoadLUTsWindow->setObjectName("LoadLUTsWindow");
  LoadLUTsWindow->setFixedSize(kParamsRectWidth, 60);
  LutButton = makeButton(LoadLUTsWindow, "LutButton", "lut");
  LutButton->setGeometry(14, 12, kParamsRectWidth - 28, 36);
  connect(LutButton, &QPushButton::clicked, this, [this] { emit lutButtonClicked(); });
  layout->addWidget(LoadLUTsWindow, 0, Qt::AlignHCenter);
  layout->addStretch(1);

  setAutoFillBackground(true);
  // The background comes from the palette because the style sheet has no rule for the panel
  // itself; it needs autoFillBackground to be painted.
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor::fromRgba(palette::kDarkFill));
  setPalette(pal);

  retranslate();
  syncOptionSwitches();
  loadSelectedEffect();
}

// The window's parent is the top-level window or nobody, so it would not go with the panel's
// children. Left alive, it would hold a dangling reference to the panel.
ParameterPanel::~ParameterPanel() { delete contourWindow_.data(); }

std::array<int, 5> ParameterPanel::sliderValues() const {
  std::array<int, 5> v{};
  for (size_t k = 0; k < 5; ++k) v[k] = int(rtl::Round(trackBars_[k]->value()));
  return v;
}

// True while the mouse holds any slider's handle; the preview box receives it along with the
// values.
bool ParameterPanel::anySliderDown() const {
  return std::any_of(trackBars_.begin(), trackBars_.end(), [](const QSlider* s) { return s->isSliderDown(); });
}

// Null until the contour colour window has been shown for the first time.
QWidget* ParameterPanel::contourColorWindow() const { return contourWindow_.data(); }

// Sets every text again in the current language. It can be called at any time after construction,
// and leaves values, ranges and visibility alone. The slider captions come from the table, so they
// are touched only when the selection has an entry there.
void ParameterPanel::retranslate() {
  ParamsLabel->setText(translated("PARAMETERS"));
  ParamsLabel->setToolTip(translated("Double-click to reset this effect's parameters"));
  Button1->setText(translated("Apply effect"));
  Label23->setText(translated("Erase background"));
  LabelContour->setText(translated("Draw shape contours"));
  TestBrushButton->setText(translated("Load custom brushes"));
  ResetBrushesButton->setText(translated("Reset brushes"));
  LutButton->setText(translated("Select LUT..."));
  paramIcons_[0]->setToolTip(translated("Load parameter file"));
  paramIcons_[1]->setToolTip(translated("Save parameter file"));
  // Comes after the caption text is set, because the icons stand right behind it and its width
  // differs between languages.
  placeParamIcons();
  const int effect = host_.selectedEffectNumber();
  if (TParamsTable::validNumber(effect)) {
    const TParameters& entry = host_.params()(effect);
    for (size_t k = 0; k < 5; ++k)
      paramLabels_[k]->setText(entry.Name[k].empty() ? QString() : translated(entry.Name[k]));
  }
}

// Brings the whole panel in line with the selected effect: captions, ranges, values, the contour
// row, the card's height and the brush and LUT cards. With nothing selected the default entry has
// no captions, so all five sliders end up disabled.
void ParameterPanel::loadSelectedEffect() {
  const int effect = host_.selectedEffectNumber();
  // Never read the table with a number it has no entry for (-1 when nothing is selected).
  const TParameters entry = TParamsTable::validNumber(effect) ? host_.params()(effect) : TParameters{};
  const engine::EffectDescriptor* d = effects::findEffect(effect);
  for (size_t k = 0; k < 5; ++k) {
    paramLabels_[k]->setText(entry.Name[k].empty() ? QString() : translated(entry.Name[k]));
    // The slider moves in its declared range and shows a stored value beyond it at the nearer end.
    const engine::SliderSpec spec = d ? d->sliders[k] : engine::SliderSpec{};
    // The range goes first, since setValue() clamps to the range in force: going from 0..100 to
    // 0..255 with a stored 200, the other order would leave the slider at 100.
    trackBars_[k]->setRange(spec.min, spec.max);
    trackBars_[k]->setValue(entry.Value[k]);
    // Set by hand because valueChanged is not emitted when the new effect has the same value as
    // the old one. It shows the slider's clamped value, not the stored one.
    valueLabels_[k]->setText(QString::number(trackBars_[k]->value()));
    // A slider without a caption does nothing for this effect: no handle, no value.
    const bool used = !entry.Name[k].empty();
    trackBars_[k]->setEnabled(used);
    valueLabels_[k]->setVisible(used);
  }

  const bool contours = optionsOf(effect).shapeContours;
  LabelContour->setVisible(contours);
  ContourSwitch->setVisible(contours);
  // The contour row lies where the Apply button otherwise is, so the card grows and the button
  // moves down together with the row's visibility.
  ParamsRect->setFixedHeight(contours ? kParamsRectHeightWithContours : kParamsRectHeight);
  Button1->move(Button1->x(), contours ? kApplyButtonYWithContours : kApplyButtonY);
  // An effect without contours has no switch to close the window with, so it is closed here.
  if (!contours) HideContourColorWindow();

  updateOptionAvailability();
  preview_->startPreviewTimer();
}

// Shows or enables only what the selected effect can use. The erase switch is disabled but keeps
// its position and the session its option, so the choice is still there when an effect that
// supports it is selected again.
void ParameterPanel::updateOptionAvailability() {
  const engine::EffectOptions options = optionsOf(host_.selectedEffectNumber());
  LoadBrushesWindow->setVisible(options.customBrushes());
  LoadLUTsWindow->setVisible(options.colourTable);
  const bool erase = options.eraseBackground;
  EraseBdSwitch->setEnabled(erase);
  Label23->setEnabled(erase);
}

// Copies the session's options to the switches, never the other way. Call it after the options
// have changed by some route other than a click on a switch.
void ParameterPanel::syncOptionSwitches() {
  const engine::Session& session = host_.session();
  EraseBdSwitch->setOn(session.options.eraseBackground, false);
  ContourSwitch->setOn(session.options.drawContours, false);
}

void ParameterPanel::showEvent(QShowEvent* e) {
  runGuarded("ParameterPanel::showEvent", [&] {
    // The selection or the fonts may have changed while the panel was hidden, so availability and
    // icon positions are worked out again at each show.
    updateOptionAvailability();
    placeParamIcons();
    QWidget::showEvent(e);
  });
}

// Runs for every change of a slider, whether from the mouse or from code. It does not write the
// table, so code that needs the value at once has to read sliderValues(), as Button1Click() and
// SaveParameters() do.
void ParameterPanel::SliderTracking(int index, int value) {
  valueLabels_[size_t(index)]->setText(QString::number(rtl::Round(value)));
  // The values reach the table when the preview timer fires.
  preview_->startPreviewTimer();
}

void ParameterPanel::ParamsLabelDblClick() {
  const int effect = host_.selectedEffectNumber();
  if (!TParamsTable::validNumber(effect)) return;
  // The table is reset before the sliders move, so they read the restored values. Sliders already
  // at their default emit nothing; each of the others starts the preview timer through
  // SliderTracking().
  host_.params().resetEffect(effect);
  const TParameters& entry = host_.params()(effect);
  for (size_t k = 0; k < 5; ++k) trackBars_[k]->setValue(entry.Value[k]);
}

void ParameterPanel::Button1Click() {
  // Closing the window first also stops the colour timer, so it does not change the contour colour
  // once the effect has started.
  if (contourWindow_ && contourWindow_->isVisible()) HideContourColorWindow();
  const int effect = host_.selectedEffectNumber();
  // A negative number means that nothing is selected.
  if (effect < 0) return;
  auto& engine = engine::EffectEngine::instance();
  // Effects still being built stay in the lists; applying one says so instead of doing nothing.
  if (!engine.routineFor(effect)) {
    host_.showMessage(QString::fromStdString("\"" + GetEffectName(effect) + "\"" + Translate(" is not available yet.")));
    return;
  }
  // Taken from the sliders rather than the table, so a slider moved just before the click counts
  // even if the preview timer has not fired yet.
  const std::array<int, 5> v = sliderValues();
  engine.start(host_.session(), effect, v);
}

void ParameterPanel::EraseBdSwitchClick() {
  engine::Session& session = host_.session();
  // The session holds the truth and the switch only shows it, so the option is flipped first and
  // the switch set from the result.
  session.options.eraseBackground = !session.options.eraseBackground;
  EraseBdSwitch->setOn(session.options.eraseBackground, true);
}

void ParameterPanel::ContourSwitchClick() {
  engine::Session& session = host_.session();
  session.options.drawContours = !session.options.drawContours;
  ContourSwitch->setOn(session.options.drawContours, true);
  // The window opens and closes with the option. Its cross hides the window only and leaves
  // contours on, so switching off and on again brings it back.
  if (session.options.drawContours) ShowContourColorWindow();
  else HideContourColorWindow();
  preview_->RequestEffectPreview();
}

// Places the window 12 pixels left of the panel and 20 above the switch, at least 8 from the
// edges. With panel x 1000, switch y 600, a 260 x 300 window and a client height of 700, x is 728;
// y would be 580, but 880 passes the limit of 692, so y becomes 392. The bottom margin is applied
// last and wins over the top one.
QPoint ParameterPanel::PositionContourColorWindowNearSwitch(int rightPanelX, int switchY, QSize windowSize,
                                                            int clientHeight) {
  const int x = std::max(8, rightPanelX - 12 - windowSize.width());
  int y = std::max(8, switchY - 20);
  if (y + windowSize.height() > clientHeight - 8) y = clientHeight - windowSize.height() - 8;
  return {x, y};
}

void ParameterPanel::ensureContourWindow() {
  if (contourWindow_) return;
  QWidget* host = window();
  // When the panel is itself the top-level window there is no other host, and the colour window
  // becomes a window of its own.
  contourWindow_ = new ContourColorWindow(*this, host != this ? host : nullptr);
  // A change signal runs the same handler as the timer, so a colour is taken over without waiting
  // for the next poll.
  connect(contourWindow_->colorPanel, &ColorPanel::colorChanged, this,
          [this] { runGuarded("ContourColorPanelChange", [this] { ContourColorTimerTick(); }); });
}

void ParameterPanel::ShowContourColorWindow() {
  ensureContourWindow();
  ContourColorWindow& w = *contourWindow_;
  const gfx::Color c = host_.session().options.contourColor;
  // Done while the window is still hidden: ContourColorTimerTick() ignores changes then, so
  // loading the stored colour cannot write a rounded copy back to the session.
  w.colorPanel->setColor(QColor(gfx::redOf(c), gfx::greenOf(c), gfx::blueOf(c), gfx::alphaOf(c)));
  // mapTo() needs an ancestor of the panel, which the parent is. A window without a parent is left
  // where it stands.
  if (QWidget* client = w.parentWidget()) {
    const int panelX = mapTo(client, QPoint(0, 0)).x();
    const int switchY = ContourSwitch->mapTo(client, QPoint(0, 0)).y();
    w.move(PositionContourColorWindowNearSwitch(panelX, switchY, w.size(), client->height()));
  }
  w.show();
  w.raise();
  w.setShadowEnabled(true);
  // The timer is made once and restarted at later shows; making it again would add a second
  // connection and poll twice.
  if (!FContourColorTimer) {
    FContourColorTimer = new QTimer(this);
    FContourColorTimer->setInterval(kContourPollMs);
    connect(FContourColorTimer, &QTimer::timeout, this,
            [this] { runGuarded("ContourColorTimerTick", [this] { ContourColorTimerTick(); }); });
  }
  FContourColorTimer->start();
}

// Must cope with a missing timer and window, because the constructor's loadSelectedEffect() can
// come here before either exists. It leaves the drawContours option as it is.
void ParameterPanel::HideContourColorWindow() {
  if (FContourColorTimer) FContourColorTimer->stop();
  if (!contourWindow_) return;
  contourWindow_->setShadowEnabled(false);
  contourWindow_->hide();
}

void ParameterPanel::ContourColorTimerTick() {
  // A timeout or signal that arrives after hiding must not change the colour any more.
  if (!contourWindow_ || !contourWindow_->isVisible()) return;
  const gfx::Color c = contourWindow_->readColor();
  engine::Session& session = host_.session();
  // Most polls end here. The comparison also keeps a change already taken over by the signal from
  // requesting a second preview at the next timeout.
  if (c == session.options.contourColor) return;
  session.options.contourColor = c;
  preview_->RequestEffectPreview();
}

void ParameterPanel::TestBrushButtonClick() {
  const QString filter = translated("PNG and ZIP Files") + " (*.png *.zip);;" + translated("PNG Images") +
                         " (*.png);;" + translated("ZIP Archives") + " (*.zip);;" + translated("All Files") +
                         " (*)";
  const QStringList chosen =
      QFileDialog::getOpenFileNames(host_.dialogParent(), translated("Select brush files"), QString(), filter);
  // Cancelling gives an empty list, and the brushes stay untouched.
  if (chosen.isEmpty()) return;
  std::vector<std::filesystem::path> files;
  for (const QString& f : chosen) files.emplace_back(f.toStdString());
  loadCustomBrushes(files);
}

// Loads the files and, on success, turns the new sheet on for the kind of brush the selected
// effect uses. Effects sharing that brush sheet share the setting, since it is looked up by sheet
// and not by effect number.
void ParameterPanel::loadCustomBrushes(const std::vector<std::filesystem::path>& files) {
  const engine::BrushLoadResult result = engine::LoadBrushesToRepository(files);
  if (result.count <= 0) {
    // Nothing was loaded: the brushes in use stay as they were.
    if (!result.detail.empty()) qWarning("Custom brushes: %s", result.detail.c_str());
    host_.showMessage(translated(engine::kBrushLoadError));
    return;
  }
  engine::Session& session = host_.session();
  session.options.brushCount = result.count;
  // Read after the load, so that the reference is to the sheet just put in the repository.
  const gfx::ImageRef sheet = engine::AssetRepository::instance().brushes();
  // The result is null when the effect's brush sheet has no custom slot; then only the brush count
  // is recorded.
  if (engine::CustomBrushes* own =
          session.options.customBrushesFor(optionsOf(host_.selectedEffectNumber()).brushSheet)) {
    own->on = true;
    own->sheet = sheet;
    own->count = result.count;
  }
  preview_->startPreviewTimer();
}

// Only switches the custom set off for the selected effect's brush sheet; its picture and count
// stay in the session. The preview timer starts even if there was nothing to switch off.
void ParameterPanel::ResetBrushesButtonClick() {
  engine::Session& session = host_.session();
  if (engine::CustomBrushes* own =
          session.options.customBrushesFor(optionsOf(host_.selectedEffectNumber()).brushSheet))
    own->on = false;
  preview_->startPreviewTimer();
}

bool ParameterPanel::eventFilter(QObject* watched, QEvent* event) {
  bool handled = false;
  runGuarded("ParamsLabelDblClick", [&] {
    if (watched == ParamsLabel && event->type() == QEvent::MouseButtonDblClick) {
      ParamsLabelDblClick();
      // Set after the reset has returned, so a double click counts as handled only when it was
      // carried out. Mouse moves are never marked as handled and still reach the label.
      handled = true;
    }
  });
  runGuarded("ParamsLabelMouseMove", [&] {
    if (watched == ParamsLabel && event->type() == QEvent::MouseMove) ParamsLabelMouseMove();
  });
  return handled || QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- parameter files

QWidget* ParameterPanel::loadParamsIcon() const { return paramIcons_[0]; }
QWidget* ParameterPanel::saveParamsIcon() const { return paramIcons_[1]; }
// Zero is the load icon and any other number the save icon, so the index cannot leave the array.
double ParameterPanel::paramIconOpacity(int which) const {
  return paramIcons_[size_t(which == 0 ? 0 : 1)]->opacityEffect()->opacity();
}

void ParameterPanel::placeParamIcons() {
  // Just after the caption's text, level with it.
  ParamsLabel->ensurePolished();
  // Measured after ensurePolished(), because the bold, letter-spaced font comes from the style
  // sheet; before that the width would be the default font's.
  const int textW = ParamsLabel->fontMetrics().horizontalAdvance(ParamsLabel->text());
  // A text 100 wide puts the first icon at 16 + 100 + 12 = 128. For long translations x stops at
  // 250 - 16 - 32 - 8 = 194, so the second icon still ends at 234, inside the margin.
  int x = std::min(ParamsLabel->x() + textW + 12, ParamsRect->width() - 16 - 2 * kParamIconSize - kParamIconGap);
  const int y = ParamsLabel->y() + (ParamsLabel->height() - kParamIconSize) / 2;
  for (ParamFileIcon* icon : paramIcons_) {
    icon->move(x, y);
    // The label covers the whole row, so the icons must lie above it to receive the mouse.
    icon->raise();
    x += kParamIconSize + kParamIconGap;
  }
}

// Each move over the caption starts the countdown afresh, so the icons stay as long as the mouse
// keeps moving there. The fades are stopped before the opacity is set, or the next animation step
// would overwrite it.
void ParameterPanel::ParamsLabelMouseMove() {
  cleanUpTag_ = kParamIconTicks;
  for (size_t k = 0; k < 2; ++k) {
    paramIconFades_[k]->stop();
    QGraphicsOpacityEffect* effect = paramIcons_[k]->opacityEffect();
    if (effect->opacity() < 1) effect->setOpacity(1);
    paramIcons_[k]->show();
  }
}

// Expects to be called at a steady pace from outside. The count goes 2, 1, 0 and the fade starts
// on reaching 0; after that the tick does nothing until the next mouse move.
void ParameterPanel::CleanUpTimerTick() {
  if (cleanUpTag_ <= 0) return;
  if (--cleanUpTag_ == 0) startParamIconFade();
}

void ParameterPanel::startParamIconFade() {
  for (QAbstractAnimation* fade : paramIconFades_) {
    // stop() makes start() begin again with the pause; a running animation would ignore start().
    fade->stop();
    fade->start();
  }
}

// Hides both icons at once. The countdown is left running: a fade it starts later works on hidden
// icons and merely hides them again.
void ParameterPanel::hideParamIcons() {
  for (size_t k = 0; k < 2; ++k) {
    paramIconFades_[k]->stop();
    paramIcons_[k]->hide();
  }
}

// Returns the chosen path, or an empty string when the dialog was cancelled; both callers treat
// empty as nothing to do.
QString ParameterPanel::askParamsFileName(bool forSaving) {
  const QString filter = translated("Pictaverne Parameters") + " (*.pvp);;" + translated("All Files") + " (*)";
  QFileDialog dialog(host_.dialogParent(), translated(forSaving ? "Save Parameters" : "Load Parameters"), QString(),
                     filter);
  dialog.setAcceptMode(forSaving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Saving may name a file that does not exist yet, loading may not.
  dialog.setFileMode(forSaving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // A name typed without an extension gets one: "soft" becomes "soft.pvp".
  dialog.setDefaultSuffix("pvp");
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList chosen = dialog.selectedFiles();
  return chosen.isEmpty() ? QString() : chosen.front();
}

bool ParameterPanel::LoadParameters(const QString& fileName, std::string* error) {
  if (!LoadParamsFile(host_.params(), toPath(fileName), error)) return false;
  // The captions stay until the next selection; only the sliders follow the file at once.
  const int effect = host_.selectedEffectNumber();
  // The file fills the whole table, so loading succeeds even with no effect selected; there are
  // just no sliders to move.
  if (!TParamsTable::validNumber(effect)) return true;
  const TParameters& entry = host_.params()(effect);
  // A value beyond a slider's range stays in the table and is shown at the nearer end.
  for (size_t k = 0; k < 5; ++k) trackBars_[k]->setValue(entry.Value[k]);
  return true;
}

bool ParameterPanel::SaveParameters(const QString& fileName, std::string* error) {
  // The sliders reach the table when the preview timer fires; a save just after a slider moved must
  // not miss the value the user sees.
  const int effect = host_.selectedEffectNumber();
  if (TParamsTable::validNumber(effect)) {
    // A reference into the table, so the assignments below change what is written to the file.
    std::array<int, 5>& stored = host_.params()(effect).Value;
    const std::array<int, 5> shown = sliderValues();
    // A stored value beyond the sliders' range that the slider only shows clamped is kept.
    for (size_t k = 0; k < 5; ++k) {
      const QSlider* s = trackBars_[k];
      // With a range of 0 to 100 and a stored 150 the slider shows 100; the clamped 150 is also
      // 100, so 150 is kept. Moved to 80, the slider differs from 100 and 80 is stored.
      if (std::clamp(stored[k], s->minimum(), s->maximum()) != shown[k]) stored[k] = shown[k];
    }
  }
  return SaveParamsFile(host_.params(), toPath(fileName), error);
}

void ParameterPanel::SkSvg44Click() {
  hideParamIcons();
  std::string error;
  try {
    const QString file = askParamsFileName(false);
    // Cancelling and success both leave without a message. Reaching the end means that the load
    // returned false or threw, and the two failures share one message.
    if (file.isEmpty() || LoadParameters(file, &error)) return;
  } catch (const std::exception& e) {
    error = e.what();
  }
  host_.showMessage(translated("Error loading parameters: ") + QString::fromStdString(error));
}

void ParameterPanel::SkSvg45Click() {
  hideParamIcons();
  std::string error;
  try {
    const QString file = askParamsFileName(true);
    // Cancelling is tested apart from the save because here success has a message of its own.
    if (file.isEmpty()) return;
    if (SaveParameters(file, &error)) {
      host_.showMessage(translated("Parameters saved successfully!"));
      return;
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  host_.showMessage(translated("Error saving parameters: ") + QString::fromStdString(error));
}

}  // namespace app
