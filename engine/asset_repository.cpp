#include "engine/asset_repository.h"

#include "gfx/codec.h"
#include "rtl/resource_bundle.h"

namespace engine {

AssetRepository& AssetRepository::instance() {
  static AssetRepository repo;
  return repo;
}

gfx::ImageRef AssetRepository::image(std::string_view name) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = cache_.find(name); it != cache_.end()) return it->second;
  }
  // Decode outside the lock: the big pictures take a while and other threads may want others.
  gfx::ImageRef img;
  if (auto bytes = rtl::ResourceBundle::instance().find(name)) {
    auto decoded = gfx::codec::decode(*bytes, name);
    img = decoded.image;
  }
  std::lock_guard lock(mutex_);
  auto [it, inserted] = cache_.emplace(std::string(name), img);
  return it->second;
}

gfx::ImageRef AssetRepository::brushes() {
  {
    std::lock_guard lock(mutex_);
    if (brushes_) return brushes_;
  }
  gfx::ImageRef sheet = image("Brushes");
  std::lock_guard lock(mutex_);
  if (!brushes_) brushes_ = sheet;
  return brushes_;
}

void AssetRepository::setBrushes(gfx::ImageRef sheet) {
  std::lock_guard lock(mutex_);
  brushes_ = std::move(sheet);
}

void AssetRepository::put(std::string_view name, gfx::ImageRef img) {
  std::lock_guard lock(mutex_);
  cache_[std::string(name)] = std::move(img);
}

}  // namespace engine
