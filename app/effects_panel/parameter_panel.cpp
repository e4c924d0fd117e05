/*
 * Builds the panel with the preview, the five sliders, the option switches and the brush and LUT
 * cards, and keeps it in step with the host's selected effect. loadSelectedEffect is the central
 * refresh: it sets captions, ranges, values and the visible options from that effect. In the other
 * direction, slider moves are written to the host's slider table and switches to the session's
 * options, which is where applying an effect takes its input. Brush packing and effect runs are
 * handed to the EffectEngine, and the contour colour window is created on first use.
 */
#include "app/effects_panel/parameter_panel.h"

#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPauseAnimation>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSequentialAnimationGroup>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "app/controls/caption_marquee.h"
#include "app/controls/panel_controls.h"
#include "app/document/document_host.h"
#include "app/effects_panel/contour_color_window.h"
#include "app/effects_panel/effect_catalogue.h"
#include "app/effects_panel/parameter_files.h"
#include "app/effects_panel/preview_box.h"
#include "app/language/translation.h"
#include "engine/asset_repository.h"
#include "engine/effect_engine.h"
#include "rtl/numbers.h"

namespace app {

namespace {

constexpr int kSlidersCardWidth = 250;
// The five slider rows, under the title and the effect's name, sit close enough for the erase and
// texture switches to fit above the apply button.
constexpr int kRowTop = 56, kRowPitch = 48;
// The fifth slider row starts at 56 + 4 * 48 = 248 and its slider spans 270 to 290, so the first
// switch row begins 10 pixels below it. Changing the row pitch means checking these positions too.
constexpr int kEraseRowY = 300, kTextureRowY = 332, kContourRowY = 364;
constexpr int kContourPollMs = 120;
// The parameter-file icons: 16 x 16 beside "PARAMETERS"; after the countdown they wait, then fade.
constexpr int kParamIconSize = 16, kParamIconGap = 8;
constexpr int kParamIconFadeDelayMs = 3000, kParamIconFadeMs = 3000;
constexpr int kParamIconTicks = 2;  // housekeeping ticks (2 s each) before the fade starts

std::filesystem::path toPath(const QString& file) {
  return std::filesystem::path(QFile::encodeName(file).toStdString());
}

// The options of the selected effect; none when nothing is selected.
engine::EffectOptions optionsOf(const engine::EffectDescriptor* effect) {
  return effect ? effect->options : engine::EffectOptions{};
}

QLabel* makeLabel(QWidget* parent, const char* name, const char* role = nullptr) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  if (role) l->setProperty("role", role);
  return l;
}

QPushButton* makeNamedIconButton(QWidget* parent, const char* name, const char* icon) {
  auto* b = new QPushButton(parent);
  b->setObjectName(name);
  b->setProperty("role", "secondary");
  b->setCursor(Qt::PointingHandCursor);
  b->setIcon(tintedIcon(icon, 16, QColor::fromRgba(palette::kCaption), 2));
  b->setIconSize({16, 16});
  return b;
}

}  // namespace

