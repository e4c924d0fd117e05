/*
 * Serves pictures by name from a cache guarded by one mutex, decoding each on demand with the lock
 * released, and turns the user's brush files into a single sheet. Lookups go through one decode
 * path, whose flag decides whether a memory shortage ends in null or in std::bad_alloc. The brush
 * sheet in use is held apart from the cache, and the user's frames and textures are appended to
 * the built-in lists. Brush packing works on local state and touches the repository only once a
 * finished sheet is installed.
 */
#include "engine/asset_repository.h"

#include <new>

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <system_error>

#include "engine/brush_sheet.h"
#include "engine/effect_context.h"
#include "gfx/codec.h"
#include "rtl/resource_bundle.h"
#include "rtl/zip.h"

namespace engine {

namespace {

// Joined to the folder prefix to form the resource name, so "3" is looked up as "FrameList/3"; the
// array order is the order of the panel list.
constexpr std::array<const char*, 8> kBuiltInFrames = {"1", "2", "3", "4", "5", "6", "7", "8"};
constexpr std::array<const char*, 6> kBuiltInTextures = {"Canvas",     "Paper",     "Impasto",
                                                         "watercolor", "cardboard", "fabric"};

std::string lowerExtension(const std::filesystem::path& p) {
  std::string ext = p.extension().string();
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

}  // namespace

AssetRepository& AssetRepository::instance() {
  static AssetRepository repo;
  return repo;
}

gfx::ImageRef AssetRepository::image(std::string_view name) { return decoded(name, false); }

gfx::ImageRef AssetRepository::neededImage(std::string_view name) { return decoded(name, true); }

// Two threads that miss on the same name may both decode it, but both return the one stored image.
// `needed` matters only on a miss: a cached picture is returned the same way either way.
gfx::ImageRef AssetRepository::decoded(std::string_view name, bool needed) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = cache_.find(name); it != cache_.end()) return it->second;
  }
  // Decode outside the lock: the big pictures take a while and other threads may want others.
  gfx::ImageRef img;
  if (auto bytes = rtl::ResourceBundle::instance().find(name)) {
    auto decoded = gfx::codec::decode(*bytes, name);
    // The built-in pictures lie far inside the decode budget: too large means memory was short.
    if (needed && decoded.status == gfx::codec::DecodeStatus::TooLarge) throw std::bad_alloc();
    img = decoded.image;
  }
  if (!img) return nullptr;
  std::lock_guard lock(mutex_);
  // Another thread may have decoded it meanwhile, or put() replaced it: the stored one wins.
  auto [it, inserted] = cache_.emplace(std::string(name), img);
  return it->second;
}

// Once brushes_ is set, a put() or forget() of "Brushes" in the cache no longer changes what this
// returns. After setBrushes() with null, the next call goes back to the built-in sheet.
gfx::ImageRef AssetRepository::brushes() {
  {
    std::lock_guard lock(mutex_);
    if (brushes_) return brushes_;
  }
  gfx::ImageRef sheet = image("Brushes");
  std::lock_guard lock(mutex_);
  // Checked again because setBrushes() may have run while the lock was free; the user's sheet must
  // not be overwritten by the built-in one.
  if (!brushes_) brushes_ = sheet;
  return brushes_;
}

void AssetRepository::setBrushes(gfx::ImageRef sheet) {
  std::lock_guard lock(mutex_);
  brushes_ = std::move(sheet);
}

void AssetRepository::put(std::string_view name, gfx::ImageRef img) {
  std::lock_guard lock(mutex_);
  // Assignment replaces an existing entry, unlike the emplace in decoded(), which keeps it.
  cache_[std::string(name)] = std::move(img);
}

void AssetRepository::forget(std::string_view name) {
  std::lock_guard lock(mutex_);
  if (auto it = cache_.find(name); it != cache_.end()) cache_.erase(it);
}

gfx::ImageRef AssetRepository::frame() { return image("Frame"); }

void AssetRepository::setFrame(gfx::ImageRef img) { put("Frame", std::move(img)); }

// `users` refers to a member list that other threads may be appending to, so it is read only under
// the lock further down.
template <size_t count>
NamedImageList AssetRepository::listed(const std::array<const char*, count>& builtIn, std::string_view folder,
                                       const NamedImageList& users) {
  NamedImageList list;
  list.reserve(count);
  // Decoded before taking the lock (neededImage() takes it itself).
  for (const char* n : builtIn) {
    NamedImage item{n, nullptr};
    try {
      item.image = neededImage(std::string(folder) + n);
    } catch (const std::bad_alloc&) {
      // The exception left decoded() before anything was cached, which is why the next call tries
      // this picture again.
      item.memoryShort = true;
    }
    list.push_back(std::move(item));
  }
  std::lock_guard lock(mutex_);
  list.insert(list.end(), users.begin(), users.end());
  return list;
}

NamedImageList AssetRepository::frameList() { return listed(kBuiltInFrames, "FrameList/", userFrames_); }

NamedImageList AssetRepository::textureList() { return listed(kBuiltInTextures, "TextureList/", userTextures_); }

void AssetRepository::appendFrame(std::string name, gfx::ImageRef img) {
  std::lock_guard lock(mutex_);
  userFrames_.push_back({std::move(name), std::move(img)});
}

void AssetRepository::appendTexture(std::string name, gfx::ImageRef img) {
  std::lock_guard lock(mutex_);
  userTextures_.push_back({std::move(name), std::move(img)});
}

