// The main window: title bar, effect lists, workspace, preview box and parameters around one document.
#pragma once
#include <QElapsedTimer>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/document/document_host.h"
#include "app/effects_panel/effect_catalogue.h"
#include "app/keyboard_shortcuts.h"
#include "app/panels/tool_list.h"
#include "effects/painting/watercolor.h"
#include "engine/session.h"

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
class SplashWindow;
class GalleryPanel;
class CropTool;
class BatchProcessing;
class PanelHost;
class ScriptHosting;
class ToolPanelHosting;
class ImageTools;
class ManualBrushHosting;
class TextTool;
class PrintWindow;
class ScriptEditor;
class MainMenu;
class DonationPanel;
class NewVersionPanel;
class UpdateChecker;
class LanguageMenu;
class WindowChrome;

class MainWindow : public QWidget, public DocumentHost, private engine::RunObserver {
  Q_OBJECT
public:
  explicit MainWindow(SplashWindow* splash = nullptr);
  ~MainWindow() override;

  // --- DocumentHost ---
  engine::Session& session() override { return session_; }
  PreviewViewport& previewViewport() override { return previewViewport_; }
  SliderTable& params() override { return params_; }
  const engine::EffectDescriptor* selectedEffect() const override { return selectedEffect_; }
  void setSelectedEffect(const engine::EffectDescriptor* effect) override { selectedEffect_ = effect; }
  QString sourceFileName() const override { return sourceFileName_; }
  void setSourceFileName(const QString& path) override { sourceFileName_ = path; }
  QWidget* dialogParent() override { return this; }
  void showMessage(const QString& text) override;
  void documentReplaced() override;
  void documentReplacedBy(ReplacedBy how) override;
  void requestPreview() override;
  void previewNow() override;
  void switchSplitViewOff() override;
  void historyStepped() override;
  void installFinished(const gfx::ImageRef& result, const gfx::ImageRef& source) override;
  bool toolPanelOpen() const override;

  DocumentCommands& commands() { return *commands_; }
  WorkspaceView& workspace() { return *workspace_; }
  EffectListPanel& effectLists() { return *effectLists_; }
  ToolList& tools() { return *tools_; }
  CropTool& crop() { return *crop_; }
  ImageTools& imageTools() { return *imageTools_; }
  ParameterPanel& parameters() { return *parameters_; }
  GalleryPanel& gallery() { return *gallery_; }
  ScriptHosting& scripts() { return *scripts_; }
  BatchProcessing& batch() { return *batch_; }
  PanelHost& panels() { return *panels_; }
  ToolPanelHosting& toolPanels() { return *toolPanels_; }
  ManualBrushHosting& manualBrush() { return *manualBrush_; }
  TextTool& textTool() { return *textTool_; }
  PrintWindow& printing() { return *print_; }
  // The script editor; null until it is first opened.
  ScriptEditor* scriptEditor() const { return scriptEditor_; }
  // Opens the script editor (created on first use) with the window's current settings; nothing
  // without a picture.
  void showScriptEditor();
  MainMenu& mainMenu() { return *menu_; }
  DonationPanel& donation() { return *donation_; }

  // The window as it starts, without a picture. Refused (false) while a run writes the document.
  bool fullReset();
  // Exchanges the source and result pictures, nothing else.
  void swapSourceAndResult();
  // The combine panel with the source picture blended over the result.
  void combineSourceAndResult();
  // Re-dresses the window in the language with this code ("en" puts the English texts back).
  void switchLanguage(const std::string& code);
  // The language the system's locale names, or English.
  void detectSystemLanguage();
  // Opens or closes the language menu beside the main menu's "Language" row.
  void toggleLanguageMenu();
  LanguageMenu& languageMenu();
  // Writes the tables into the "Languages" folder found from the program's folder up.
  void exportLanguageFiles();
  // Opens the maker's web page at `path` (through the desktop unless replaced, e.g. by a test); false
  // when no browser could be started.
  std::function<bool(const QUrl&)> openUrl;
  // Ends the program at once, without the close check (a test replaces it to stay alive).
  std::function<void()> quitApplication;
  // The borderless frame: moving, maximising, edge resizing, the display watch.
  WindowChrome& chrome() { return *chrome_; }
  UpdateChecker& updates() { return *updates_; }
  NewVersionPanel& newVersionPanel() { return *newVersionPanel_; }