ParameterPanel::ParameterPanel(DocumentHost& host, QWidget* parent) : QWidget(parent), host_(host) {
  setObjectName("ParameterPanel");
  setStyleSheet(styleSheetResource("parameter_panel"));
  // The extra 20 are the layout's left and right margins of 10 each, so the fixed-width cards
  // always fit.
  setMinimumWidth(kSlidersCardWidth + 20);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 12, 10, 12);
  layout->setSpacing(12);

  preview_ = new PreviewBox(host_, this);
  layout->addWidget(preview_, 0, Qt::AlignHCenter);

  slidersCard_ = new Card(this);
  slidersCard_->setObjectName("slidersCard");
  slidersCard_->setFixedSize(kSlidersCardWidth, kSlidersCardHeight);
  layout->addWidget(slidersCard_, 0, Qt::AlignHCenter);
  const int w = kSlidersCardWidth;

  slidersTitle_ = makeLabel(slidersCard_, "slidersTitle");
  slidersTitle_->setGeometry(16, 12, w - 32, 20);
  slidersTitle_->installEventFilter(this);
  slidersTitle_->setCursor(Qt::PointingHandCursor);
  // Without tracking, the label would get move events only while a mouse button is held, and
  // merely passing over the title would not reveal the icons through eventFilter.
  slidersTitle_->setMouseTracking(true);
  effectName_ = makeLabel(slidersCard_, "sliderEffectName", "caption");
  effectName_->setGeometry(16, 32, w - 32, 18);
  effectName_->setStyleSheet("color: #8A94A6; font-size: 12px;");

  // The parameter-file icons, revealed by the mouse over "PARAMETERS".
  paramIcons_[0] = new ParamFileIcon(slidersCard_, "loadParamsIcon", "open", kParamIconSize);
  paramIcons_[1] = new ParamFileIcon(slidersCard_, "saveParamsIcon", "save", kParamIconSize);
  paramIcons_[0]->onClick = [this] { loadParameterFile(); };
  paramIcons_[1]->onClick = [this] { saveParameterFile(); };
  for (size_t k = 0; k < 2; ++k) {
    ParamFileIcon* icon = paramIcons_[k];
    icon->hide();
    auto* fade = new QSequentialAnimationGroup(this);
    fade->addPause(kParamIconFadeDelayMs);
    auto* opacity = new QPropertyAnimation(icon->opacityEffect(), "opacity", fade);
    opacity->setStartValue(1.0);
    opacity->setEndValue(0.0);
    opacity->setDuration(kParamIconFadeMs);
    fade->addAnimation(opacity);
    // The finished signal comes only when the fade runs to its end, not when stop() interrupts it.
    // An icon revealed again in the middle of a fade is therefore not hidden by the old one.
    connect(fade, &QAbstractAnimation::finished, this,
            [icon] { runGuarded("ParameterPanel::ParameterPanel/hideIcon", [icon] { icon->hide(); }); });
    paramIconFades_[k] = fade;
  }

  for (int k = 0; k < 5; ++k) {
    // For k = 2 the row starts at 56 + 96 = 152, with its slider at 174. The caption spans x 16 to
    // 190 and the value takes the remaining 44 pixels up to 234, so the two never overlap.
    const int y = kRowTop + k * kRowPitch;
    QLabel* caption = makeLabel(slidersCard_, qPrintable(QString("sliderCaption%1").arg(k + 1)), "caption");
    caption->setGeometry(16, y, w - 32 - 44, 18);
    QLabel* value = makeLabel(slidersCard_, qPrintable(QString("sliderValue%1").arg(k + 1)), "value");
    value->setGeometry(w - 16 - 44, y, 44, 18);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* slider = new QSlider(Qt::Horizontal, slidersCard_);
    slider->setObjectName(QString("slider%1").arg(k + 1));
    // Only a starting range; loadSelectedEffect replaces it with the effect's own, or with a
    // default SliderSpec when nothing is selected.
    slider->setRange(0, 100);
    slider->setGeometry(14, y + 22, w - 28, 20);
    slider->setCursor(Qt::PointingHandCursor);
    // valueChanged is also emitted when code moves the slider, so loading a file, resetting and
    // selecting an effect pass through sliderMoved just as dragging does. It stays silent when the
    // value does not change.
    connect(slider, &QSlider::valueChanged, this,
            [this, k](int v) { runGuarded("ParameterPanel::ParameterPanel/sliderMoved", [&] { sliderMoved(k, v); }); });
    // Both signals ask for the state of the whole set instead of passing true or false. Qt updates
    // isSliderDown before it emits either one, so the answer is already current.
    for (const auto held : {&QSlider::sliderPressed, &QSlider::sliderReleased})
      connect(slider, held, this, [this] { preview_->setSlidersHeld(anySliderDown()); });
    paramLabels_[size_t(k)] = caption;
    valueLabels_[size_t(k)] = value;
    trackBars_[size_t(k)] = slider;
  }

  eraseBackgroundLabel_ = makeLabel(slidersCard_, "eraseBackgroundLabel", "caption");
  eraseBackgroundLabel_->setGeometry(16, kEraseRowY, w - 32 - 46, 18);
  eraseBackgroundSwitch_ = new OnOffSwitch(slidersCard_);
  eraseBackgroundSwitch_->setObjectName("eraseBackgroundSwitch");
  eraseBackgroundSwitch_->move(w - 16 - eraseBackgroundSwitch_->width(), kEraseRowY);
  connect(eraseBackgroundSwitch_, &OnOffSwitch::clicked, this, [this] {
    runGuarded("ParameterPanel::ParameterPanel/toggleEraseBackground", [this] { toggleEraseBackground(); });
  });

  addTextureLabel_ = makeLabel(slidersCard_, "addTextureLabel", "caption");
  addTextureLabel_->setGeometry(16, kTextureRowY, w - 32 - 46, 18);
  addTextureSwitch_ = new OnOffSwitch(slidersCard_);
  addTextureSwitch_->setObjectName("addTextureSwitch");
  addTextureSwitch_->move(w - 16 - addTextureSwitch_->width(), kTextureRowY);
  connect(addTextureSwitch_, &OnOffSwitch::clicked, this,
          [this] { runGuarded("ParameterPanel::ParameterPanel/toggleAddTexture", [this] { toggleAddTexture(); }); });

  contourLabel_ = makeLabel(slidersCard_, "contourLabel", "caption");
  contourLabel_->setGeometry(16, kContourRowY, w - 32 - 46, 18);
  contourSwitch_ = new OnOffSwitch(slidersCard_);
  contourSwitch_->setObjectName("contourSwitch");
  contourSwitch_->move(w - 16 - contourSwitch_->width(), kContourRowY);
  connect(contourSwitch_, &OnOffSwitch::clicked, this,
          [this] { runGuarded("ParameterPanel::ParameterPanel/toggleContours", [this] { toggleContours(); }); });
  contourLabel_->hide();
  contourSwitch_->hide();

  applyButton_ = new QPushButton(slidersCard_);
  applyButton_->setObjectName("applyButton");
  applyButton_->setCursor(Qt::PointingHandCursor);
  applyButton_->setGeometry(16, kApplyButtonY, w - 32, 44);
  applyButton_->setIcon(tintedIcon("apply", 18, QColor(0x0B, 0x12, 0x20), 2));
  applyButton_->setIconSize({18, 18});
  connect(applyButton_, &QPushButton::clicked, this,
          [this] { runGuarded("ParameterPanel::ParameterPanel/applyEffect", [this] { applyEffect(); }); });

  brushesCard_ = new Card(this);
  brushesCard_->setObjectName("brushesCard");
  brushesCard_->setFixedSize(kSlidersCardWidth, 104);
  loadBrushesButton_ = makeNamedIconButton(brushesCard_, "loadBrushesButton", "brush_load");
  loadBrushesButton_->setGeometry(14, 12, kSlidersCardWidth - 28, 36);
  resetBrushesButton_ = makeNamedIconButton(brushesCard_, "resetBrushesButton", "brush_reset");
  resetBrushesButton_->setGeometry(14, 56, kSlidersCardWidth - 28, 36);
  connect(loadBrushesButton_, &QPushButton::clicked, this, [this] {
    runGuarded("ParameterPanel::ParameterPanel/chooseCustomBrushes", [this] { chooseCustomBrushes(); });
  });
  connect(resetBrushesButton_, &QPushButton::clicked, this, [this] {
    runGuarded("ParameterPanel::ParameterPanel/resetCustomBrushes", [this] { resetCustomBrushes(); });
  });
  layout->addWidget(brushesCard_, 0, Qt::AlignHCenter);

  lutCard_ = new Card(this);
  lutCard_->setObjectName("lutCard");
  lutCard_->setFixedSize(kSlidersCardWidth, 84);
  lutButton_ = makeNamedIconButton(lutCard_, "lutButton", "lut");
  lutButton_->setGeometry(14, 12, kSlidersCardWidth - 28, 36);
  // The table in use, under the button that changes it.
  lutName_ = new QLabel(lutCard_);
  lutName_->setObjectName("lutName");
  lutName_->setGeometry(14, 54, kSlidersCardWidth - 28, 20);
  lutName_->setAlignment(Qt::AlignCenter);
  lutName_->setStyleSheet("color: #D5D5D5; font-size: 12px; background: transparent;");
  connect(lutButton_, &QPushButton::clicked, this, [this] { emit lutButtonClicked(); });
  layout->addWidget(lutCard_, 0, Qt::AlignHCenter);
  // Takes up the spare height, so the cards stay together at the top when the brush or LUT card is
  // hidden.
  layout->addStretch(1);

  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor::fromRgba(palette::kDarkFill));
  setPalette(pal);

  // These calls reach into the widgets built above, so they have to stay at the end of the
  // constructor. The last one also starts the preview timer.
  retranslate();
  syncOptionSwitches();
  loadSelectedEffect();
}

