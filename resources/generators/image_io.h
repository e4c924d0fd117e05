// PNG writing and reading and JPEG reading for the generators, straight on libpng and libjpeg so
// that the build-time tools need nothing from the graphics layer.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "resources/generators/toolbox.h"

namespace pv::gen {

// PNG bytes of a 1-, 3- or 4-channel raster; throws std::runtime_error on failure.
std::vector<uint8_t> encodePng(const Raster& r, int zlibLevel);
// Any PNG, expanded to 8-bit RGBA (straight alpha); nullopt when unreadable.
std::optional<Raster> readPngRgba(const std::filesystem::path& file);
// A baseline or progressive JPEG as 8-bit RGB; nullopt when unreadable.
std::optional<Raster> readJpegRgb(const std::filesystem::path& file);

void writeBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes);

}  // namespace pv::gen
