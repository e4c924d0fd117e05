// Batch processing: one effect, or one script, over many picture files, each result written beside
// its file. A start panel waits while the user tunes the effect on the first file; while the batch
// runs, an overlay with the progress line and a cancel button covers the window.
#pragma once
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "app/document/document_host.h"
#include "script/script_command.h"

class QLabel;
class QPushButton;
class QWidget;

namespace app {

class DocumentCommands;
class ScriptHosting;

class BatchProcessing : public QObject {
  Q_OBJECT
public:
  BatchProcessing(DocumentHost& host, DocumentCommands& commands, ScriptHosting& scripts, QWidget* window);
  ~BatchProcessing() override;

  // The dialogs; tests replace them. Empty answers mean cancelled.
  std::function<QStringList()> chooseFiles;
  std::function<QString()> chooseScript;
  // A batch started (true) or ended (false).
  std::function<void(bool running)> onRunning;

  // Ctrl+B: choose the files, open the first, show the start panel.
  void start();
  // The start panel's buttons.
  void cancelPrepared();
  void loadScript();
  void startBatch();
  // The overlay's "Cancel batch": the file in work is finished and written, then the batch ends; the
  // overlay says so at once.
  void cancelBatch();
  // Esc while the batch runs: the file in work is stopped and not written, and the batch ends.
  void stopNow();
  // The window is being closed: the batch stops as by Esc, without its closing report, and then closes
  // the window.
  void stopForClose();

  bool running() const { return running_; }
  bool prepared() const;
  bool scriptMode() const { return scriptMode_ && !script_.empty(); }
  const QStringList& files() const { return files_; }
  QWidget* startPanel() const { return startPanel_; }
  QWidget* overlay() const { return overlay_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // The panel that waits for "Start batch", over the first file.
  void showStartPanel();
  // The file in work was read (or not): its run starts, or the file is noted and skipped.
  void fileRead(bool opened, const QString& failure);
  void buildControls();
  void placeControls();
  void processFile();  // starts reading file index_; fileRead starts its run
  void onTimer();
  void fileFinished(bool succeeded);
  void finishBatch();
  void updateLabel();

  DocumentHost& host_;
  DocumentCommands& commands_;
  ScriptHosting& scripts_;
  QWidget* window_;

  QStringList files_;
  int index_ = 0;
  bool running_ = false;
  uint64_t batchClaim_ = 0;       // the busy claim the batch holds while it runs; its reads and runs go inside it
  uint64_t effectRun_ = 0;        // the claim of the effect run on the current file
  bool cancelRequested_ = false;  // end after the file in work
  bool stopRequested_ = false;    // the file in work was stopped
  bool closeWhenStopped_ = false;
  bool scriptMode_ = false;
  std::vector<script::Command> script_;
  std::vector<std::string> problems_;
  int done_ = 0;

  // The run of the file in work.
  enum class Waiting { Nothing, Open, Effect, Script };
  Waiting waiting_ = Waiting::Nothing;
  bool scriptInstalled_ = false;
  bool scriptOver_ = false;
  std::string scriptError_;      // why the file's script failed
  gfx::ImageRef openedPicture_;  // the file's picture before its effect run
  QTimer timer_;

  QWidget* startPanel_ = nullptr;
  QLabel* startLabel_ = nullptr;
  QWidget* overlay_ = nullptr;
  QWidget* overlayPanel_ = nullptr;
  QLabel* progressLabel_ = nullptr;
  QPushButton* stopButton_ = nullptr;
};

}  // namespace app