// The window's parent is normally the top-level window, not this panel, so it would outlive the
// panel while its callbacks still hold this. The pointer is null if the window was never made or
// has already been destroyed, and deleting null does nothing.
ParameterPanel::~ParameterPanel() { delete contourWindow_.data(); }

std::array<int, 5> ParameterPanel::sliderValues() const {
  std::array<int, 5> v{};
  for (size_t k = 0; k < 5; ++k) v[k] = int(rtl::roundHalfEven(trackBars_[k]->value()));
  return v;
}

bool ParameterPanel::anySliderDown() const {
  return std::any_of(trackBars_.begin(), trackBars_.end(), [](const QSlider* s) { return s->isSliderDown(); });
}

QWidget* ParameterPanel::contourColorWindow() const { return contourWindow_.data(); }

void ParameterPanel::retranslate() {
  slidersTitle_->setText(translated("PARAMETERS"));
  slidersTitle_->setToolTip(translated("Double-click to reset this effect's parameters"));
  applyButton_->setText(translated("Apply effect"));
  eraseBackgroundLabel_->setText(translated("Erase background"));
  addTextureLabel_->setText(translated("Add texture"));
  contourLabel_->setText(translated("Draw shape contours"));
  loadBrushesButton_->setText(translated("Load custom brushes"));
  resetBrushesButton_->setText(translated("Reset brushes"));
  lutButton_->setText(translated("Select LUT..."));
  paramIcons_[0]->setToolTip(translated("Load parameter file"));
  paramIcons_[1]->setToolTip(translated("Save parameter file"));
  // Has to follow the new title text, because the icons are placed by its width.
  placeParamIcons();
  if (const engine::EffectDescriptor* effect = host_.selectedEffect()) {
    const EffectSliders& entry = host_.params()(*effect);
    for (size_t k = 0; k < 5; ++k)
      paramLabels_[k]->setText(entry.name[k].empty() ? QString() : translated(entry.name[k]));
  }
  scrollLongCaptions();
}

