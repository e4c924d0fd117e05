// The colour-table panel: the built-in tables in a list, a .cube file from disk, and a preview of the
// chosen table applied to a thumbnail of the source picture. "Select" hands the choice to the window.
#pragma once
#include <QPointer>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/panels/common/tool_panel.h"
#include "gfx/image.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace app {

class LutPreviewView;

class LutPanel : public ToolPanel {
  Q_OBJECT
public:
  static constexpr int kWidth = 640, kHeight = 508;
  static constexpr int kThumbnailSide = 360;  // longer side of the picture the preview grades
  static constexpr int kPreviewDelayMs = 300;

  using Bytes = std::vector<uint8_t>;
  // What a preview render does; runs on a pool thread, so it may use nothing but its arguments.
  using Renderer = std::function<gfx::ImageRef(const gfx::ImageRef& thumbnail, std::span<const uint8_t> bytes)>;

  // Reads the built-in tables' archive: memory that cannot be had for it throws std::bad_alloc.
  LutPanel(PanelHost& host, const gfx::ImageRef& source);

  // Starts on the window's current choice: a remembered file is read when its bytes are not given, the
  // built-in table of that exact name is highlighted, and without bytes the highlighted (or first)
  // built-in table becomes the choice. Schedules the first preview. A built-in table that memory could
  // not read throws std::bad_alloc: it is no missing table, so nothing else is chosen in its place.
  void initialize(const std::string& name, const Bytes& bytes, const std::string& filePath);

  // "Select": tells onApplied, then closes.
  void apply() override;
  std::function<void(const std::string& name, const Bytes& data, const std::string& filePath)> onApplied;

  // "Load from disk...".
  void loadFromDisk();
  // Answers the open dialog instead of the user (a window test's); empty means cancelled.
  std::function<QString()> chooseFile;
  // Tells the user what went wrong while the panel is open (a table clicked that memory could not read).
  std::function<void(const QString&)> showMessage;

  // The choice as it stands.
  const std::string& selectedName() const { return name_; }
  const Bytes& selectedData() const;
  const std::string& selectedFilePath() const { return filePath_; }
  // The last preview (null: the placeholder shows), the thumbnail it grades, and the picture the preview
  // box shows now (the thumbnail while the right button is held on it).
  const gfx::ImageRef& previewImage() const { return preview_; }
  const gfx::ImageRef& thumbnail() const { return thumbnail_; }
  gfx::ImageRef shownImage() const;
  // Renders started so far; a change waiting for the pause has not started one yet.
  uint64_t rendersStarted() const { return generation_; }
  // True while a change waits for its pause or the newest render has not come back.
  bool previewPending() const { return timer_.isActive() || delivered_ != generation_; }

  QListWidget* list() const { return list_; }
  QWidget* previewBox() const;
  // Why the chosen file is no usable table (the reader's message), shown in the preview box; empty when
  // it is one. Select stays disabled meanwhile.
  QString problem() const { return problem_; }

protected:
  // The open dialog; empty when the user cancels. Tests replace it.
  virtual QString askFileName();
  // Tests replace the render to hold it back; every render started afterwards uses the new one.
  Renderer renderer_;

private:
  void fillList();
  void selectBuiltIn(int row);
  // A click on a table: the choice, or the previous one kept (and marked again) when memory was short.
  void tableClicked(int row);
  // `unreadable`: why the file was not read, added to the problem shown (empty when it was read).
  void setChoice(std::string name, std::shared_ptr<const Bytes> bytes, std::string filePath,
                 const std::string& unreadable = {});
  void highlight(const std::string& name);
  void markChoice();
  void schedulePreview();
  void startPreview();
  void previewDone(uint64_t generation, gfx::ImageRef image, bool rendered);

  gfx::ImageRef thumbnail_;
  Bytes archive_;  // the built-in tables' archive, read once
  std::string name_;
  std::shared_ptr<const Bytes> data_;  // replaced, never changed in place: renders share it
  std::string filePath_;
  gfx::ImageRef preview_;
  QTimer timer_;
  uint64_t generation_ = 0;  // renders started
  uint64_t delivered_ = 0;   // the newest render that came back

  QListWidget* list_ = nullptr;
  QPushButton* loadButton_ = nullptr;
  LutPreviewView* view_ = nullptr;
  QLabel* currentLabel_ = nullptr;
  QString problem_;
  QPushButton* cancelButton_ = nullptr;
  QPushButton* selectButton_ = nullptr;
};

}  // namespace app