const TextureLuma& AssetRepository::watercolorTexturePixels() {
  // The grid is built once and never reassigned, so the returned reference can be read without the
  // mutex. A later put() of the texture does not alter it.
  std::call_once(lumaOnce_, [this] {
    const gfx::ImageRef texture = image("WatercolorTexture");
    watercolorLuma_ = textureLumaMap(texture.get());
  });
  return watercolorLuma_;
}

void loadTextures() { AssetRepository::instance().watercolorTexturePixels(); }

const TextureLuma& watercolorTexturePixels() { return AssetRepository::instance().watercolorTexturePixels(); }

namespace {

// The user sees the same fixed message for every failure; `why` goes into the detail for the log.
BrushLoadResult failed(std::string why) { return {0, kBrushLoadError, std::move(why), nullptr}; }

// The pixels a load may still decode, and what one picture may have within them.
class BrushBudget {
public:
  // The smaller of the two limits applies: with 10,000,000 pixels left, a 4096 x 4096 picture
  // (16,777,216) is over the limit although it is allowed on its own.
  gfx::codec::DecodeLimits next() const { return gfx::codec::DecodeLimits(std::min(kMaxBrushPixels, left_)); }
  void spend(const gfx::ImageRef& img) {
    // left_ is unsigned, so the subtraction stops at zero instead of wrapping round to a huge
    // budget.
    if (img) left_ -= std::min(left_, uint64_t(img->width()) * uint64_t(img->height()));
  }

private:
  uint64_t left_ = kMaxBrushLoadPixels;
};

// Adds one decoded picture; false only when the sheet cannot take it (a picture that did not decode
// is skipped and counts as success).
bool addDecoded(BrushSheetBuilder& sheet, BrushBudget& budget, const gfx::codec::Decoded& decoded) {
  if (!decoded.image) return true;
  budget.spend(decoded.image);
  return sheet.add(decoded.image);
}

BrushLoadResult loadBrushes(const std::vector<std::filesystem::path>& files, const BrushLoadStep& step) {
  BrushSheetBuilder sheet;
  BrushBudget budget;
  // Holds the sheet by reference, so the count is the one at the moment of refusal and tells a
  // full sheet from a failed allocation.
  auto refused = [&sheet] {
    return failed(sheet.count() >= kMaxBrushCount
                      ? "more brush pictures than one sheet holds (" + std::to_string(kMaxBrushCount) + ")"
                      : std::string("not enough memory for the brush sheet"));
  };
  const double fileShare = files.empty() ? 0 : 1.0 / double(files.size());
  for (size_t f = 0; f < files.size(); ++f) {
    const auto& file = files[f];
    // An empty step must be skipped, since calling an empty std::function throws;
    // loadBrushesToRepository() passes one.
    if (step) step(double(f) * fileShare);
    const std::string ext = lowerExtension(file);
    if (ext == ".zip") {
      rtl::ZipReader zip;
      std::string error;
      if (!zip.open(file, &error, {kMaxBrushArchiveEntries, kMaxBrushArchiveBytes})) return failed(error);
      for (size_t i = 0; i < zip.entries().size(); ++i) {
        const rtl::ZipEntry& entry = zip.entries()[i];
        // Entries divide their archive's share: for the second of four files, entry 5 of 10
        // reports (1 + 0.5) * 0.25 = 0.375.
        if (step) step((double(f) + double(i) / double(zip.entries().size())) * fileShare);
        if (entry.isDirectory || lowerExtension(entry.name) != ".png") continue;
        // The size stated in the archive is enough to skip an entry before any of it is inflated.
        if (entry.size > kMaxBrushFileBytes) continue;
        // An entry whose data does not match its header is a damaged archive, not a bad picture.
        auto bytes = zip.read(i, kMaxBrushFileBytes, &error);
        if (!bytes) return failed(error);
        const auto decoded = gfx::codec::decode(*bytes, zip.label() + ": " + entry.name, budget.next());
        if (!addDecoded(sheet, budget, decoded)) return refused();
      }
    } else if (ext == ".png") {
      // With an error_code, file_size reports a missing or unreadable file without throwing, so
      // that file is skipped and the load goes on.
      std::error_code ec;
      const auto size = std::filesystem::file_size(file, ec);
      if (ec || size > kMaxBrushFileBytes) continue;
      if (!addDecoded(sheet, budget, gfx::codec::decodeFile(file, budget.next()))) return refused();
    }
  }
  const int n = sheet.count();
  if (n == 0) return failed("no brush picture could be read");
  gfx::ImageRef packed = sheet.finish();
  if (!packed) return failed("the brush sheet for " + std::to_string(n) + " brushes could not be allocated");
  return {n, {}, {}, std::move(packed)};
}

}  // namespace

BrushLoadResult packBrushFiles(const std::vector<std::filesystem::path>& files, const BrushLoadStep& step) {
  // Nothing but the step's cancel may escape, not even running out of memory.
  try {
    return loadBrushes(files, step);
  } catch (const RunCancelled&) {
    // Caught ahead of the general handlers, which would otherwise turn a cancel into an ordinary
    // failed result.
    throw;
  } catch (const std::exception& e) {
    return failed(e.what());
  } catch (...) {
    return failed("unexpected error");
  }
}

BrushLoadResult loadBrushesToRepository(const std::vector<std::filesystem::path>& files) {
  BrushLoadResult result = packBrushFiles(files, {});
  // A failed result carries no sheet, so this test is what keeps the previous brushes in place.
  if (result.sheet) AssetRepository::instance().setBrushes(result.sheet);
  return result;
}

AssetRepository* programAssets() { return &AssetRepository::instance(); }

}  // namespace engine