void ParameterPanel::loadSelectedEffect() {
  const engine::EffectDescriptor* effect = host_.selectedEffect();
  // A copy, because setRange below can clamp the previous effect's position and send it through
  // sliderMoved into this effect's entry. With the slider left at 80, a new range of 0..50 and a
  // stored 20, setRange puts 50 into the table; setValue then takes 20 from the copy and
  // sliderMoved writes it back. A reference would read the 50.
  const EffectSliders entry = effect ? host_.params()(*effect) : EffectSliders{};
  effectName_->setText(effect ? QString::fromStdString(effectName(*effect)) : QString());
  for (size_t k = 0; k < 5; ++k) {
    paramLabels_[k]->setText(entry.name[k].empty() ? QString() : translated(entry.name[k]));
    // The slider moves in its declared range and shows a stored value beyond it at the nearer end.
    const engine::SliderSpec spec = effect ? effect->sliders[k] : engine::SliderSpec{};
    // The range goes first, otherwise setValue would clamp the stored value to the previous
    // effect's range.
    trackBars_[k]->setRange(spec.min, spec.max);
    trackBars_[k]->setValue(entry.value[k]);
    // Set directly because two effects may share a value, in which case valueChanged is not
    // emitted and sliderMoved does not refresh the label.
    valueLabels_[k]->setText(QString::number(trackBars_[k]->value()));
    // A slider without a caption does nothing for this effect: disabled, no handle, no value; its row
    // stays in its place.
    const bool used = !entry.name[k].empty();
    trackBars_[k]->setEnabled(used);
    valueLabels_[k]->setVisible(used);
  }

  const bool contours = optionsOf(effect).shapeContours;
  contourLabel_->setVisible(contours);
  contourSwitch_->setVisible(contours);
  // The card's height and the apply button's position change as a pair, to make room for the
  // contour row or to close the gap it leaves.
  slidersCard_->setFixedHeight(contours ? kSlidersCardHeightWithContours : kSlidersCardHeight);
  applyButton_->move(applyButton_->x(), contours ? kApplyButtonYWithContours : kApplyButtonY);
  // Only the window goes away; the session's drawContours choice is kept for the next effect that
  // offers contours.
  if (!contours) hideContourColorWindow();

  updateOptionAvailability();
  scrollLongCaptions();
  preview_->startPreviewTimer();
}

void ParameterPanel::scrollLongCaptions() {
  std::vector<QLabel*> captions(paramLabels_.begin(), paramLabels_.end());
  captions.insert(captions.end(), {eraseBackgroundLabel_, addTextureLabel_, contourLabel_});
  captionMarquee_->setUp(captions);
}

// The brush and LUT cards disappear when the effect has no use for them, while the erase row stays
// in its place and is only disabled. The session's options are not changed here, so a switch keeps
// its position while it is disabled.
void ParameterPanel::updateOptionAvailability() {
  const engine::EffectOptions options = optionsOf(host_.selectedEffect());
  brushesCard_->setVisible(options.customBrushes());
  lutCard_->setVisible(options.colorTable);
  if (options.colorTable) showLutName();
  const bool erase = options.eraseBackground;
  eraseBackgroundSwitch_->setEnabled(erase);
  eraseBackgroundLabel_->setEnabled(erase);
}

