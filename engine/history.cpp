#include "history.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "gfx/codec.h"

namespace engine {

namespace {

constexpr int kCap = TImageHistory::kCapacity;

int prevSlot(int i) { return (i + kCap - 1) % kCap; }
int nextSlot(int i) { return (i + 1) % kCap; }

ImageRef decodeImage(const SharedBytes& bytes) noexcept {
  if (bytes.empty()) return nullptr;
  try {
    return gfx::codec::decode(bytes.get(), "history snapshot").image;
  } catch (const std::exception&) {
    return nullptr;
  }
}

// A separate image object with the same pixels, so that it never shares an id with the result.
ImageRef rasterCopy(const gfx::Image& img) {
  auto buf = img.buffer().clone();
  return buf ? gfx::Image::adopt(std::move(*buf), img.isOpaque()) : nullptr;
}

}  // namespace

// PNG keeps transparency; JPEG is far smaller for photos, so a handful of stray non-opaque pixels
// (under one in a thousand) does not force PNG. Empty bytes mean "cannot be stored".
std::vector<uint8_t> encodeSnapshotImage(const gfx::Image& img) noexcept {
  if (img.width() <= 0 || img.height() <= 0) return {};
  try {
    const uint64_t pixels = uint64_t(img.width()) * uint64_t(img.height());
    const size_t threshold = size_t(std::max<uint64_t>(1, pixels / 1000));
    // countTransparent stops at the threshold and answers opaque-flagged images without a scan.
    const bool transparent = img.countTransparent(threshold) >= threshold;
    return transparent ? gfx::codec::encode(img, gfx::codec::Format::Png, TImageHistory::kPngLevel)
                       : gfx::codec::encode(img, gfx::codec::Format::Jpeg, TImageHistory::kJpegQuality);
  } catch (const std::exception&) {
    return {};
  }
}

int TImageHistory::oldestLocked() const { return (FSaveIndex - FCount + kCap + 1) % kCap; }

int TImageHistory::sourceSlotAtOrBefore(int slot) const {
  if (FCount == 0 || slot < 0) return -1;
  const int oldest = oldestLocked();
  for (int i = slot;; i = prevSlot(i)) {
    if (FBuffer[size_t(i)].SnapshotType == TSnapshotType::stSourceChange) return i;
    if (i == oldest) return -1;
  }
}

uint64_t TImageHistory::inheritedSourceIdLocked() const {
  if (FCount == 0) return 0;
  // A save after undo truncates everything after the cursor, so the cursor's source is what counts.
  if (FCursor == FSaveIndex) return FLastSourceHash;
  const int s = sourceSlotAtOrBefore(FCursor);
  return s < 0 ? 0 : FBuffer[size_t(s)].SourceId;
}

void TImageHistory::truncateRedoBranchLocked() {
  if (FCount == 0 || FCursor == FSaveIndex) return;
  const int oldest = oldestLocked();
  for (int i = nextSlot(FCursor);; i = nextSlot(i)) {
    FBuffer[size_t(i)] = TSnapshot{};
    if (FCachedSourceIndex == i) {
      FCachedSourceImg.reset();
      FCachedSourceIndex = -1;
    }
    if (i == FSaveIndex) break;
  }
  FCount = (FCursor - oldest + kCap) % kCap + 1;
  FSaveIndex = FCursor;
  // The removed entries may have held the last stored source; the id rule must only match a
  // source that a live entry still holds.
  const int s = sourceSlotAtOrBefore(FSaveIndex);
  FLastSourceHash = s < 0 ? 0 : FBuffer[size_t(s)].SourceId;
}

void TImageHistory::dropOldestLocked() {
  const int oldest = oldestLocked();
  const int next = nextSlot(oldest);
  TSnapshot& gone = FBuffer[size_t(oldest)];
  TSnapshot& heir = FBuffer[size_t(next)];
  // The entries after the oldest may rely on its source; hand it on instead of losing the photo.
  if (gone.SnapshotType == TSnapshotType::stSourceChange && heir.SnapshotType != TSnapshotType::stSourceChange) {
    heir.SourceData = std::move(gone.SourceData);
    heir.SourceId = gone.SourceId;
    heir.SnapshotType = TSnapshotType::stSourceChange;
    if (FCachedSourceIndex == oldest) FCachedSourceIndex = next;
  } else if (FCachedSourceIndex == oldest) {
    FCachedSourceImg.reset();
    FCachedSourceIndex = -1;
  }
  gone = TSnapshot{};
  --FCount;
}

void TImageHistory::Save(const ImageRef& display, const ImageRef& source) {
  if (!display || display->width() <= 0 || display->height() <= 0) return;
  if (source && (source->width() <= 0 || source->height() <= 0)) return;

  SharedBytes displayData = encodeSnapshotImage(*display);
  if (displayData.empty()) return;

  const uint64_t id = source ? source->uniqueId() : 0;
  const auto sourceNeeded = [&] { return source && id != inheritedSourceIdLocked(); };
  bool need = false;
  uint64_t seen = 0;
  {
    const std::lock_guard lock(FCritical);
    need = sourceNeeded();
    seen = FGeneration;
  }

  SharedBytes sourceData;
  bool encoded = false;
  bool storeSource = false;
  for (;;) {
    // Encoding takes long; it runs outside the lock, and the decision is checked again below.
    if (need && !encoded) {
      sourceData = encodeSnapshotImage(*source);
      encoded = true;
    }
    const std::lock_guard lock(FCritical);
    if (FGeneration != seen) {
      need = sourceNeeded();
      seen = FGeneration;
      if (need && !encoded) continue;
    }
    // A source that cannot be encoded counts as unchanged.
    storeSource = need && !sourceData.empty();

    truncateRedoBranchLocked();
    if (FCount == kCap) dropOldestLocked();
    const int slot = FSaveIndex < 0 ? 0 : nextSlot(FSaveIndex);
    TSnapshot& s = FBuffer[size_t(slot)];
    s = TSnapshot{};
    if (FCachedSourceIndex == slot) {
      FCachedSourceImg.reset();
      FCachedSourceIndex = -1;
    }
    s.DisplayData = std::move(displayData);
    if (storeSource) {
      s.SourceData = std::move(sourceData);
      s.SourceId = id;
      s.SnapshotType = TSnapshotType::stSourceChange;
      FLastSourceHash = id;
    }
    s.Timestamp = std::chrono::system_clock::now();
    FSaveIndex = slot;
    FCursor = slot;
    FCount = std::min(FCount + 1, kCap);
    ++FGeneration;
    break;
  }

  // Outside the lock: the gallery handler may call back into the history.
  if (OnImageSaved) OnImageSaved(display, source, storeSource);
}

bool TImageHistory::step(bool back, ImageRef& display, ImageRef& source) {
  display.reset();
  source.reset();
  const std::lock_guard lock(FCritical);
  if (FCount < 2) return false;
  if (back) {
    if (FCursor != oldestLocked()) FCursor = prevSlot(FCursor);  // the oldest answers itself again
  } else {
    if (FCursor != FSaveIndex) FCursor = nextSlot(FCursor);
  }
  ++FGeneration;

  ImageRef shown = decodeImage(FBuffer[size_t(FCursor)].DisplayData);
  if (!shown) return false;

  const int slot = sourceSlotAtOrBefore(FCursor);
  if (slot >= 0 && slot == FCachedSourceIndex && FCachedSourceImg) {
    source = FCachedSourceImg;
  } else {
    ImageRef decoded = slot >= 0 ? decodeImage(FBuffer[size_t(slot)].SourceData) : nullptr;
    // Without a stored (or readable) source the result itself is the best source there is.
    FCachedSourceIndex = decoded ? slot : -1;
    FCachedSourceImg = decoded ? std::move(decoded) : rasterCopy(*shown);
    source = FCachedSourceImg;
  }
  display = std::move(shown);
  return true;
}

bool TImageHistory::Undo(ImageRef& display, ImageRef& source) { return step(true, display, source); }

bool TImageHistory::Redo(ImageRef& display, ImageRef& source) { return step(false, display, source); }

void TImageHistory::Clear() {
  const std::lock_guard lock(FCritical);
  for (auto& s : FBuffer) s = TSnapshot{};
  FSaveIndex = -1;
  FCursor = -1;
  FCount = 0;
  FLastSourceHash = 0;
  FCachedSourceImg.reset();
  FCachedSourceIndex = -1;
  ++FGeneration;
}

TImageHistory::SavedBytes TImageHistory::newestBytes() const {
  const std::lock_guard lock(FCritical);
  if (FCount == 0) return {};
  const TSnapshot& s = FBuffer[size_t(FSaveIndex)];
  return {s.DisplayData, s.SnapshotType == TSnapshotType::stSourceChange ? s.SourceData : SharedBytes{}};
}

uint64_t TImageHistory::MemoryUsedBytes() const {
  const std::lock_guard lock(FCritical);
  uint64_t total = 0;
  for (int n = 0, i = oldestLocked(); n < FCount; ++n, i = nextSlot(i))
    total += FBuffer[size_t(i)].DisplayData.size() + FBuffer[size_t(i)].SourceData.size();
  return total;
}

int TImageHistory::count() const {
  const std::lock_guard lock(FCritical);
  return FCount;
}

int TImageHistory::cursorPosition() const {
  const std::lock_guard lock(FCritical);
  return FCount == 0 ? -1 : (FCursor - oldestLocked() + kCap) % kCap;
}

std::optional<TSnapshot> TImageHistory::snapshotAt(int position) const {
  const std::lock_guard lock(FCritical);
  if (position < 0 || position >= FCount) return std::nullopt;
  return FBuffer[size_t((oldestLocked() + position) % kCap)];
}

}  // namespace engine
