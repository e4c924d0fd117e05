// What an effect routine is handed: its pictures, slider values and the run it belongs to.
// Everything a run needs from its session is captured when it starts, so a routine never reads
// the session's pictures or options while the user may change them.
#pragma once
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/run_reporter.h"
#include "gfx/image.h"
#include "gfx/surface.h"
#include "rtl/main_thread.h"
#include "rtl/message.h"
#include "rtl/parallel.h"

namespace engine {

class AssetRepository;
class Session;
struct RunFlags;

// The program's asset repository, which runs use unless they are given another.
AssetRepository* programAssets();

// The silent abort: leaves a routine when its run is cancelled; the engine treats it as a cancel.
struct RunCancelled : std::exception {
  const char* what() const noexcept override { return "Operation aborted"; }
};

// Leaves a routine that can make nothing of its input (a picture too small for it): the run ends
// without a result, so the document and its history stay as they were.
struct NothingToDo : std::exception {
  const char* what() const noexcept override { return "Nothing to do"; }
};

// Leaves a routine that cannot do what was asked with what it was given (a colour table that does not
// read): the run ends without a result, the document as it was, and the user is told why.
struct RunRefused : std::runtime_error {
  explicit RunRefused(rtl::Message why) : std::runtime_error(why.text()), reason(std::move(why)) {}
  rtl::Message reason;
};

// Options and pictures a run takes from its session when it starts.
struct EffectInputs {
  bool eraseBackground = true;  // start from a cleared canvas instead of the current result
  bool drawContour = false;     // outlines of the space-filling shapes
  gfx::Color contourColor = 0xFF000000;
  gfx::ImageRef canvas;                 // picture a non-erasing run paints over (may be empty)
  gfx::ImageRef brushSheet;             // brush sheet of the brush-stamp painters
  bool brushSheetMemoryShort = false;   // the built-in sheet could not be decoded for memory
  int wholeWidth = 0, wholeHeight = 0;  // the source picture a preview's crop is cut from (0: unknown)
  int brushCount = 40;                  // cells of the sheet that the impasto painter uses
  // The colour look-up table of the colour-table effect as chosen when the run started.
  std::string lutName;
  std::vector<uint8_t> lutData;  // .cube text of a built-in table
  std::string lutFilePath;       // or the file to read it from
};

struct EffectContext {
  rtl::JobContext job;     // preview or final, generation, cancel; passed into parallel loops
  uint64_t busyToken = 0;  // the final run's claim of the busy state (0: none)
  bool fromJob = false;    // started by EffectEngine::start (reports reach the progress display)
  EffectInputs inputs;
  AssetRepository* assets = programAssets();  // brush atlases and textures the routine reads
  // The session the run reports to. `session` is only touched in main-thread calls bound to `owner`,
  // which are dropped once the session is gone; `flags` keeps the tested flags alive as long as the run.
  Session* session = nullptr;
  std::optional<rtl::CallOwnerRef> owner;
  std::shared_ptr<RunFlags> flags;
};

struct EffectRun {
  gfx::ImageRef source;          // the picture, or the previewed crop
  gfx::Surface* dest = nullptr;  // raster surface of source's size
  std::array<int, 5> sliders{};  // in the order of the descriptor's sliders
  bool preview = false;
  const EffectContext* ctx = nullptr;
  RunReporter report;  // bound to ctx by the engine

  // The value of one slider, by the name the effect gives it next to its descriptor.
  template <class Slider>
  int slider(Slider name) const {
    static_assert(std::is_enum_v<Slider>, "sliders are read by their effect's names");
    return sliders[size_t(name)];
  }
};

using EffectRoutine = void (*)(const EffectRun&);

}  // namespace engine