// Copies the session's options into the switches, the reverse of the toggle methods. Needed
// whenever those options may have changed by another way than a click here.
void ParameterPanel::syncOptionSwitches() {
  const engine::Session& session = host_.session();
  eraseBackgroundSwitch_->setOn(session.options.eraseBackground, false);
  addTextureSwitch_->setOn(session.options.paperTexture.on, false);
  contourSwitch_->setOn(session.options.drawContours, false);
  showLutName();
}

void ParameterPanel::showLutName() {
  const std::string& name = host_.session().options.lut.name;
  const QString shown = QString::fromStdString(name);
  // Cutting in the middle keeps both the start of the name and its ending visible; the tooltip
  // carries the full name.
  lutName_->setText(lutName_->fontMetrics().elidedText(shown, Qt::ElideMiddle, lutName_->width()));
  lutName_->setToolTip(shown);
}

void ParameterPanel::showEvent(QShowEvent* e) {
  runGuarded("ParameterPanel::showEvent", [&] {
    updateOptionAvailability();
    placeParamIcons();
    QWidget::showEvent(e);
  });
}

// Handles user drags and values set by code alike. With no effect selected the number is shown but
// stored nowhere.
void ParameterPanel::sliderMoved(int index, int value) {
  valueLabels_[size_t(index)]->setText(QString::number(value));
  // The value goes where the runs read it: previews after the pause, Apply, strokes, batches.
  if (const engine::EffectDescriptor* effect = host_.selectedEffect())
    host_.params()(*effect).value[size_t(index)] = value;
  preview_->startPreviewTimer();
}

void ParameterPanel::resetSlidersToDefaults() {
  const engine::EffectDescriptor* effect = host_.selectedEffect();
  if (!effect) return;
  // The table is reset first and the sliders then follow it. Each slider that really moves passes
  // through sliderMoved, which updates its label and starts the preview timer. Holding a reference
  // is fine here: the ranges stay as they are, and moving slider k writes only to value k, which
  // has already been read.
  host_.params().resetEffect(*effect);
  const EffectSliders& entry = host_.params()(*effect);
  for (size_t k = 0; k < 5; ++k) trackBars_[k]->setValue(entry.value[k]);
}

void ParameterPanel::applyEffect() {
  if (contourWindow_ && contourWindow_->isVisible()) hideContourColorWindow();
  const engine::EffectDescriptor* effect = host_.selectedEffect();
  if (!effect) return;
  // Effects still being built stay in the lists; applying one says so instead of doing nothing.
  if (!effect->routine) {
    host_.showMessage(QString::fromStdString("\"" + effectName(*effect) + "\"" + translate(" is not available yet.")));
    return;
  }
  // The values come from the table, not from the sliders; sliderMoved has stored each move by the
  // time the button can be clicked.
  engine::EffectEngine::instance().start(host_.session(), *effect, host_.params()(*effect).value);
}

// As in the other toggles, the session's flag is flipped first and the switch then shows it, so
// the session decides and the two cannot drift apart. This one asks for no preview.
void ParameterPanel::toggleEraseBackground() {
  engine::Session& session = host_.session();
  session.options.eraseBackground = !session.options.eraseBackground;
  eraseBackgroundSwitch_->setOn(session.options.eraseBackground, true);
}

void ParameterPanel::toggleAddTexture() {
  engine::Session& session = host_.session();
  session.options.paperTexture.on = !session.options.paperTexture.on;
  addTextureSwitch_->setOn(session.options.paperTexture.on, true);
  host_.requestPreview();
}

void ParameterPanel::toggleContours() {
  engine::Session& session = host_.session();
  session.options.drawContours = !session.options.drawContours;
  contourSwitch_->setOn(session.options.drawContours, true);
  if (session.options.drawContours) showContourColorWindow();
  else hideContourColorWindow();
  preview_->requestEffectPreview();
}

// Puts the window 12 pixels left of the panel and 20 above the switch, with a margin of 8. For a
// panel at x 1000, a switch at y 700, a 300 x 400 window and a client height of 900, x is 688; y
// starts at 680, but 1080 exceeds 892, so it becomes 492. The bottom margin is applied last and
// wins over the top one when the client area is too short for both.
QPoint ParameterPanel::contourWindowPosition(int rightPanelX, int switchY, QSize windowSize, int clientHeight) {
  const int x = std::max(8, rightPanelX - 12 - windowSize.width());
  int y = std::max(8, switchY - 20);
  if (y + windowSize.height() > clientHeight - 8) y = clientHeight - windowSize.height() - 8;
  return {x, y};
}

