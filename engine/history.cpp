#include "history.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <utility>

#include "gfx/codec.h"
#include "rtl/threads.h"

namespace engine {

namespace {

constexpr int kCap = ImageHistory::kCapacity;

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

// Encodings still running on their own threads: a history waits for them before it goes, so that none
// outlives the program's shared state.
constexpr size_t kMaxEncodingsRunning = 2;
rtl::WorkCount& encodingsRunning() {
  static rtl::WorkCount* const kCount = new rtl::WorkCount;
  return *kCount;
}

}  // namespace

struct SharedBytes::Block {
  std::vector<uint8_t> bytes;  // written once, before `ready`
  std::atomic<bool> ready{false};
  std::mutex mutex;
  std::condition_variable made;

  void finish(std::vector<uint8_t>&& encoded) {
    const std::lock_guard lock(mutex);
    bytes = std::move(encoded);
    ready.store(true, std::memory_order_release);
    made.notify_all();
  }
};

SharedBytes::SharedBytes(std::vector<uint8_t>&& bytes) {
  if (bytes.empty()) return;
  block_ = std::make_shared<Block>();
  block_->bytes = std::move(bytes);
  block_->ready.store(true, std::memory_order_relaxed);
}

SharedBytes SharedBytes::encodedLater(ImageRef picture) {
  SharedBytes later;
  if (!picture || picture->width() <= 0 || picture->height() <= 0) return later;
  // Pictures arriving faster than they are encoded would each be held until their turn: past a couple
  // in the making, the caller encodes its own.
  if (!encodingsRunning().addBelow(kMaxEncodingsRunning)) return SharedBytes(encodeSnapshotImage(*picture));
  later.block_ = std::make_shared<Block>();
  auto encode = [block = later.block_, picture = std::move(picture)]() mutable {
    std::vector<uint8_t> bytes = encodeSnapshotImage(*picture);
    picture.reset();
    block->finish(std::move(bytes));
    block.reset();
#ifdef __GLIBC__
    // The encoder's band buffers were just freed between pictures the history keeps; without handing
    // the pages back the process would stay resident at several times what the entries hold.
    malloc_trim(0);
#endif
    encodingsRunning().done();
  };
  if (!rtl::startThread(encode)) encode();
  return later;
}

const std::vector<uint8_t>& SharedBytes::get() const {
  static const std::vector<uint8_t> kNone;
  if (!block_) return kNone;
  if (!block_->ready.load(std::memory_order_acquire)) {
    std::unique_lock lock(block_->mutex);
    block_->made.wait(lock, [&] { return block_->ready.load(std::memory_order_relaxed); });
  }
  return block_->bytes;
}

// PNG keeps transparency; JPEG is far smaller for photos, so a handful of stray non-opaque pixels
// (under one in a thousand) does not force PNG. Empty bytes mean "cannot be stored".
std::vector<uint8_t> encodeSnapshotImage(const gfx::Image& img) noexcept {
  if (img.width() <= 0 || img.height() <= 0) return {};
  try {
    const uint64_t pixels = uint64_t(img.width()) * uint64_t(img.height());
    const size_t threshold = size_t(std::max<uint64_t>(1, pixels / 1000));
    // countTransparent stops at the threshold and answers opaque-flagged images without a scan.
    const bool transparent = img.countTransparent(threshold) >= threshold;
    return transparent ? gfx::codec::encode(img, gfx::codec::Format::Png, ImageHistory::kPngLevel)
                       : gfx::codec::encode(img, gfx::codec::Format::Jpeg, ImageHistory::kJpegQuality);
  } catch (const std::exception&) {
    return {};
  }
}

ImageHistory::~ImageHistory() { encodingsRunning().waitForNone(); }

int ImageHistory::oldestLocked() const { return (newest_ - count_ + kCap + 1) % kCap; }

int ImageHistory::sourceSlotAtOrBefore(int slot) const {
  if (count_ == 0 || slot < 0) return -1;
  const int oldest = oldestLocked();
  for (int i = slot;; i = prevSlot(i)) {
    if (entries_[size_t(i)].snapshotType == SnapshotKind::SourceChange) return i;
    if (i == oldest) return -1;
  }
}

uint64_t ImageHistory::inheritedSourceIdLocked() const {
  if (count_ == 0) return 0;
  // A save after undo truncates everything after the cursor, so the cursor's source is what counts.
  if (cursor_ == newest_) return lastSourceId_;
  const int s = sourceSlotAtOrBefore(cursor_);
  return s < 0 ? 0 : entries_[size_t(s)].sourceId;
}

uint64_t ImageHistory::sourceIdLocked(const ImageRef& source) const {
  if (!source) return 0;
  // The source an undo or redo handed out is the stored one it was decoded from, not a new picture:
  // a save on top of that state must not store it a second time.
  if (cachedSourceSlot_ >= 0 && source == cachedSource_) return entries_[size_t(cachedSourceSlot_)].sourceId;
  return source->uniqueId();
}

void ImageHistory::truncateRedoBranchLocked() {
  if (count_ == 0 || cursor_ == newest_) return;
  const int oldest = oldestLocked();
  for (int i = nextSlot(cursor_);; i = nextSlot(i)) {
    entries_[size_t(i)] = HistoryEntry{};
    if (cachedSourceSlot_ == i) {
      cachedSource_.reset();
      cachedSourceSlot_ = -1;
    }
    if (i == newest_) break;
  }
  count_ = (cursor_ - oldest + kCap) % kCap + 1;
  newest_ = cursor_;
  // The removed entries may have held the last stored source; the id rule must only match a
  // source that a live entry still holds.
  const int s = sourceSlotAtOrBefore(newest_);
  lastSourceId_ = s < 0 ? 0 : entries_[size_t(s)].sourceId;
}

void ImageHistory::dropOldestLocked() {
  const int oldest = oldestLocked();
  const int next = nextSlot(oldest);
  HistoryEntry& gone = entries_[size_t(oldest)];
  HistoryEntry& heir = entries_[size_t(next)];
  // The entries after the oldest may rely on its source; hand it on instead of losing the photo.
  if (gone.snapshotType == SnapshotKind::SourceChange && heir.snapshotType != SnapshotKind::SourceChange) {
    heir.sourceData = std::move(gone.sourceData);
    heir.sourceId = gone.sourceId;
    heir.snapshotType = SnapshotKind::SourceChange;
    if (cachedSourceSlot_ == oldest) cachedSourceSlot_ = next;
  } else if (cachedSourceSlot_ == oldest) {
    cachedSource_.reset();
    cachedSourceSlot_ = -1;
  }
  gone = HistoryEntry{};
  --count_;
}

void ImageHistory::save(const ImageRef& display, const ImageRef& source) {
  if (!display || display->width() <= 0 || display->height() <= 0) return;
  if (source && (source->width() <= 0 || source->height() <= 0)) return;
  save(display, source, encodeSnapshotImage(*display));
}

void ImageHistory::save(const ImageRef& display, const ImageRef& source, SharedBytes displayData) {
  if (!display || displayData.absent()) return;
  if (source && (source->width() <= 0 || source->height() <= 0)) return;

  uint64_t id = 0;
  const auto sourceNeeded = [&] {
    id = sourceIdLocked(source);
    return source && id != inheritedSourceIdLocked();
  };
  bool need = false;
  uint64_t seen = 0;
  {
    const std::lock_guard lock(mutex_);
    need = sourceNeeded();
    seen = generation_;
  }

  SharedBytes sourceData;
  bool encoded = false;
  bool storeSource = false;
  for (;;) {
    // Encoding takes long; it runs outside the lock, and the decision is checked again below.
    if (need && !encoded) {
      // A picture just opened is both: its one encoding serves as both.
      sourceData = source == display ? displayData : SharedBytes(encodeSnapshotImage(*source));
      encoded = true;
    }
    const std::lock_guard lock(mutex_);
    if (generation_ != seen) {
      need = sourceNeeded();
      seen = generation_;
      if (need && !encoded) continue;
    }
    // A source that cannot be encoded counts as unchanged.
    storeSource = need && !sourceData.empty();

    truncateRedoBranchLocked();
    if (count_ == kCap) dropOldestLocked();
    const int slot = newest_ < 0 ? 0 : nextSlot(newest_);
    HistoryEntry& s = entries_[size_t(slot)];
    s = HistoryEntry{};
    if (cachedSourceSlot_ == slot) {
      cachedSource_.reset();
      cachedSourceSlot_ = -1;
    }
    s.displayData = std::move(displayData);
    if (storeSource) {
      s.sourceData = std::move(sourceData);
      s.sourceId = id;
      s.snapshotType = SnapshotKind::SourceChange;
      lastSourceId_ = id;
    }
    s.timestamp = std::chrono::system_clock::now();
    newest_ = slot;
    cursor_ = slot;
    count_ = std::min(count_ + 1, kCap);
    ++generation_;
    break;
  }

  // Outside the lock: the gallery handler may call back into the history.
  if (onImageSaved) onImageSaved(display, source, storeSource);
}

bool ImageHistory::step(bool back, ImageRef& display, ImageRef& source) {
  display.reset();
  source.reset();
  const std::lock_guard lock(mutex_);
  if (count_ < 2) return false;
  const int from = cursor_;
  if (back) {
    if (cursor_ != oldestLocked()) cursor_ = prevSlot(cursor_);  // the oldest answers itself again
  } else {
    if (cursor_ != newest_) cursor_ = nextSlot(cursor_);
  }
  ++generation_;

  ImageRef shown = decodeImage(entries_[size_t(cursor_)].displayData);
  if (!shown) {
    // The document keeps showing the state it had, so the cursor stays on it: the next save must not
    // cut that state off as if it were a redo branch.
    cursor_ = from;
    return false;
  }

  const int slot = sourceSlotAtOrBefore(cursor_);
  if (slot >= 0 && slot == cachedSourceSlot_ && cachedSource_) {
    source = cachedSource_;
  } else {
    ImageRef decoded = slot >= 0 ? decodeImage(entries_[size_t(slot)].sourceData) : nullptr;
    // Without a stored (or readable) source the result itself is the best source there is.
    cachedSourceSlot_ = decoded ? slot : -1;
    cachedSource_ = decoded ? std::move(decoded) : rasterCopy(*shown);
    source = cachedSource_;
  }
  display = std::move(shown);
  return true;
}

bool ImageHistory::undo(ImageRef& display, ImageRef& source) { return step(true, display, source); }

bool ImageHistory::redo(ImageRef& display, ImageRef& source) { return step(false, display, source); }

void ImageHistory::clear() {
  const std::lock_guard lock(mutex_);
  for (auto& s : entries_) s = HistoryEntry{};
  newest_ = -1;
  cursor_ = -1;
  count_ = 0;
  lastSourceId_ = 0;
  cachedSource_.reset();
  cachedSourceSlot_ = -1;
  ++generation_;
}

ImageHistory::SavedBytes ImageHistory::newestBytes() const {
  const std::lock_guard lock(mutex_);
  if (count_ == 0) return {};
  const HistoryEntry& s = entries_[size_t(newest_)];
  return {s.displayData, s.snapshotType == SnapshotKind::SourceChange ? s.sourceData : SharedBytes{}};
}

uint64_t ImageHistory::memoryUsedBytes() const {
  const std::lock_guard lock(mutex_);
  uint64_t total = 0;
  for (int n = 0, i = oldestLocked(); n < count_; ++n, i = nextSlot(i))
    total += entries_[size_t(i)].displayData.size() + entries_[size_t(i)].sourceData.size();
  return total;
}

int ImageHistory::count() const {
  const std::lock_guard lock(mutex_);
  return count_;
}

int ImageHistory::cursorPosition() const {
  const std::lock_guard lock(mutex_);
  return count_ == 0 ? -1 : (cursor_ - oldestLocked() + kCap) % kCap;
}

std::optional<HistoryEntry> ImageHistory::snapshotAt(int position) const {
  const std::lock_guard lock(mutex_);
  if (position < 0 || position >= count_) return std::nullopt;
  return entries_[size_t((oldestLocked() + position) % kCap)];
}

}  // namespace engine
