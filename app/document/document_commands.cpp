#include "app/document/document_commands.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/controls/qt_images.h"
#include "app/document/open_rules.h"
#include "app/document/save_rules.h"
#include "app/language/translation.h"
#include "engine/asset_repository.h"
#include "engine/effect_engine.h"
#include "engine/run_reporter.h"

namespace app {

namespace {

QString tr(const char* english) { return QString::fromStdString(translate(english)); }

std::string toStd(const QString& s) { return QFile::encodeName(s).toStdString(); }

std::filesystem::path toPath(const QString& fileName) {
  return std::filesystem::path(QFile::encodeName(fileName).toStdString());
}

std::vector<std::filesystem::path> localFiles(const QList<QUrl>& urls) {
  std::vector<std::filesystem::path> files;
  for (const QUrl& url : urls)
    if (url.isLocalFile()) files.push_back(toPath(url.toLocalFile()));
  return files;
}

QString fromPath(const std::filesystem::path& p) { return QFile::decodeName(p.native().c_str()); }

QClipboard* systemClipboard() { return QGuiApplication::instance() ? QGuiApplication::clipboard() : nullptr; }

}  // namespace

DocumentCommands::DocumentCommands(DocumentHost& host) : host_(host) {}

bool documentBusy(DocumentHost& host) {
  // The open panel shows what holds the document; its own Apply is the one way to change it.
  if (host.toolPanelOpen()) return true;
  engine::Session& session = host.session();
  const engine::RunState& run = session.run;
  // A batch or a script says who holds the document; a final run or an open shows its progress instead.
  const std::optional<engine::RunClaim> holder = run.holder();
  if (holder && (holder->kind == engine::RunKind::Batch || holder->kind == engine::RunKind::Script))
    host.showMessage(QString::fromStdString(engine::busyMessage(session.observer().runName(*holder))));
  return run.documentWriting();
}

bool DocumentCommands::busy() const { return documentBusy(host_); }

void DocumentCommands::showError(const char* englishPrefix, const QString& detail) {
  host_.showMessage(tr(englishPrefix) + detail);
}

QString DocumentCommands::unknownError() { return tr("Unknown error"); }

void DocumentCommands::install(const gfx::ImageRef& picture, ReplacedBy how, engine::SharedBytes snapshot) {
  engine::Session& session = host_.session();
  session.document.source = picture;
  session.document.result = picture;
  // The opened picture is kept where it came from; states made before it stay in the history.
  installing_ = true;
  if (snapshot.empty()) snapshot = engine::encodeSnapshotImage(*picture);
  session.document.history.save(session.document.result, session.document.source, std::move(snapshot));
  installing_ = false;
  host_.documentReplacedBy(how);
  host_.requestPreview();
}

// ---------------------------------------------------------------- history

namespace {
bool stepHistory(DocumentHost& host, bool back) {
  engine::Session& session = host.session();
  // A stroke of the manual brush writes into the result and saves when done: stepping under it
  // would put its result on top of the wrong entry.
  if (documentBusy(host)) return false;
  gfx::ImageRef display, source;
  engine::ImageHistory& history = session.document.history;
  if (!(back ? history.undo(display, source) : history.redo(display, source))) return false;
  session.document.result = display;
  session.document.source = source;
  host.historyStepped();
  return true;
}
}  // namespace

bool DocumentCommands::undo() { return step(true); }

bool DocumentCommands::redo() { return step(false); }

bool DocumentCommands::step(bool back) {
  return reportingErrors("Error: ", [&] {
    if (!stepHistory(host_, back)) return false;
    // A run cancelled on this state, before it showed anything, records it again: no new work.
    lastResult_ = host_.session().document.result;
    lastSource_ = host_.session().document.source;
    return true;
  });
}

void DocumentCommands::stateSaved(const gfx::ImageRef& result, const gfx::ImageRef& source) {
  const bool repeated = result == lastResult_ && source == lastSource_;
  lastResult_ = result;
  lastSource_ = source;
  if (repeated || installing_ || host_.session().run.holds(engine::RunKind::Batch)) return;
  ++unsavedStates_;
}

// ---------------------------------------------------------------- opening

QString DocumentCommands::askOpenFileName(const OpenDialogSetup& setup) {
  return QFileDialog::getOpenFileName(host_.dialogParent(), setup.title, setup.folder,
                                      setup.filters.join(QStringLiteral(";;")));
}

void DocumentCommands::openImage() {
  return reportingErrors("Error loading image: ", [&] {
    if (busy()) return;
    OpenDialogSetup setup;
    setup.title = tr("Select image file");
    setup.folder = openFolder_;
    setup.filters = {tr("Image Files") + QStringLiteral(" (*.jpg *.jpeg *.png *.bmp *.webp *.gif *.tif *.tiff)"),
                     tr("All Files") + QStringLiteral(" (*)")};
    const bool stepped = stepAsideForDialog && stepAsideForDialog();
    const QString chosen = askOpenFileName(setup);
    if (chosen.isEmpty()) return;
    openFolder_ = QFileInfo(chosen).absolutePath();
    std::function<void(bool)> comeBack;
    if (stepped && comeBackAfterDialog)
      comeBack = [back = comeBackAfterDialog](bool installed) {
        if (installed) back();
      };
    loadFile(chosen, std::move(comeBack));
  });
}

bool DocumentCommands::loadLargeImage(const QString& fileName, std::function<void(bool installed)> opened) {
  return reportingErrors("Error loading image: ", [&] {
    if (busy()) return false;
    return loadFile(fileName, std::move(opened));
  });
}

namespace {

// What a read on a worker hands back: the picture and its history snapshot, or why there is none.
struct FileRead {
  PictureFile file;
  engine::SharedBytes snapshot;
  std::string error;  // an exception's message; the file's own failures are in `file`
};

}  // namespace

bool DocumentCommands::startRead(const QString& fileName, std::function<void(ReadEnd, const QString&)> ended,
                                 uint64_t within) {
  // Off before the decode: a file that fails to open leaves the split off too.
  host_.switchSplitViewOff();
  // A few bytes can declare a picture that takes seconds to decode and copy, and its snapshot as long
  // again to encode: all of it runs on a worker, under the busy claim, with the progress display and Esc.
  auto read = std::make_shared<FileRead>();
  const auto work = [read, path = toPath(fileName)](const engine::RunReporter& report) {
    try {
      read->file = readPictureFile(path, [&report](double done) {
        report.progress(int(done * 90));
        return !report.cancelled();
      });
      report.checkpoint();
      if (read->file.picture) read->snapshot = engine::encodeSnapshotImage(*read->file.picture);
    } catch (const engine::RunCancelled&) {
      throw;
    } catch (const std::bad_alloc&) {
      read->file = PictureFile{nullptr, "Image too large for available memory: ", false};
    } catch (const std::exception& e) {
      read->error = e.what();
    }
  };
  const auto finished = [this, alive = std::weak_ptr<bool>(alive_), read, fileName,
                         ended = std::move(ended)](const engine::TaskEnd& end) {
    if (alive.expired()) return;
    // Failed until installed: an install that throws has been said by reportingErrors, and must not
    // pass for an opened picture.
    ReadEnd how = ReadEnd::Failed;
    QString why;
    reportingErrors("Error loading image: ", [&] {
      if (end.cancelled() || read->file.stopped) {
        how = ReadEnd::Stopped;
      } else if (end.failed()) {
        // The engine has said why.
        how = ReadEnd::Failed;
      } else if (!read->error.empty()) {
        how = ReadEnd::Failed;
        why = tr("Error loading image: ") + QString::fromStdString(read->error);
      } else if (read->file.failure) {
        how = ReadEnd::Failed;
        why = tr(read->file.failure) + fileName;
      } else {
        installFile(read->file.picture, fileName, std::move(read->snapshot));
        how = ReadEnd::Installed;
      }
    });
    ended(how, why);
  };
  return engine::EffectEngine::instance().startTask(host_.session(), kOpenClaim, work, finished, within);
}

bool DocumentCommands::loadFile(const QString& fileName, std::function<void(bool installed)> opened) {
  if (busy()) return false;
  return startRead(fileName, [this, opened = std::move(opened)](ReadEnd how, const QString& why) {
    // Stopped by Esc: the picture shown stays, without a word.
    if (how == ReadEnd::Failed && !why.isEmpty()) host_.showMessage(why);
    if (opened) opened(how == ReadEnd::Installed);
  });
}

bool DocumentCommands::openBatchFile(const QString& fileName, std::function<void(bool installed, QString failure)> done,
                                     uint64_t batch) {
  return reportingErrors("Error loading image: ", [&] {
    // The read goes inside the batch's claim, which refuses it while another run of the batch is going.
    return startRead(
        fileName, [done = std::move(done)](ReadEnd how, const QString& why) { done(how == ReadEnd::Installed, why); },
        batch);
  });
}

void DocumentCommands::installFile(const gfx::ImageRef& picture, const QString& fileName,
                                   engine::SharedBytes snapshot) {
  PreviewViewport& view = host_.previewViewport();
  host_.setSourceFileName(fileName);
  view.zoom = 1;
  view.startX = picture->width() / 2 - kFilePreviewInset;
  view.startY = picture->height() / 2 - kFilePreviewInset;
  install(picture, ReplacedBy::File, std::move(snapshot));
}

bool DocumentCommands::openDefaultImage() {
  return reportingErrors("Error loading image: ", [&] {
    if (busy()) return false;
    host_.switchSplitViewOff();
    const gfx::ImageRef picture = engine::AssetRepository::instance().image("DefaultImage");
    if (!picture || picture->width() <= 0 || picture->height() <= 0) {
      // Not translated: it only appears when the program's own bundle is broken.
      host_.showMessage(QStringLiteral("Failed to create image from the built-in default picture"));
      return false;
    }
    PreviewViewport& view = host_.previewViewport();
    host_.setSourceFileName(QString());
    view.zoom = 1;
    view.startX = picture->width() / 2 - kDefaultPreviewInset;
    view.startY = picture->height() / 2 - kDefaultPreviewInset;
    install(picture, ReplacedBy::BuiltIn);
    return true;
  });
}

bool DocumentCommands::openFromCommandLine(const QStringList& arguments) {
  return reportingErrors("Error loading image: ", [&] {
    if (busy()) return false;
    // The rule looks at the arguments after the program's name.
    std::vector<std::string> args;
    for (qsizetype i = 1; i < arguments.size(); ++i) args.push_back(QFile::encodeName(arguments[i]).toStdString());
    const std::optional<std::filesystem::path> file = commandLinePicture(args);
    if (!file) return false;
    return loadFile(fromPath(*file));
  });
}

// ---------------------------------------------------------------- drops

bool DocumentCommands::canAcceptDrop(const QList<QUrl>& urls) {
  try {
    return dragCarriesAcceptedFile(localFiles(urls));
  } catch (...) {
  }
  return false;
}

bool DocumentCommands::handleDrop(const QList<QUrl>& urls) {
  return reportingErrors("Error loading image: ", [&] {
    if (busy()) return false;
    const std::optional<std::filesystem::path> file = pickDroppedFile(localFiles(urls));
    if (!file) return false;
    return loadFile(fromPath(*file));
  });
}

// ---------------------------------------------------------------- saving

SaveDialogSetup DocumentCommands::saveDialogSetup() const {
  SaveDialogSetup setup;
  setup.title = tr("Save image file");
  setup.filters = {tr("JPEG Image") + QStringLiteral(" (*.jpg *.jpeg)"), tr("PNG Image") + QStringLiteral(" (*.png)"),
                   tr("WebP Image") + QStringLiteral(" (*.webp)"), tr("All Files") + QStringLiteral(" (*)")};
  setup.defaultSuffix = QStringLiteral("jpg");
  const ProposedSave proposal = proposeSaveName(toStd(host_.sourceFileName()));
  setup.fileName = QString::fromStdString(proposal.fileName);
  setup.filterIndex = proposal.filterIndex - 1;
  setup.folder = proposal.folder.empty() ? saveFolder_ : fromPath(proposal.folder);
  return setup;
}

QString DocumentCommands::askSaveFileName(const SaveDialogSetup& setup) {
  QFileDialog dialog(host_.dialogParent(), setup.title, setup.folder);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(setup.filters);
  if (setup.filterIndex >= 0 && setup.filterIndex < setup.filters.size())
    dialog.selectNameFilter(setup.filters[setup.filterIndex]);
  dialog.setDefaultSuffix(setup.defaultSuffix);
  dialog.selectFile(setup.fileName);
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList files = dialog.selectedFiles();
  return files.isEmpty() ? QString() : files.first();
}

bool DocumentCommands::saveImage() {
  return reportingErrors("Error saving image: ", [&] {
    if (!host_.session().document.result) return false;
    const QString chosen = askSaveFileName(saveDialogSetup());
    if (chosen.isEmpty()) return false;
    saveFolder_ = QFileInfo(chosen).absolutePath();
    return saveImageTo(chosen);
  });
}

bool DocumentCommands::saveImageTo(const QString& fileName) {
  return reportingErrors("Error saving image: ", [&] {
    const gfx::ImageRef picture = host_.session().document.result;
    if (!picture) return false;
    std::string error;
    if (encodeAndWrite(*picture, toPath(fileName), &error)) {
      forgetUnsavedWork();
      return true;
    }
    showError("Error saving image: ", tr(error.c_str()));
    return false;
  });
}

bool DocumentCommands::workUnsaved() const { return unsavedStates_ > 0 && host_.session().document.result; }

// ---------------------------------------------------------------- clipboard

void DocumentCommands::copyToClipboard() {
  return reportingErrors("Error copying image: ", [&] {
    const gfx::ImageRef picture = host_.session().document.result;
    QClipboard* clipboard = systemClipboard();
    if (!picture || !clipboard) return;
    const QImage image = toOwnedQImage(picture);
    if (image.isNull()) return;
    clipboard->setImage(image);
  });
}

bool DocumentCommands::pasteFromClipboard() {
  return reportingErrors("Error pasting image: ", [&] {
    if (busy()) return false;
    QClipboard* clipboard = systemClipboard();
    if (!clipboard) return false;
    const QMimeData* data = clipboard->mimeData();
    if (!data || !data->hasImage()) return false;
    // Read once: source and result are the same picture even if another program changes the
    // clipboard meanwhile.
    const gfx::ImageRef picture = fromQImage(clipboard->image());
    if (!picture) return false;
    host_.setSourceFileName(QString());
    install(picture, ReplacedBy::Paste);
    return true;
  });
}

}  // namespace app
