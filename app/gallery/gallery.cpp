/*
 * Keeps a newest-first list of pictures as compressed bytes plus a small render, and holds the
 * geometry and comparison helpers the list needs. A saved picture goes through historyImageSaved
 * to addThumbnail, which encodes it if necessary, renders the thumbnail and inserts the entry at
 * the front. picture() goes the other way and decodes an entry on demand, keeping one decoded
 * picture that is recognised by the identity of its bytes. That key holds only while the entry
 * exists, so emptying the list must also drop the decoded picture.
 */
#include "app/gallery/gallery.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <unordered_set>

#include "app/language/translation.h"
#include "gfx/canvas.h"
#include "gfx/codec.h"
#include "gfx/resample.h"
#include "gfx/surface.h"

namespace app {

namespace {

uint32_t xorshift(uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

std::string fileNameOnly(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The picture fitted into the thumbnail box. A photo is first halved with 2x2 averages until it is
// within twice the box, so the final cubic step does not alias; the render is made once per entry.
gfx::ImageRef renderThumbnail(const gfx::ImageRef& img) {
  const float box = float(Gallery::kThumbnailSize);
  const gfx::Rect r = fitIntoBox(img->width(), img->height(), gfx::Rect::xywh(0, 0, box, box));
  // A very flat picture would round to nothing: 5000 x 10 scales to a height of about 0.2, which
  // is raised to 1.
  const int w = std::max(1, int(std::lround(r.width())));
  const int h = std::max(1, int(std::lround(r.height())));
  gfx::ImageRef step = img;
  // Halving needs both sides to be at least four times the target, so it never goes below twice
  // the target. 3264 x 1632 aims at 102 x 51 and is halved four times, down to 204 x 102.
  while (step && step->width() >= 4 * w && step->height() >= 4 * h)
    step = gfx::resize(*step, step->width() / 2, step->height() / 2, gfx::Sampling::linear());
  return step ? gfx::resize(*step, w, h, gfx::Sampling::mitchell()) : nullptr;
}

}  // namespace

// A true answer is certain once a pixel differs, while false after sampling means only that no
// difference was found.
bool imagesDiffer(const gfx::ImageRef& a, const gfx::ImageRef& b, int sampleCount) {
  if (!a && !b) return false;
  if (!a || !b) return true;
  if (a->uniqueId() == b->uniqueId()) return false;
  const int w = a->width(), h = a->height();
  if (w != b->width() || h != b->height()) return true;
  if (w <= 0 || h <= 0) return false;

  // Wrapping 32-bit arithmetic, as the seed was defined.
  uint32_t s = uint32_t(a->uniqueId()) ^ uint32_t(b->uniqueId()) ^ (uint32_t(w) * 73856093u) ^
               (uint32_t(h) * 19349663u);
  // At least one pixel is drawn, and no more draws are made than the picture has pixels. Draws can
  // repeat a pixel, so even a tiny picture isn't necessarily covered in full.
  const int64_t count = std::min<int64_t>(std::max(1, sampleCount), int64_t(w) * h);
  // Both pictures are premultiplied BGRA in memory: compare whole 32-bit pixels.
  for (int64_t n = 0; n < count; ++n) {
    const uint32_t x = xorshift(s) % uint32_t(w);
    const uint32_t y = xorshift(s) % uint32_t(h);
    if (a->row(int(y))[x] != b->row(int(y))[x]) return true;
  }
  return false;
}

gfx::ImageRef fitImageToSize(const gfx::ImageRef& img, int targetW, int targetH) {
  if (!img) return nullptr;
  if (img->width() == targetW && img->height() == targetH) return img;
  auto surface = gfx::Surface::make(targetW, targetH);
  if (!surface) return nullptr;
  gfx::Canvas canvas(*surface);
  canvas.clear(0xFFFFFFFF);
  // Half-pixel offsets stay: an odd difference puts the picture between pixels, as the centring says.
  canvas.drawImage(img, float(targetW - img->width()) / 2, float(targetH - img->height()) / 2,
                   gfx::Sampling::mitchell());
  return surface->snapshot();
}

// A 200 x 100 picture in a 102 x 102 box is scaled by 0.51 to 102 x 51 and starts 25.5 below the
// top. An empty picture gives an empty rectangle.
gfx::Rect fitIntoBox(int w, int h, gfx::Rect box) {
  if (w <= 0 || h <= 0) return {};
  const float s = std::min(box.width() / float(w), box.height() / float(h));
  const float dw = float(w) * s, dh = float(h) * s;
  return gfx::Rect::xywh(box.l + (box.width() - dw) / 2, box.t + (box.height() - dh) / 2, dw, dh);
}

int Gallery::historyImageSaved(const gfx::ImageRef& display, const gfx::ImageRef& source, bool isSourceChange,
                               const engine::ImageHistory::SavedBytes& bytes, const std::string& sourceFileName) {
  int added = 0;
  if (isSourceChange) {
    // The source goes in before the result, so the result ends up in front of it. A missing source
    // counts as different from the result, which is then still added.
    if (source && addThumbnail(source, bytes.source, true, sourceFileName)) ++added;
    if (!display || !imagesDiffer(source, display, 1000)) return added;
  } else if (!display) {
    return added;
  }
  if (addThumbnail(display, bytes.display, false, {})) ++added;
  return added;
}

bool Gallery::addThumbnail(const gfx::ImageRef& image, engine::SharedBytes encoded, bool isUnmodified,
                           const std::string& fileName) {
  if (!image || image->width() <= 0 || image->height() <= 0) return false;
  // Everything that can fail comes before the insertion, so a false return leaves the list as it
  // was.
  if (encoded.absent()) encoded = engine::encodeSnapshotImage(*image);
  if (encoded.absent()) return false;
  GalleryEntry e;
  e.thumbnail = renderThumbnail(image);
  if (!e.thumbnail) return false;
  e.encoded = std::move(encoded);
  e.width = image->width();
  e.height = image->height();
  e.isSource = isUnmodified;
  // The built-in names are stored untranslated, because hint() recognises them by comparison and
  // translates them when asked.
  e.storedName = !fileName.empty() ? fileNameOnly(fileName) : isUnmodified ? kSourceName : kResultName;
  // Inserting at the front raises the index of every older entry by one.
  items_.insert(items_.begin(), std::move(e));
  return true;
}

gfx::ImageRef Gallery::picture(int index) const {
  if (!valid(index)) return nullptr;
  const GalleryEntry& e = at(index);
  // Entries only move towards the back as others arrive, so the bytes, not the index, name the picture.
  const auto key = reinterpret_cast<intptr_t>(e.encoded.identity());
  if (decoded_ && decodedIndex_ == key) return decoded_;
  try {
    decoded_ = gfx::codec::decode(e.encoded.get(), e.storedName).image;  // null when unreadable
  } catch (const std::exception&) {
    decoded_ = nullptr;
  }
  // A failed decode leaves no key behind, so the next request for that entry tries again.
  decodedIndex_ = decoded_ ? key : -1;
  return decoded_;
}

void Gallery::forgetDecoded() const {
  decoded_ = nullptr;
  decodedIndex_ = -1;
}

std::string Gallery::hint(int index) const {
  if (!valid(index)) return {};
  const GalleryEntry& e = at(index);
  const bool builtInName = e.storedName == kSourceName || e.storedName == kResultName;
  const std::string name = builtInName ? translate(e.storedName) : e.storedName;
  return name + "\r\n" + std::to_string(e.width) + " \u00D7 " + std::to_string(e.height) + " px\r\n" +
         translate("Right-click: set as source or result") + "\r\n" + translate("Drag && drop: blend with current");
}

void Gallery::clear() {
  items_.clear();
  // Bytes stored later could get the address of freed ones, and the old key would then bring back
  // the wrong picture.
  forgetDecoded();
}

uint64_t Gallery::memoryBytes() const {
  std::unordered_set<const void*> seen;
  uint64_t total = 0;
  for (const auto& e : items_) {
    if (seen.insert(e.encoded.identity()).second) total += e.encoded.size();
    // Row bytes are used instead of width times pixel size, so padding at the row ends is counted
    // too.
    if (e.thumbnail) total += uint64_t(e.thumbnail->rowBytes()) * uint64_t(e.thumbnail->height());
  }
  return total;
}

}  // namespace app
