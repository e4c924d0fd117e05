// The built-in assets (pictures, tables), packed at build time into one archive next to the program
// and looked up by resource name ("PencilTexture", "FrameList/3").
#pragma once
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zip.h"

namespace rtl {

inline constexpr const char* kAssetBundleName = "pictaverne-assets.zip";

class ResourceBundle {
public:
  // The program's bundle. Opened on first use from $PICTAVERNE_ASSETS if set, else from
  // pictaverne-assets.zip in the executable's folder, then in its parent.
  static ResourceBundle& instance();

  ResourceBundle() = default;
  ResourceBundle(const ResourceBundle&) = delete;
  ResourceBundle& operator=(const ResourceBundle&) = delete;

  // Opens (or re-opens) from an explicit file; false with error() set on failure.
  bool open(const std::filesystem::path& path);
  bool isOpen() const;
  // Why the last open failed, or why the bundle could not be found.
  std::string error() const;

  // The resource's bytes, or nullopt if there is none by that name. Thread-safe. Memory that cannot
  // be had for them throws std::bad_alloc.
  std::optional<std::vector<uint8_t>> find(std::string_view name) const;
  std::vector<std::string> names() const;

private:
  struct Lazy {};
  explicit ResourceBundle(Lazy) : tried_(false) {}
  void ensureOpen() const;  // the lazy default lookup (instance() only)
  mutable std::mutex mutex_;
  mutable ZipReader reader_;
  mutable std::string error_;
  mutable bool tried_ = true;  // plain bundles open explicitly; instance() clears it
};

}  // namespace rtl
