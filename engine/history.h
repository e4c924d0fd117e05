// The undo history: the last 100 document states (result image, source image), stored encoded.
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "gfx/image.h"

namespace engine {

using gfx::ImageRef;

enum class SnapshotKind : uint8_t {
  EffectChange,  // only the result changed; the source comes from an older entry
  SourceChange,  // the entry carries its own source image
};

// Encoded picture bytes, shared and never changed once made: the gallery keeps the same bytes as the
// history instead of a second copy of every picture. The bytes may still be in the making on another
// thread (encodedLater): whoever reads them waits for that, and nobody else does.
class SharedBytes {
public:
  SharedBytes() = default;
  SharedBytes(std::vector<uint8_t>&& bytes);  // NOLINT: implicit, so a fresh encoding can be assigned
  // Encodes `picture` the history's way (encodeSnapshotImage) on a thread of its own, holding the
  // picture until then; a picture of a few megapixels takes a tenth of a second or more. With a couple
  // of encodings already in the making, it encodes at once instead.
  static SharedBytes encodedLater(ImageRef picture);

  const std::vector<uint8_t>& get() const;                        // waits for bytes still in the making
  operator const std::vector<uint8_t>&() const { return get(); }  // NOLINT
  size_t size() const { return get().size(); }
  bool empty() const { return get().empty(); }
  const uint8_t* data() const { return get().data(); }
  // Neither bytes nor bytes to come. Does not wait: bytes in the making that end up empty (the picture
  // could not be encoded) are not absent.
  bool absent() const { return !block_; }
  // Names the bytes without waiting for them; copies share it.
  const void* identity() const { return block_.get(); }

private:
  struct Block;
  std::shared_ptr<Block> block_;
};

// Encodes a picture the way the history stores it: JPEG, or PNG when enough pixels are not opaque.
// Empty when the picture cannot be encoded.
std::vector<uint8_t> encodeSnapshotImage(const gfx::Image& img) noexcept;

// One ring slot.
struct HistoryEntry {
  SharedBytes displayData;  // encoded result image (PNG or JPEG file bytes)
  SharedBytes sourceData;   // encoded source image, or empty
  SnapshotKind snapshotType = SnapshotKind::EffectChange;
  // Id of the image sourceData was encoded from (0 when none): lets the history tell whether
  // a live entry still holds a given source after entries were dropped or truncated.
  uint64_t sourceId = 0;
  std::chrono::system_clock::time_point timestamp{};
};

class ImageHistory {
public:
  static constexpr int kCapacity = 100;
  // zlib level for PNG snapshots, which sit on the path of every save. On a 12-MP translucent photo
  // level 1 takes about 2/3 of the time of level 2 for about 8 % more bytes (level 6: 3x the time).
  static constexpr int kPngLevel = 1;
  static constexpr int kJpegQuality = 92;

  ImageHistory() = default;
  // Waits for encodings still running on other threads (SharedBytes::encodedLater), its own or not.
  ~ImageHistory();
  ImageHistory(const ImageHistory&) = delete;
  ImageHistory& operator=(const ImageHistory&) = delete;

  // Pushes one snapshot and then raises onImageSaved (outside the lock, on the calling thread).
  // Nothing is stored, and no event raised, when the display image is missing, empty or cannot
  // be encoded. `source` may be null.
  void save(const ImageRef& display, const ImageRef& source);
  // The same with the display image's encoding already made or in the making (SharedBytes::encodedLater):
  // a large picture's encoding then costs the caller nothing. Absent bytes store nothing.
  void save(const ImageRef& display, const ImageRef& source, SharedBytes displayData);
  // Move the cursor one step back (forward) and decode that entry. Both outputs are reset first.
  // False with fewer than two entries or when the entry's result cannot be decoded.
  bool undo(ImageRef& display, ImageRef& source);
  bool redo(ImageRef& display, ImageRef& source);
  void clear();
  // Total encoded bytes of the live entries.
  uint64_t memoryUsedBytes() const;

  // Raised after every Save that stored something. isSourceChange: the entry stored the source.
  std::function<void(ImageRef display, ImageRef source, bool isSourceChange)> onImageSaved;

  // The encoded bytes of the newest entry: its result and, when it stored one, its source. Meant for the
  // onImageSaved handler, which runs right after the entry was stored.
  struct SavedBytes {
    SharedBytes display, source;
  };
  SavedBytes newestBytes() const;

  // Read-only views for diagnostics and tests. Positions count from the oldest live entry (0).
  int count() const;
  int cursorPosition() const;  // -1 when empty
  std::optional<HistoryEntry> snapshotAt(int position) const;

private:
  bool step(bool back, ImageRef& display, ImageRef& source);
  int oldestLocked() const;
  // Slot of the newest SourceChange entry at or before `slot`, or -1.
  int sourceSlotAtOrBefore(int slot) const;
  // Id under which `source` is stored, or would be (0 for none).
  uint64_t sourceIdLocked(const ImageRef& source) const;
  // Id of the source a new entry saved now would inherit without storing its own.
  uint64_t inheritedSourceIdLocked() const;
  void truncateRedoBranchLocked();
  void dropOldestLocked();

  mutable std::mutex mutex_;
  std::array<HistoryEntry, kCapacity> entries_{};
  int newest_ = -1;  // slot of the newest entry
  int cursor_ = -1;  // slot of the entry the document shows
  int count_ = 0;
  uint64_t lastSourceId_ = 0;  // sourceId of the newest live SourceChange entry; 0 when none
  ImageRef cachedSource_;      // last source handed out by Undo/Redo
  int cachedSourceSlot_ = -1;  // slot it was decoded from; -1 when not tied to a slot
  // Bumped by every change of the ring or cursor: Save decides outside the lock whether to
  // encode the source and must notice when that decision went stale meanwhile.
  uint64_t generation_ = 0;
};

}  // namespace engine
