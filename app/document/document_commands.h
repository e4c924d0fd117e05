// The commands that bring a picture into the document or take it out: open (dialog, command line,
// drop, the built-in picture), save with the 300-dpi marks, copy and paste through the clipboard.
//
// Every command that replaces the document refuses while a run writes it (see documentBusy): the run
// would otherwise install a result made from the old picture next to the new source. Saving and
// copying read the result of the moment and do not test it.
//
// All entry points are meant to be called straight from Qt event handlers: none lets an exception
// escape; failures are shown through the host's message box.
#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

#include "app/document/document_host.h"
#include "engine/history.h"
#include "gfx/image.h"

namespace app {

// What the save dialog is opened with.
struct SaveDialogSetup {
  QString title;
  QString folder;         // empty: the dialog's last folder
  QString fileName;       // proposed name, without folder
  QStringList filters;    // Qt name filters, in the order shown
  int filterIndex = 0;    // 0-based index into filters
  QString defaultSuffix;  // added when the user types a name without extension
};

// What the open dialog is opened with.
struct OpenDialogSetup {
  QString title;
  QString folder;
  QStringList filters;
};

// True when a run writes the document now (a final effect, a script, a batch, a manual-brush stroke, a
// frame being composed, automatic enhancement) or a tool panel is open over it, so that commands which
// replace or rewrite it must refuse. A final effect run refuses them silently (its progress shows why); a script or a
// batch shows the busy message naming itself.
bool documentBusy(DocumentHost& host);

class DocumentCommands {
public:
  explicit DocumentCommands(DocumentHost& host);
  virtual ~DocumentCommands() = default;
  DocumentCommands(const DocumentCommands&) = delete;
  DocumentCommands& operator=(const DocumentCommands&) = delete;

  // Preview crop start of a newly opened file (and of the built-in picture): centre minus this.
  static constexpr int kFilePreviewInset = 100;
  static constexpr int kDefaultPreviewInset = 110;

  // --- Opening ---
  // Open dialog ("Open image" button, "Open" menu row, Ctrl+O, "Browse files"), then LoadLargeImage.
  void openImage();
  // Around the open dialog: a window that would hide it steps aside (the answer says whether it was
  // shown), and comes back only when a picture was opened.
  std::function<bool()> stepAsideForDialog;
  std::function<void()> comeBackAfterDialog;
  // Decodes the file and installs it as source and result. The file is read on a worker with the
  // progress display, and Esc stops it with nothing changed; true when that read started. Refuses
  // while busy; a file that cannot be read shows its message and changes nothing. `opened` hears, on
  // the main thread, whether the picture was installed.
  bool loadLargeImage(const QString& fileName, std::function<void(bool installed)> opened = {});
  // A batch's next file, opened while the batch holds the document: like loadLargeImage, but a file
  // that cannot be read only says why in `failure` (the batch reports it at its end; empty when Esc
  // stopped the read). The read goes inside the claim `batch` holds. True when the read started.
  bool openBatchFile(const QString& fileName, std::function<void(bool installed, QString failure)> done,
                     uint64_t batch);
  // "Default Image": the built-in start-up picture. True when installed.
  bool openDefaultImage();
  // The picture named on the command line (arguments as QCoreApplication::arguments() gives them,
  // program name first). True when its read started.
  bool openFromCommandLine(const QStringList& arguments);

  // --- Drops on the workspace and the drop zone ---
  // Drag-over: true when at least one URL is a local file with an accepted extension (existence is
  // not tested here).
  static bool canAcceptDrop(const QList<QUrl>& urls);
  // Drop: opens the first local file with an accepted extension that exists. True when its read started.
  bool handleDrop(const QList<QUrl>& urls);

  // --- Saving ---
  // Save dialog with the proposed name, then SaveImageTo. Does nothing without a result picture. True
  // when the result was written.
  bool saveImage();
  // Encodes the result picture by the name's extension, marks it 300 dpi and writes it in place of
  // any file of that name only once it is complete. True on success; errors are shown.
  bool saveImageTo(const QString& fileName);
  // The dialog setup SaveImage would use now.
  SaveDialogSetup saveDialogSetup() const;

  // --- Clipboard ---
  // Puts the result picture on the system clipboard; nothing without a picture or a clipboard.
  void copyToClipboard();
  // Makes the clipboard's picture the new source and result. True when one was installed.
  bool pasteFromClipboard();

  // --- History ---
  // One step back (forward) through the history: the document shows that entry, the zoom is kept.
  // Refused while an effect runs or a manual-brush stroke is being applied. True when the step was made.
  bool undo();
  bool redo();

  // --- Work not kept anywhere else ---
  // The history took a new state of these pictures (the window hears of every one). Opened pictures,
  // a batch's results (written to their files) and a state that repeats the one before (a run
  // cancelled before it showed anything) are no new work.
  void stateSaved(const gfx::ImageRef& result, const gfx::ImageRef& source);
  // The result was written to a file, or the window was reset: nothing is left to lose.
  void forgetUnsavedWork() { unsavedStates_ = 0; }
  // States were made since the pictures were opened or last written: closing or a reset would lose them.
  bool workUnsaved() const;

protected:
  // The dialogs; tests replace them. An empty name means cancelled.
  virtual QString askOpenFileName(const OpenDialogSetup& setup);
  virtual QString askSaveFileName(const SaveDialogSetup& setup);

private:
  bool busy() const;
  bool step(bool back);
  bool loadFile(const QString& fileName, std::function<void(bool installed)> opened = {});
  // Reads a file into a picture of the document's own on a worker and installs it; `ended` hears how it
  // went, with the message when it failed. True when the read started.
  enum class ReadEnd { Installed, Stopped, Failed };
  bool startRead(const QString& fileName, std::function<void(ReadEnd, const QString& why)> ended, uint64_t within = 0);
  void installFile(const gfx::ImageRef& picture, const QString& fileName, engine::SharedBytes snapshot = {});
  // Installs `picture` as source and result, saves the snapshot (encoded here unless given) and tells
  // the host.
  void install(const gfx::ImageRef& picture, ReplacedBy how, engine::SharedBytes snapshot = {});
  void showError(const char* englishPrefix, const QString& detail);
  // The detail of a failure that says nothing of itself, in the user's language.
  static QString unknownError();
  // Runs a command's body; an exception becomes the prefixed message and the body's default result.
  template <typename F>
  auto reportingErrors(const char* englishPrefix, F&& body) -> decltype(body()) {
    try {
      return body();
    } catch (const std::exception& e) {
      showError(englishPrefix, QString::fromStdString(e.what()));
    } catch (...) {
      showError(englishPrefix, unknownError());
    }
    if constexpr (!std::is_void_v<decltype(body())>) return {};
  }

  DocumentHost& host_;
  // Tells a read that ends after these commands are gone to leave them alone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  int unsavedStates_ = 0;
  bool installing_ = false;
  gfx::ImageRef lastResult_, lastSource_;  // the pictures of the newest state, or those undo put in place
  QString openFolder_;                     // where the open dialog was last confirmed
  QString saveFolder_;                     // where the save dialog was last confirmed
};

}  // namespace app
