/*
 * Finds built-in colour tables in a zip archive held in memory. Listing, lookup by name and taking
 * the first table all run through one walk, which differs only in the predicate it is given. The
 * bundle overloads fetch the archive bytes and pass them to the span versions. The last two
 * functions move a found table into the caller's choice.
 */
#include "effects/photo/embedded_luts.h"

#include <functional>
#include <new>

#include "rtl/zip.h"

namespace effects {
namespace {

constexpr size_t kMaxTableBytes = size_t(64) << 20;

// Folds only A to Z, so the result doesn't depend on the locale and bytes of non-ASCII characters
// must match exactly. The length check keeps b[i] in range.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The table name of an archive entry, or nullopt when the entry is not a .cube file.
std::optional<std::string> tableName(const rtl::ZipEntry& e) {
  if (e.isDirectory) return std::nullopt;
  std::string path = e.name;
  for (char& c : path)
    if (c == '\\') c = '/';
  // The folder is cut off before the last dot is sought, so a dot in a folder name can't count.
  // For example, "Luts\Warm.v2.CUBE" becomes "Warm.v2.CUBE", whose last dot is at 7, giving
  // "Warm.v2".
  const size_t slash = path.rfind('/');
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = file.rfind('.');
  if (dot == std::string::npos || !sameName(std::string_view(file).substr(dot), ".cube")) return std::nullopt;
  return file.substr(0, dot);
}

// Walks the .cube entries in archive order until `visit` says stop; reads the entry that stopped it.
std::optional<EmbeddedLUT> walk(std::span<const uint8_t> archive,
                                const std::function<bool(const std::string&)>& wanted) {
  rtl::ZipReader zip;
  if (archive.empty() || !zip.openMemory(archive, kEmbeddedLUTResource)) return std::nullopt;
  for (size_t i = 0; i < zip.entries().size(); ++i) {
    const auto name = tableName(zip.entries()[i]);
    // Data is read only after the predicate accepts a name, so listing reads no table.
    if (!name || !wanted(*name)) continue;
    EmbeddedLUT lut;
    lut.name = *name;
    // An entry of size 0 still counts as a match and comes back with empty data.
    if (zip.entries()[i].size > 0) {
      auto data = zip.read(i, kMaxTableBytes);
      // A failed read ends the walk without trying later entries.
      if (!data) return std::nullopt;
      lut.data = std::move(*data);
    }
    return lut;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> embeddedLutNames(std::span<const uint8_t> archive) {
  std::vector<std::string> names;
  // Returning false for each name keeps the walk going to the end.
  walk(archive, [&](const std::string& n) {
    names.push_back(n);
    return false;
  });
  return names;
}

std::optional<EmbeddedLUT> findEmbeddedLut(std::span<const uint8_t> archive, std::string_view name) {
  // If names differ only in case, the first in archive order wins.
  return walk(archive, [&](const std::string& n) { return sameName(n, name); });
}

std::optional<EmbeddedLUT> firstEmbeddedLut(std::span<const uint8_t> archive) {
  return walk(archive, [](const std::string&) { return true; });
}

std::optional<std::vector<uint8_t>> embeddedLutArchive(const rtl::ResourceBundle& bundle) {
  return bundle.find(kEmbeddedLUTResource);
}

std::vector<std::string> embeddedLutNames(const rtl::ResourceBundle& bundle) {
  const auto archive = embeddedLutArchive(bundle);
  return archive ? embeddedLutNames(std::span<const uint8_t>(*archive)) : std::vector<std::string>{};
}

std::optional<EmbeddedLUT> findEmbeddedLut(std::string_view name, const rtl::ResourceBundle& bundle) {
  const auto archive = embeddedLutArchive(bundle);
  return archive ? findEmbeddedLut(std::span<const uint8_t>(*archive), name) : std::nullopt;
}

std::optional<EmbeddedLUT> firstEmbeddedLut(const rtl::ResourceBundle& bundle) {
  const auto archive = embeddedLutArchive(bundle);
  return archive ? firstEmbeddedLut(std::span<const uint8_t>(*archive)) : std::nullopt;
}

bool initEmbeddedLuts(engine::LutChoice& choice, const rtl::ResourceBundle& bundle) {
  try {
    if (auto lut = firstEmbeddedLut(bundle)) {
      choice.data = std::move(lut->data);
      choice.name = std::move(lut->name);
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    // A missing or damaged archive leaves the choice as it was.
  }
  // Tests the choice, not the lookup: data that was there before still gives true when no table is
  // found.
  return !choice.data.empty();
}

bool loadEmbeddedLut(engine::LutChoice& choice, std::string_view name, const rtl::ResourceBundle& bundle) {
  try {
    auto lut = findEmbeddedLut(name, bundle);
    if (!lut) return false;
    // The choice is touched only once the lookup has succeeded, so an exception there leaves it
    // unchanged.
    choice.data = std::move(lut->data);
    choice.name = std::move(lut->name);
    choice.filePath.clear();
    return true;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return false;
  }
}

}  // namespace effects
