// The main window: title bar, effect lists, workspace, preview box and parameters around one document.
#pragma once
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "app/core/effect_catalogue.h"
#include "app/document_host.h"
#include "engine/main_window_core.h"

class QLabel;
class QToolButton;

namespace app {

class TitleBar;
class WorkspaceView;
class EffectListPanel;
class ParameterPanel;
class PreviewBox;
class DocumentCommands;
class DropZone;
class TForm2;
class GalleryPanel;
class CropTool;

class TForm1 : public QWidget, public engine::MainWindowCore, public DocumentHost {
  Q_OBJECT
public:
  explicit TForm1(TForm2* splash = nullptr);
  ~TForm1() override;

  // --- DocumentHost ---
  engine::MainWindowCore& core() override { return *this; }
  TParamsTable& params() override { return Params; }
  int selectedEffectNumber() const override { return SelectedEffectNumber; }
  void setSelectedEffectNumber(int n) override { SelectedEffectNumber = n; }
  QString sourceFileName() const override { return FSourceFileName; }
  void setSourceFileName(const QString& path) override { FSourceFileName = path; }
  QWidget* dialogParent() override { return this; }
  void showMessage(const QString& text) override;
  void documentReplaced() override;
  void documentReplaced(ReplacedBy how) override;
  void requestPreview() override;
  void previewNow() override;
  void switchSplitViewOff() override;
  void historyStepped() override;

  // --- engine hooks (main thread) ---
  void ShowProgress(int percent) override;
  void HideProgress() override;
  void RedrawWorkspace() override;
  void CalculateBestFitAndCenter() override;
  void ShowMessage(const std::string& text) override { showMessage(QString::fromStdString(text)); }
  void ShowPreviewPicture(const gfx::ImageRef& snapshot, int percent) override;
  void InstallPreview(const gfx::ImageRef& result, int viewW, int viewH) override;
  std::string GetEffectName(int effectNumber) override { return app::GetEffectName(effectNumber); }
  void CloseWindow() override { close(); }

  DocumentCommands& commands() { return *commands_; }
  WorkspaceView& workspace() { return *workspace_; }
  EffectListPanel& effectLists() { return *effectLists_; }
  ParameterPanel& parameters() { return *parameters_; }
  GalleryPanel& gallery() { return *gallery_; }

protected:
  void showEvent(QShowEvent*) override;
  void closeEvent(QCloseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void dragEnterEvent(QDragEnterEvent*) override;
  void dragMoveEvent(QDragMoveEvent*) override;
  void dropEvent(QDropEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent*) override;

private:
  void FormCreate();
  void InitializationTimerTimer();
  void MaxButtonClick();
  bool overWorkspace(const QPoint& windowPos) const;
  // A command whose panel is not built yet says so.
  void notAvailableYet(const char* command);
  // Runs `fn` as an event handler: no exception leaves it.
  template <typename F>
  void guarded(F&& fn);

  TParamsTable Params;
  int SelectedEffectNumber = 300;
  QString FSourceFileName;

  TForm2* splash_;
  TitleBar* title_ = nullptr;
  WorkspaceView* workspace_ = nullptr;
  EffectListPanel* effectLists_ = nullptr;
  ParameterPanel* parameters_ = nullptr;
  PreviewBox* preview_ = nullptr;
  DropZone* dropZone_ = nullptr;
  GalleryPanel* gallery_ = nullptr;
  CropTool* crop_ = nullptr;
  QToolButton* splitButton_ = nullptr;
  void SpeedButton24Click();  // split view on/off
  QLabel* ZoomLabel = nullptr;
  QToolButton* zoom100_ = nullptr;
  std::unique_ptr<DocumentCommands> commands_;
  QTimer InitializationTimer;
  QTimer CleanUpTimer;
  bool shownOnce_ = false;
  QRect FNormalBounds;
  bool FIsCustomMaximized = false;
};

}  // namespace app