void ParameterPanel::ensureContourWindow() {
  if (contourWindow_) return;
  // Parenting to the top-level window lets the colour window lie outside this panel's bounds. If
  // the panel is itself top-level, the window gets no parent and showContourColorWindow leaves its
  // position alone.
  QWidget* host = window();
  contourWindow_ = new ContourColorWindow(host != this ? host : nullptr);
  contourWindow_->onClose = [this] { hideContourColorWindow(); };
  connect(contourWindow_->colorPanel(), &ColorPanel::colorChanged, this, [this] {
    runGuarded("ParameterPanel::ensureContourWindow/readContourColor", [this] { readContourColor(); });
  });
}

void ParameterPanel::showContourColorWindow() {
  ensureContourWindow();
  ContourColorWindow& w = *contourWindow_;
  const gfx::Color c = host_.session().options.contourColor;
  // Loaded before the window is shown and the timer starts, so the readings that follow begin from
  // the session's colour instead of replacing it with whatever the panel held before.
  w.colorPanel()->setColor(QColor(gfx::redOf(c), gfx::greenOf(c), gfx::blueOf(c), gfx::alphaOf(c)));
  if (QWidget* client = w.parentWidget()) {
    // The panel and the switch sit at different depths of the widget tree, so both are mapped to
    // the client's coordinates, the ones move() expects.
    const int panelX = mapTo(client, QPoint(0, 0)).x();
    const int switchY = contourSwitch_->mapTo(client, QPoint(0, 0)).y();
    w.move(contourWindowPosition(panelX, switchY, w.size(), client->height()));
  }
  w.show();
  w.raise();
  w.setShadowEnabled(true);
  // Made once and restarted on each showing. The colour is thus read both on colorChanged and
  // every 120 ms; readContourColor drops unchanged readings, so the two paths do not request the
  // same preview twice.
  if (!contourColorTimer_) {
    contourColorTimer_ = new QTimer(this);
    contourColorTimer_->setInterval(kContourPollMs);
    connect(contourColorTimer_, &QTimer::timeout, this, [this] {
      runGuarded("ParameterPanel::showContourColorWindow/readContourColor", [this] { readContourColor(); });
    });
  }
  contourColorTimer_->start();
}

void ParameterPanel::hideContourColorWindow() {
  // This can run before the window was ever opened, even from the constructor by way of
  // loadSelectedEffect, so neither the timer nor the window may be taken for granted.
  if (contourColorTimer_) contourColorTimer_->stop();
  if (!contourWindow_) return;
  contourWindow_->setShadowEnabled(false);
  contourWindow_->hide();
}

void ParameterPanel::readContourColor() {
  // A colour signal can arrive while the window is hidden, for instance when setColor is called
  // just before show(); such readings are ignored.
  if (!contourWindow_ || !contourWindow_->isVisible()) return;
  const gfx::Color c = contourWindow_->readColor();
  engine::Session& session = host_.session();
  if (c == session.options.contourColor) return;
  session.options.contourColor = c;
  preview_->requestEffectPreview();
}

void ParameterPanel::chooseCustomBrushes() {
  // Qt separates the filters with ";;" and takes the patterns from the parentheses, so only the
  // descriptions are translated.
  const QString filter = translated("PNG and ZIP Files") + " (*.png *.zip);;" + translated("PNG Images") +
                         " (*.png);;" + translated("ZIP Archives") + " (*.zip);;" + translated("All Files") + " (*)";
  const QStringList chosen = QFileDialog::getOpenFileNames(host_.dialogParent(), translated("Select brush files"),
                                                           QString(), filter);
  if (chosen.isEmpty()) return;
  std::vector<std::filesystem::path> files;
  for (const QString& f : chosen) files.push_back(toPath(f));
  loadCustomBrushes(files);
}