  // The "Check for update" command (menu row and the U key): always asks the web site.
  void checkForUpdate();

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
  // --- What runs report (main thread) ---
  void progressShown(double percent) override;
  void progressHidden() override;
  void resultChanged() override;
  void resultResized() override;
  void message(const std::string& text) override { showMessage(QString::fromStdString(text)); }
  void previewPicture(const gfx::ImageRef& snapshot, int percent) override;
  void previewReady(const gfx::ImageRef& result, int viewW, int viewH) override;
  void previewEnded() override;
  std::string runName(const engine::RunClaim& claim) override { return app::runName(claim); }
  void closeNow() override { close(); }

  void buildUi();
  void onStartupTick();
  void toggleMaximized();
  void quitNow();
  // Work that exists nowhere else (states made since the picture was opened or written) is about to go:
  // asks the user, who may save it first. True when it may go.
  bool mayDiscardWork(const char* question);
  static constexpr const char* kQuitQuestion = "Your changes have not been saved.\nQuit without saving them?";
  static constexpr const char* kResetQuestion =
      "Your changes have not been saved.\nClear the picture and its history without saving them?";
  void toggleSplitView();
  void runTool(ToolList::Tool tool);
  // A command of the shortcut table; false when the key was not one.
  bool runShortcut(keys::Command command);
  void openWebPage(const char* path);
  // False, with texturing off, when memory could not decode the default paper.
  bool installDefaultTexture();
  void buildMainMenu();
  // The splash window again, as the about box over this window.
  void showAbout();
  bool overWorkspace(const QPoint& windowPos) const;
  void stopScrollingCaptions();
  void startScrollingCaptions();
  void startMenuScrolling();
  void stopMenuScrolling();
  void revertOtherWindows();
  void useToolkitTexts(const std::string& code);
  void translateOtherWindows();
  // A command whose panel is not built yet says so.
  void notAvailableYet(const char* command);
  // Runs an event handler's body as app::runGuarded does, logged under `where`; the window also shows
  // the message of a std::exception in a message box, since its handlers are the user's commands.
  void runGuarded(const char* where, const std::function<void()>& body) noexcept;

  // The work this window shows; its widgets refer to it.
  engine::Session session_{*this};
  PreviewViewport previewViewport_;
  SliderTable params_;
  const engine::EffectDescriptor* selectedEffect_ = &effects::kWatercolorEffect;
  QString sourceFileName_;

  SplashWindow* splash_;
  QToolButton* logo_ = nullptr;
  TitleBar* title_ = nullptr;
  WorkspaceView* workspace_ = nullptr;
  EffectListPanel* effectLists_ = nullptr;
  ToolList* tools_ = nullptr;
  ParameterPanel* parameters_ = nullptr;
  PreviewBox* preview_ = nullptr;
  DropZone* dropZone_ = nullptr;
  GalleryPanel* gallery_ = nullptr;
  CropTool* crop_ = nullptr;
  QToolButton* splitButton_ = nullptr;
  QLabel* zoomLabel_ = nullptr;
  QToolButton* zoom100_ = nullptr;
  QToolButton* quitButton_ = nullptr;
  std::unique_ptr<DocumentCommands> commands_;
  std::unique_ptr<QTranslator> toolkitTexts_;  // the toolkit's own dialogs in the language in use
  std::unique_ptr<ScriptHosting> scripts_;
  BatchProcessing* batch_ = nullptr;
  PanelHost* panels_ = nullptr;
  ToolPanelHosting* toolPanels_ = nullptr;
  std::unique_ptr<ImageTools> imageTools_;
  ManualBrushHosting* manualBrush_ = nullptr;
  TextTool* textTool_ = nullptr;
  PrintWindow* print_ = nullptr;
  ScriptEditor* scriptEditor_ = nullptr;
  MainMenu* menu_ = nullptr;
  DonationPanel* donation_ = nullptr;
  NewVersionPanel* newVersionPanel_ = nullptr;
  UpdateChecker* updates_ = nullptr;
  LanguageMenu* languageMenu_ = nullptr;
  WindowChrome* chrome_ = nullptr;
  QTimer startupTimer_;
  QTimer cleanUpTimer_;
  bool shownOnce_ = false;
  bool discardApproved_ = false;  // the user let unsaved work go for this close
};

}  // namespace app
