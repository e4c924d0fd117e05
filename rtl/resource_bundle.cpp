/*
 * Finds assets by name in a zip archive, which the object from instance() opens at its first
 * lookup. Lookups call ensureOpen and then take mutex_, which guards the reader, the error text
 * and tried_. Because tried_ is set before the search, a search that fails is not repeated; only
 * open() with an explicit path tries again.
 */
#include "resource_bundle.h"

#include <cstdlib>

#include "paths.h"

namespace fs = std::filesystem;

namespace rtl {
namespace {

// No built-in asset comes near this; anything larger is a damaged bundle.
constexpr size_t kMaxResourceBytes = size_t(256) << 20;

}  // namespace

ResourceBundle& ResourceBundle::instance() {
  static ResourceBundle bundle{Lazy{}};
  return bundle;
}

bool ResourceBundle::open(const fs::path& path) {
  std::lock_guard lock(mutex_);
  // Set even when the open fails, so a later lookup does not go on to the default places.
  tried_ = true;
  error_.clear();
  return reader_.open(path, &error_);
}

bool ResourceBundle::isOpen() const {
  // Must come before the lock: ensureOpen takes the same mutex, which is not recursive.
  ensureOpen();
  std::lock_guard lock(mutex_);
  return reader_.isOpen();
}

std::string ResourceBundle::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

void ResourceBundle::ensureOpen() const {
  std::lock_guard lock(mutex_);
  if (tried_) return;
  tried_ = true;
  std::vector<fs::path> candidates;
  // A non-empty variable is the sole candidate; the executable's folders are then not searched,
  // even if its file does not exist.
  if (const char* env = std::getenv("PICTAVERNE_ASSETS"); env && *env) {
    candidates.emplace_back(env);
  } else if (const fs::path dir = executableDir(); !dir.empty()) {
    candidates.push_back(dir / kAssetBundleName);
    candidates.push_back(dir.parent_path() / kAssetBundleName);
  }
  std::error_code ec;
  for (const auto& p : candidates) {
    // The first candidate that exists settles the search, whether or not it opens.
    if (!fs::exists(p, ec)) continue;
    reader_.open(p, &error_);
    return;
  }
  error_ = "The built-in assets (" + std::string(kAssetBundleName) + ") were not found";
  for (const auto& p : candidates)
    error_ += (&p == &candidates.front() ? ": looked for \"" : ", \"") + p.string() + "\"";
}

std::optional<std::vector<uint8_t>> ResourceBundle::find(std::string_view name) const {
  ensureOpen();
  std::lock_guard lock(mutex_);
  if (!reader_.isOpen()) return std::nullopt;
  const auto index = reader_.indexOf(name);
  if (!index || reader_.entries()[*index].isDirectory) return std::nullopt;
  std::string err;
  auto data = reader_.read(*index, kMaxResourceBytes, &err);
  // Only a failed read changes the error text; an unknown name or a directory returns nullopt and
  // leaves it alone.
  if (!data) error_ = err;
  return data;
}

std::vector<std::string> ResourceBundle::names() const {
  ensureOpen();
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& e : reader_.entries())
    if (!e.isDirectory) out.push_back(e.name);
  return out;
}

}  // namespace rtl
