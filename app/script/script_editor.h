// The script editor: a floating window of the main window in which scripts are written, opened,
// saved, checked and run. Insert buttons add ready-made lines built from the main window's settings;
// the run itself is the main window's (ScriptHosting), which reports back through ScriptEditorLink.
#pragma once
#include <QColor>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>

#include "app/script/script_hosting.h"
#include "app/script/script_lines.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace app {

class NeonCube;
class ScriptHelpPanel;
class TintedIconButton;

class ScriptEditor : public QWidget, public ScriptEditorLink {
  Q_OBJECT
public:
  // A tool window owned by `owner`: it stays above it and goes with it.
  explicit ScriptEditor(QWidget* owner);

  // --- ScriptEditorLink (main thread) ---
  bool editorVisible() const override { return isVisible(); }
  void updateProgress(int step, int total, const std::string& label) override;
  void finishRun(const std::string& error) override;

  // --- The main window's side ---
  // Asks the main window to run the text; false when no run was started. The main window says how the
  // request ended through finishRun, but whatever it does, the editor does not stay in its running state.
  std::function<bool(const std::string& text)> onRunScript;
  // The Cancel button and Esc while running: the main window's cancel flag.
  std::function<void()> onCancel;
  // The main window's current settings for the insert buttons, read again before a button builds its line.
  std::function<ScriptEditorSettings()> currentSettings;
  // Copies the settings the insert buttons use (also done when the window is shown).
  void setCurrentState(const ScriptEditorSettings& settings) { settings_ = settings; }
  // The example script again, an empty status and no current file; nothing while a run is going on.
  void resetToDefaultScript();
  // Shows the window (centred on its owner the first time), in front.
  void showEditor();
  // Hides the window unless a run is going on; false when it stayed.
  bool closeEditor();
  // The window's title (task bar, window switcher) in the current language; the captions inside follow
  // the main window's walk of its widgets.
  void retranslateTitle();

  // --- The user's commands (buttons and keys) ---
  void run();
  void cancel();
  void openScript();
  void saveScript();
  // Inserts the line after the caret's line (or at the end) and puts the caret at its end.
  void insertLine(const std::string& line);

  // --- The decorative cube and the reference panel ---
  // The cube lies inside the memo and turns while the editor is idle and shown.
  void startCubeAnimation();
  void stopCubeAnimation();
  NeonCube* cube() const { return cube_; }
  // The reference panel: the help icon toggles it, a click into the memo or running hides it.
  void toggleHelp();
  void hideHelp();
  ScriptHelpPanel* helpPanel() const { return help_; }

  // --- State, for the window and its tests ---
  bool running() const { return running_; }
  QPlainTextEdit* memo() const { return memo_; }
  QString text() const;
  void setText(const QString& text);
  QString status() const;
  QColor statusColor() const { return statusColor_; }
  QString currentFilePath() const { return currentFile_; }
  // The file dialogs; replaced by tests. An empty name means cancelled.
  std::function<QString()> chooseOpenFile;
  std::function<QString(const QString& preset)> chooseSaveFile;
  // Message boxes (the parse errors, file errors); replaced by tests.
  std::function<void(const QString& text)> showMessage;

protected:
  void keyPressEvent(QKeyEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // Marks the lines the parse errors name (1-based), and puts the cursor on the first.
  void markFaultyLines(const std::vector<int>& lines);
  void buildUi();
  QWidget* buildTopBar();
  QWidget* buildRightPanel();
  QWidget* buildBottomBar();
  void setRunning(bool on);
  void setStatus(const QString& text, QColor color);
  void insertLines(const std::vector<std::string>& lines);
  void refreshSettings();
  void chooseBlendMode();
  void message(const QString& text);

  QWidget* card_ = nullptr;
  QWidget* topBar_ = nullptr;
  QWidget* memoArea_ = nullptr;
  NeonCube* cube_ = nullptr;
  ScriptHelpPanel* help_ = nullptr;
  QPlainTextEdit* memo_ = nullptr;
  QComboBox* blendMode_ = nullptr;
  QPushButton* blendButton_ = nullptr;
  QLabel* status_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* openButton_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QPushButton* closeButton_ = nullptr;
  QPushButton* runButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  TintedIconButton* closeIcon_ = nullptr;
  std::vector<QLabel*> groupLabels_;

  ScriptEditorSettings settings_;
  QString currentFile_;
  QColor statusColor_;
  bool running_ = false;
  bool placed_ = false;
  bool dragging_ = false;
  QPointF dragFrom_;
};

}  // namespace app
