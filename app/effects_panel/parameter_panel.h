// The right-hand parameter panel: the live preview box, the five sliders of the selected effect, the
// options (erase background, paper texture, shape contours with their colour window, custom brushes, colour
// look-up table) and the button that applies the effect to the whole picture.
#pragma once
#include <QPointer>
#include <QWidget>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "app/controls/caption_marquee.h"
#include "gfx/types.h"

class QLabel;
class QPushButton;
class QSlider;
class QTimer;
class QAbstractAnimation;

namespace engine {
enum class BrushSheet;
struct TaskEnd;
struct BrushLoadResult;
}  // namespace engine

namespace app {

class DocumentHost;
class OnOffSwitch;
class PreviewBox;
class ContourColorWindow;
class ParamFileIcon;

class ParameterPanel : public QWidget {
  Q_OBJECT
public:
  // The contour switch, for the effects that draw shape contours, takes a row above the apply button.
  static constexpr int kSlidersCardHeight = 435, kSlidersCardHeightWithContours = 469;
  static constexpr int kApplyButtonY = 364, kApplyButtonYWithContours = 398;

  explicit ParameterPanel(DocumentHost& host, QWidget* parent = nullptr);
  ~ParameterPanel() override;

  PreviewBox* previewBox() const { return preview_; }
  // Rounded values of the five sliders, and whether one of them is held down now.
  std::array<int, 5> sliderValues() const;
  bool anySliderDown() const;
  // The contour colour window (created on first use; null before).
  QWidget* contourColorWindow() const;

  // Where the contour colour window goes: left of the right panel (whose left edge is at
  // `rightPanelX` in window coordinates), level with the switch at `switchY`, inside the client area.
  static QPoint contourWindowPosition(int rightPanelX, int switchY, QSize windowSize, int clientHeight);

public slots:
  // Loads the selected effect: captions, slider values and which sliders are used, the contour
  // controls and the other options, then arms the preview timer.
  void loadSelectedEffect();
  // Double-click on "PARAMETERS": the selected effect returns to its built-in values.
  void resetSlidersToDefaults();
  // "Apply effect": a final run of the selected effect with the slider values.
  void applyEffect();
  void toggleEraseBackground();
  // "Add texture": the paper texture over every effect result, on or off; the preview follows.
  void toggleAddTexture();
  void toggleContours();
  // Shows the option switches as the document's options stand (after a full reset or a file load).
  void syncOptionSwitches();
  // The colour table in use, named under "Select LUT...".
  void showLutName();
  // "Load custom brushes": asks for files, then loadCustomBrushes.
  void chooseCustomBrushes();
  // Starts packing the files into a brush sheet for the selected brush-stamp painter (302, 303, 304) on
  // a worker, as a busy run that Esc cancels; the sheet is installed on the main thread when it is done.
  // A cancelled load keeps the brushes in use; a failed one says so.
  void loadCustomBrushes(const std::vector<std::filesystem::path>& files);
  void resetCustomBrushes();
  void showContourColorWindow();
  void hideContourColorWindow();
  // Which option boxes and switches the selected effect offers.
  void updateOptionAvailability();
  // The slider and option captions too long for their place scroll (after every change of them).
  void scrollLongCaptions();
  void stopScrollingCaptions() { captionMarquee_->tearDown(); }
  // Re-reads every caption in the current language.
  void retranslate();

  // --- Parameter files (.pvp) ---
  // Reads the file into the parameter table, then sets the five sliders from the selected effect's
  // entry (nothing selected: the sliders stay). A missing file changes nothing. False with the
  // reason in *error when the file cannot be read.
  bool loadParameters(const QString& fileName, std::string* error);
  // Writes the whole parameter table, the selected effect's sliders as they stand included. False
  // with the reason in *error; an existing file is then left as it was.
  bool saveParameters(const QString& fileName, std::string* error);
  // The load and save icons beside "PARAMETERS".
  void loadParameterFile();
  void saveParameterFile();
  // The mouse over "PARAMETERS": both icons show at full opacity and the countdown starts again.
  void revealParamIcons();
  // One tick of the main window's 2-second housekeeping timer: counts down to the icons' fade.
  void cleanUpTimerTick();

  // The icons and their fade, for tests.
  QWidget* loadParamsIcon() const;
  QWidget* saveParamsIcon() const;
  double paramIconOpacity(int which) const;

signals:
  // "Select LUT..." was clicked (the colour-table effect).
  void lutButtonClicked();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent*) override;
  // The parameter-file dialogs; an empty name means cancelled. Tests answer them.
  virtual QString askParamsFileName(bool forSaving);

private:
  void installCustomBrushes(const engine::TaskEnd& end, engine::BrushSheet kind, const engine::BrushLoadResult& result);
  void sliderMoved(int index, int value);
  void readContourColor();
  void ensureContourWindow();
  void placeParamIcons();
  void hideParamIcons();
  void startParamIconFade();

  DocumentHost& host_;
  PreviewBox* preview_ = nullptr;
  QWidget* slidersCard_ = nullptr;
  QLabel* slidersTitle_ = nullptr;
  QLabel* effectName_ = nullptr;  // the effect the sliders belong to, also when its list is closed
  std::array<QLabel*, 5> paramLabels_{};
  std::array<QSlider*, 5> trackBars_{};
  std::array<QLabel*, 5> valueLabels_{};
  QPushButton* applyButton_ = nullptr;
  OnOffSwitch* eraseBackgroundSwitch_ = nullptr;
  QLabel* eraseBackgroundLabel_ = nullptr;
  OnOffSwitch* addTextureSwitch_ = nullptr;
  QLabel* addTextureLabel_ = nullptr;
  OnOffSwitch* contourSwitch_ = nullptr;
  QLabel* contourLabel_ = nullptr;
  // Slider and option captions too long for their place scroll there.
  CaptionMarquee* captionMarquee_ = new CaptionMarquee(this, marquee::kLabelSlack);
  QWidget* brushesCard_ = nullptr;
  QPushButton* loadBrushesButton_ = nullptr;
  QPushButton* resetBrushesButton_ = nullptr;
  QWidget* lutCard_ = nullptr;
  QPushButton* lutButton_ = nullptr;
  QLabel* lutName_ = nullptr;
  QPointer<ContourColorWindow> contourWindow_;  // a child of the main window, not of the panel
  QTimer* contourColorTimer_ = nullptr;
  std::array<ParamFileIcon*, 2> paramIcons_{};  // load, save
  std::array<QAbstractAnimation*, 2> paramIconFades_{};
  int cleanUpTag_ = 0;  // housekeeping ticks left before the icons fade
};

}  // namespace app
