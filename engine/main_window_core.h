// The main window's working state that the engine reads and writes, and the few view hooks the
// window overrides. The Qt window derives from it; tests use a fake. No Qt here.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/effect_descriptor.h"
#include "engine/history.h"
#include "gfx/image.h"
#include "gfx/types.h"
#include "rtl/main_thread.h"

namespace engine {

// The flags runs test while they work. They live apart from the window, so a worker that outlives
// a closing window still reads valid memory.
struct RunFlags {
  std::atomic<bool> Cancel{false};
  std::atomic<uint64_t> FPreviewGeneration{0};
  std::atomic<int> ProgressPercent{0};
};

class MainWindowCore {
  std::shared_ptr<RunFlags> flags_ = std::make_shared<RunFlags>();  // first: the references below use it

public:
  MainWindowCore();
  virtual ~MainWindowCore();

  // --- The document (main thread only) ---
  gfx::ImageRef VOrImage;        // current result picture, the canvas of non-erasing effects
  gfx::ImageRef VOrSourceImage;  // source picture, the effects' input
  TImageHistory FHistory;

  // --- Run control ---
  std::atomic<bool>& Cancel = flags_->Cancel;                       // the user's cancel of a final run or script
  std::atomic<uint64_t>& FPreviewGeneration = flags_->FPreviewGeneration;  // a preview of another generation is stale
  std::atomic<int>& ProgressPercent = flags_->ProgressPercent;
  const std::shared_ptr<RunFlags>& runFlags() const { return flags_; }
  bool FCloseRequested = false;
  bool FScriptRunning = false;

  // Busy state: the number of the final run in progress, -1 when idle. Only the run that claimed it
  // may release it, through the token it got from the claim.
  int currentEffectNumber() const { return FCurrentEffectNumber.load(); }
  bool IsEffectRunning() const { return FCurrentEffectNumber.load() != -1; }
  uint64_t claimBusy(int effectNumber);  // 0 when another run holds it
  bool releaseBusy(uint64_t token);      // no effect (false) unless token is the holder's

  // --- Options the effects read (main thread writes them) ---
  bool FEraseBdChecked = true;
  bool FDrawContourChecked = false;
  gfx::Color FContourColor = 0xFF000000;

  // --- Preview box ---
  int PreviewStartX = 0, PreviewStartY = 0;  // top-left of the previewed crop, source pixels
  float FPreviewZoomFactor = 1;
  int previewBoxWidth = 300, previewBoxHeight = 300;  // the preview box's size in view pixels

  // --- Paper texture option ---
  bool paperTextureOn = false;
  gfx::ImageRef StoredTextureBitmap;
  float StoredTextureStrength = 50;
  float StoredTextureScale = 1;

  // --- Brush sheets chosen by the effect panel ---
  bool CustomBrushesOn302 = false, CustomBrushesOn303 = false, CustomBrushesOn304 = false;
  gfx::ImageRef CustomBrushBitmap302, CustomBrushBitmap303, CustomBrushBitmap304;
  int CustomBrushCount304 = 0;
  int GlobalBrushCount = 40;
  // Where the panel keeps the user's own sheet for a kind of brush sheet: whether it is in use, the
  // sheet, and its cell count where the painter counts cells. All null for kinds without one.
  struct CustomBrushSlot {
    bool* on = nullptr;
    gfx::ImageRef* sheet = nullptr;
    int* count = nullptr;
  };
  CustomBrushSlot customBrushSlot(BrushSheet kind);

  // --- The colour look-up table chosen for effect 404 ---
  std::string FLUTName;             // a built-in table's name, or the file's name without folder and extension
  std::vector<uint8_t> FLUTData;    // the .cube text of a built-in table (empty when a file is chosen)
  std::string FLUTFilePath;         // non-empty: the table comes from this file

  bool destroying = false;       // set when the window has started to close for good
  bool manualBrushOpen = false;  // the manual-brush panel is open
  bool manualBrushApplying = false;  // a manual-brush stroke is being applied; the history must hold still

  // Hides or advances the progress display; callable from any thread. A value outside 0..100 hides
  // it and, when `token` is the busy holder's, ends the busy state.
  void UpdateProgressBar(int value, uint64_t token = 0);

  // --- View hooks, called on the main thread ---
  virtual void ShowProgress(int /*percent*/) {}
  virtual void HideProgress() {}
  virtual void RedrawWorkspace() {}
  // Fits the whole result picture into the view and centres it (after its size changed).
  virtual void CalculateBestFitAndCenter() {}
  virtual void ShowMessage(const std::string& /*text*/) {}
  // A picture for the preview box with its percentage label (1..100 shown, others hidden).
  virtual void ShowPreviewPicture(const gfx::ImageRef& /*snapshot*/, int /*percent*/) {}
  // A finished preview, to be drawn stretched over a viewW x viewH box on white.
  virtual void InstallPreview(const gfx::ImageRef& /*result*/, int /*viewW*/, int /*viewH*/) {}
  virtual std::string GetEffectName(int effectNumber);
  virtual void CloseWindow() {}

  // Calls bound to this window are dropped once it is gone.
  const rtl::CallOwner& callOwner() const { return owner_; }

private:
  std::atomic<int> FCurrentEffectNumber{-1};
  std::atomic<uint64_t> busyToken_{0};
  std::mutex busyMutex_;
  rtl::CallOwner owner_;
};

// The one main window, or nullptr before it exists and after it is gone.
extern std::atomic<MainWindowCore*> Form1;

}  // namespace engine
