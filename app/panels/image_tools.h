// The image tools that change the whole document: resizing both pictures through the resize panel,
// quarter turns, and automatic enhancement of the result on a worker thread. Each change is one
// history step; each refuses while a run writes the document.
#pragma once
#include <functional>
#include <memory>

#include "app/document/document_host.h"
#include "engine/auto_enhance.h"
#include "rtl/main_thread.h"

namespace engine {
struct TaskEnd;
}

namespace app {

// The name the busy message gives an enhancement at work.
inline constexpr const char* kAutoEnhanceName = "Auto-enhance";

class PanelHost;

class ImageTools {
public:
  ImageTools(DocumentHost& host, PanelHost& panels);

  // "Resize": the panel over the window, starting at the source picture's size.
  void showResizePanel();
  // The panel's OK: both pictures resampled to width x height, or nothing for a size of 0 or less or
  // one that cannot be made. Closes the panel in every case.
  void resizeDocument(int width, int height);
  // "Rotate left" / "Rotate right": both pictures turned by a quarter.
  void rotate(bool clockwise);
  // "Auto-enhance": the source picture enhanced into the result on a worker thread.
  void autoEnhance();
  bool enhancing() const;

  // The window shows an enhancement at work (wait cursor, the tool's row disabled) and its end.
  std::function<void(bool running)> onEnhancing;
  // What the worker runs to enhance a picture; replaceable so that a failing one can be tried.
  std::function<gfx::ImageRef(const gfx::ImageRef&)> enhancer = engine::autoEnhanceImage;

private:
  bool mayChange();
  // Main thread: an enhancement's task is over; installs its picture when it was done.
  void enhancementEnded(const engine::TaskEnd& end, const gfx::ImageRef& enhanced);

  DocumentHost& host_;
  PanelHost& panels_;
  rtl::CallOwner calls_;
};

}  // namespace app
