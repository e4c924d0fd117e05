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

#include "engine/main_window_core.h"
#include "rtl/resource_bundle.h"

namespace effects {

inline constexpr const char* kEmbeddedLUTResource = "PICTAVERNE_LUTS";

struct EmbeddedLUT {
  std::string name;           // as spelled in the archive
  std::vector<uint8_t> data;  // the whole .cube text
};

// From the archive's bytes. A damaged archive gives an empty list / nullopt.
std::vector<std::string> EmbeddedLUTNames(std::span<const uint8_t> archive);
// By name, ignoring the case of ASCII letters; the extension is not part of the name.
std::optional<EmbeddedLUT> FindEmbeddedLUT(std::span<const uint8_t> archive, std::string_view name);
std::optional<EmbeddedLUT> FirstEmbeddedLUT(std::span<const uint8_t> archive);

// The same, from the program's asset bundle (or the one given).
std::optional<std::vector<uint8_t>> EmbeddedLUTArchive(
    const rtl::ResourceBundle& bundle = rtl::ResourceBundle::instance());
std::vector<std::string> EmbeddedLUTNames(const rtl::ResourceBundle& bundle = rtl::ResourceBundle::instance());
std::optional<EmbeddedLUT> FindEmbeddedLUT(std::string_view name,
                                           const rtl::ResourceBundle& bundle = rtl::ResourceBundle::instance());
std::optional<EmbeddedLUT> FirstEmbeddedLUT(const rtl::ResourceBundle& bundle = rtl::ResourceBundle::instance());

// The default choice: the first built-in table into FLUTData and FLUTName (FLUTFilePath is left alone).
// Errors are swallowed and leave the fields as they were. True when FLUTData holds a table afterwards,
// so the caller can start a preview.
bool InitEmbeddedLUTs(engine::MainWindowCore& w, const rtl::ResourceBundle& bundle = rtl::ResourceBundle::instance());
// A built-in table by name: on a match FLUTData, FLUTName (the archive's spelling) and an empty
// FLUTFilePath, and true; false, with nothing changed, when no table has that name.
bool LoadEmbeddedLUT(engine::MainWindowCore& w, std::string_view name,
                     const rtl::ResourceBundle& bundle = rtl::ResourceBundle::instance());

}  // namespace effects
