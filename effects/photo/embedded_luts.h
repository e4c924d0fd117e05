// The built-in colour tables: one bundle resource holding a zip archive with a folder of .cube files.
// A table's name is its file name without folder and extension ("Architecture"); the archive's order is
// the order the tables are offered in.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/run_options.h"
#include "rtl/resource_bundle.h"

namespace effects {

inline constexpr const char* kEmbeddedLUTResource = "PICTAVERNE_LUTS";

struct EmbeddedLUT {
  std::string name;           // as spelled in the archive
  std::vector<uint8_t> data;  // the whole .cube text
};

// From the archive's bytes. A damaged archive gives an empty list / nullopt; memory that cannot be had
// throws std::bad_alloc, here and in the functions below.
std::vector<std::string> embeddedLutNames(std::span<const uint8_t> archive);
// By name, ignoring the case of ASCII letters; the extension is not part of the name.
std::optional<EmbeddedLUT> findEmbeddedLut(std::span<const uint8_t> archive, std::string_view name);
std::optional<EmbeddedLUT> firstEmbeddedLut(std::span<const uint8_t> archive);

// The same, from the program's asset bundle (or the one given).
std::optional<std::vector<uint8_t>> embeddedLutArchive(
    const rtl::ResourceBundle& bundle = rtl::ResourceBundle::instance());
std::vector<std::string> embeddedLutNames(const rtl::ResourceBundle& bundle = rtl::ResourceBundle::instance());
std::optional<EmbeddedLUT> findEmbeddedLut(std::string_view name,
                                           const rtl::ResourceBundle& bundle = rtl::ResourceBundle::instance());
std::optional<EmbeddedLUT> firstEmbeddedLut(const rtl::ResourceBundle& bundle = rtl::ResourceBundle::instance());

// The default choice: the first built-in table into `lut.data` and `lut.name` (`lut.filePath` is left alone).
// A missing or damaged archive leaves the choice as it was. True when `lut.data` holds a table afterwards,
// so the caller can start a preview. Memory that cannot be had throws std::bad_alloc, the choice unchanged.
bool initEmbeddedLuts(engine::LutChoice& lut, const rtl::ResourceBundle& bundle = rtl::ResourceBundle::instance());
// A built-in table by name: on a match its data, its name (the archive's spelling) and an empty file
// path, and true; false, with nothing changed, when no table has that name. Memory that cannot be had
// throws std::bad_alloc, nothing changed: a table that could not be read is no missing table.
bool loadEmbeddedLut(engine::LutChoice& lut, std::string_view name,
                     const rtl::ResourceBundle& bundle = rtl::ResourceBundle::instance());

}  // namespace effects
