// The gallery: every picture the document went through, and any the user added, newest first.
// Unlike the history it is never trimmed and Undo/Redo leave it alone. Entries keep their pictures
// compressed (the history's own bytes where they come from a save) plus one small thumbnail render,
// so a long session holds a few megabytes per photo, not a decoded 48 MB each.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/history.h"
#include "gfx/image.h"
#include "gfx/types.h"

namespace app {

// Sampled comparison of two pictures: up to `sampleCount` pixels picked by a xorshift generator seeded
// from both pictures' ids and their size. Missing/equal-object/size rules come first (see the .cpp).
bool imagesDiffer(const gfx::ImageRef& a, const gfx::ImageRef& b, int sampleCount);

// `img` centred, unscaled, on an opaque white picture of the target size (a larger picture is cut to
// its centre). The same object when it already has that size; null when the target cannot be made.
gfx::ImageRef fitImageToSize(const gfx::ImageRef& img, int targetW, int targetH);

// Where a w x h picture is drawn in a box: scaled by min(boxW / w, boxH / h), centred.
gfx::Rect fitIntoBox(int w, int h, gfx::Rect box);

struct GalleryEntry {
  engine::SharedBytes encoded;  // the whole picture, compressed
  int width = 0, height = 0;
  bool isSource = false;    // drawn with the blue dot
  std::string storedName;   // file name without folder, "Source image" or "Pictaverne image"
  gfx::ImageRef thumbnail;  // the picture fitted into the thumbnail box, rendered once
};

class Gallery {
public:
  static constexpr int kThumbnailSize = 102;
  static constexpr const char* kSourceName = "Source image";
  static constexpr const char* kResultName = "Pictaverne image";

  // The history's saved-event: adds the new source and, when it differs from the result, the result;
  // or just the result for an effect change. `bytes` are the history's encodings of the same pictures
  // (encoded afresh where missing). `sourceFileName` names a source thumbnail. Returns how many were added.
  int historyImageSaved(const gfx::ImageRef& display, const gfx::ImageRef& source, bool isSourceChange,
                        const engine::ImageHistory::SavedBytes& bytes, const std::string& sourceFileName);

  // Puts one picture at the front. `encoded` may be empty (then the picture is encoded here).
  // False when there is no picture or it cannot be stored.
  bool addThumbnail(const gfx::ImageRef& image, engine::SharedBytes encoded, bool isUnmodified,
                    const std::string& fileName);

  int count() const { return int(items_.size()); }
  bool valid(int index) const { return index >= 0 && index < count(); }
  const GalleryEntry& at(int index) const { return items_[size_t(index)]; }

  // The whole picture of an entry, decoded; null for a bad index or unreadable bytes. The last picture
  // asked for is kept, so the magnifier decodes a hovered entry once, not on every mouse move.
  gfx::ImageRef picture(int index) const;
  void forgetDecoded() const;

  // The hover text of an entry: name, size, and the two usage lines, CR LF between lines. Names other
  // than file names are translated.
  std::string hint(int index) const;

  void clear();
  // Bytes held: encodings (each counted once even when shared with the history) plus thumbnails.
  uint64_t memoryBytes() const;

private:
  std::vector<GalleryEntry> items_;     // index 0 is the newest
  mutable intptr_t decodedIndex_ = -1;  // bytes of the decoded entry, -1 for none
  mutable gfx::ImageRef decoded_;
};

}  // namespace app