void ParameterPanel::loadCustomBrushes(const std::vector<std::filesystem::path>& files) {
  // A large archive takes a while: it is packed on a worker, with the progress display and Esc, and
  // only the finished sheet is installed. The painter selected now is the one that gets it.
  const engine::BrushSheet kind = optionsOf(host_.selectedEffect()).brushSheet;
  // Shared by the worker, which fills it, and the completion callback, which reads it. It lives as
  // long as either closure does, even if this panel is gone by then.
  auto loaded = std::make_shared<engine::BrushLoadResult>();
  // The panel may be destroyed while the files are being packed. The worker's closure does not use
  // the panel at all, and the callback checks this pointer before installing anything.
  const QPointer<ParameterPanel> self(this);
  engine::EffectEngine::instance().startTask(
      host_.session(), engine::kBrushLoadClaim,
      [files, loaded](const engine::RunReporter& report) {
        *loaded = engine::packBrushFiles(files, [&report](double done) { report.progress(int(done * 100)); });
      },
      [self, kind, loaded](const engine::TaskEnd& end) {
        if (self)
          runGuarded("ParameterPanel::loadCustomBrushes/installCustomBrushes",
                     [&] { self->installCustomBrushes(end, kind, *loaded); });
      });
}

void ParameterPanel::installCustomBrushes(const engine::TaskEnd& end, engine::BrushSheet kind,
                                          const engine::BrushLoadResult& result) {
  // A cancelled load leaves the brushes in use as they were, without a word; a failed one too, once the
  // engine has said why.
  if (!end.done()) return;
  // Both a count and a sheet are required before anything is replaced, so a load that yields no
  // brushes leaves the current ones in use. The detail goes to the log and the user sees the
  // general message.
  if (result.count <= 0 || !result.sheet) {
    if (!result.detail.empty()) qWarning("Custom brushes: %s", result.detail.c_str());
    host_.showMessage(translated(engine::kBrushLoadError));
    return;
  }
  engine::AssetRepository::instance().setBrushes(result.sheet);
  engine::Session& session = host_.session();
  session.options.brushCount = result.count;
  // The pointer is null when the brush kind has no set of its own; then only the shared sheet and
  // the session's count change. Otherwise the sheet is kept with its own count, since the two
  // describe each other.
  if (engine::CustomBrushes* own = session.options.customBrushesFor(kind)) {
    own->on = true;
    own->sheet = result.sheet;
    own->count = result.count;
  }
  preview_->startPreviewTimer();
}

void ParameterPanel::resetCustomBrushes() {
  engine::Session& session = host_.session();
  // Only the flag is cleared; the loaded sheet and its count stay in the entry.
  if (engine::CustomBrushes* own = session.options.customBrushesFor(optionsOf(host_.selectedEffect()).brushSheet))
    own->on = false;
  preview_->startPreviewTimer();
}

bool ParameterPanel::eventFilter(QObject* watched, QEvent* event) {
  bool handled = false;
  runGuarded("ParameterPanel::eventFilter", [&] {
    // The double-click is consumed, whereas the mouse move below is only observed and still
    // reaches the label.
    if (watched == slidersTitle_ && event->type() == QEvent::MouseButtonDblClick) {
      resetSlidersToDefaults();
      handled = true;
    }
  });
  runGuarded("ParameterPanel::eventFilter", [&] {
    if (watched == slidersTitle_ && event->type() == QEvent::MouseMove) revealParamIcons();
  });
  return handled || QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- parameter files

QWidget* ParameterPanel::loadParamsIcon() const { return paramIcons_[0]; }
QWidget* ParameterPanel::saveParamsIcon() const { return paramIcons_[1]; }
double ParameterPanel::paramIconOpacity(int which) const {
  // Any number other than 0 means the save icon, so the index stays within the two entries.
  return paramIcons_[size_t(which == 0 ? 0 : 1)]->opacityEffect()->opacity();
}

void ParameterPanel::placeParamIcons() {
  // Just after the caption's text, level with it.
  slidersTitle_->ensurePolished();
  // The label was polished just before so that the style sheet's font is the one measured;
  // otherwise the width could come from the default font.
  const int textW = slidersTitle_->fontMetrics().horizontalAdvance(slidersTitle_->text());
  // A text 100 pixels wide puts the icons at x 128 and 152. Long translations are capped at 250 -
  // 16 - 32 - 8 = 194, which keeps the second icon's right edge at 234, inside the card's margin.
  int x = std::min(slidersTitle_->x() + textW + 12, slidersCard_->width() - 16 - 2 * kParamIconSize - kParamIconGap);
  const int y = slidersTitle_->y() + (slidersTitle_->height() - kParamIconSize) / 2;
  for (ParamFileIcon* icon : paramIcons_) {
    icon->move(x, y);
    // The title label spans the full row beneath the icons, so they have to lie above it to
    // receive the mouse.
    icon->raise();
    x += kParamIconSize + kParamIconGap;
  }
}

void ParameterPanel::revealParamIcons() {
  // Each mouse move over the title starts the countdown again, so the icons stay for as long as
  // the mouse keeps moving there.
  cleanUpTag_ = kParamIconTicks;
  for (size_t k = 0; k < 2; ++k) {
    // Stopped before the opacity is set, because a running fade would overwrite it at its next
    // step.
    paramIconFades_[k]->stop();
    QGraphicsOpacityEffect* effect = paramIcons_[k]->opacityEffect();
    if (effect->opacity() < 1) effect->setOpacity(1);
    paramIcons_[k]->show();
  }
}

void ParameterPanel::cleanUpTimerTick() {
  // Zero means no countdown is running, so ticks do nothing until the next reveal. With ticks 2 s
  // apart, the second one comes 2 to 4 s after the last mouse move; 3 s of waiting and 3 s of
  // fading follow, so the icons vanish 8 to 10 s after it.
  if (cleanUpTag_ <= 0) return;
  if (--cleanUpTag_ == 0) startParamIconFade();
}

void ParameterPanel::startParamIconFade() {
  for (QAbstractAnimation* fade : paramIconFades_) {
    // start() has no effect on an animation that is already running, so stopping first makes the
    // pause and the fade begin again from the start.
    fade->stop();
    fade->start();
  }
}

void ParameterPanel::hideParamIcons() {
  for (size_t k = 0; k < 2; ++k) {
    // A stopped fade does not emit finished, so the icons have to be hidden here explicitly.
    paramIconFades_[k]->stop();
    paramIcons_[k]->hide();
  }
}

QString ParameterPanel::askParamsFileName(bool forSaving) {
  const QString filter = translated("Pictaverne Parameters") + " (*.pvp);;" + translated("All Files") + " (*)";
  QFileDialog dialog(host_.dialogParent(), translated(forSaving ? "Save Parameters" : "Load Parameters"), QString(),
                     filter);
  dialog.setAcceptMode(forSaving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Saving accepts a name that does not exist yet, loading only an existing file. The default
  // suffix is added when the user types a name without one, and an empty result means the dialog
  // was cancelled.
  dialog.setFileMode(forSaving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setDefaultSuffix("pvp");
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList chosen = dialog.selectedFiles();
  return chosen.isEmpty() ? QString() : chosen.front();
}

bool ParameterPanel::loadParameters(const QString& fileName, std::string* error) {
  if (!loadParamsFile(host_.params(), toPath(fileName), error)) return false;
  // The captions stay until the next selection; only the sliders follow the file at once.
  const engine::EffectDescriptor* effect = host_.selectedEffect();
  if (!effect) return true;
  const EffectSliders& entry = host_.params()(*effect);
  // Going through the sliders lets sliderMoved refresh the numbers and start the preview timer for
  // those that change.
  for (size_t k = 0; k < 5; ++k) trackBars_[k]->setValue(entry.value[k]);
  return true;
}

bool ParameterPanel::saveParameters(const QString& fileName, std::string* error) {
  // The ranges travel with the positions so that saveParamsFileAsShown can tell a slider the user
  // moved from one that merely shows a clamped value.
  ShownSliders shown;
  for (size_t k = 0; k < 5; ++k) {
    shown.value[k] = int(rtl::roundHalfEven(trackBars_[k]->value()));
    shown.min[k] = trackBars_[k]->minimum();
    shown.max[k] = trackBars_[k]->maximum();
  }
  return saveParamsFileAsShown(host_.params(), host_.selectedEffect(), shown, toPath(fileName), error);
}

void ParameterPanel::loadParameterFile() {
  hideParamIcons();
  std::string error;
  try {
    const QString file = askParamsFileName(false);
    // Cancelling and succeeding both end silently. A false result and an exception both fall
    // through to the one message below, each with its text in error.
    if (file.isEmpty() || loadParameters(file, &error)) return;
  } catch (const std::exception& e) {
    error = e.what();
  }
  host_.showMessage(translated("Error loading parameters: ") + QString::fromStdString(error));
}

void ParameterPanel::saveParameterFile() {
  hideParamIcons();
  std::string error;
  try {
    const QString file = askParamsFileName(true);
    if (file.isEmpty()) return;
    // Unlike loading, which shows in the sliders, a save changes nothing visible in the panel, so
    // success is announced.
    if (saveParameters(file, &error)) {
      host_.showMessage(translated("Parameters saved successfully!"));
      return;
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  host_.showMessage(translated("Error saving parameters: ") + QString::fromStdString(error));
}

}  // namespace app
