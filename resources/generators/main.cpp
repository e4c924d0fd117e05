// pv-gen-assets OUTDIR [--only NAME...] [--contact-sheet FILE] [--times] [--workers N]
// Writes every built-in picture as OUTDIR/<name>.png and OUTDIR/manifest.txt (resourceName=fileName).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

#include "resources/generators/assets.h"
#include "resources/generators/contact_sheet.h"
#include "resources/generators/image_io.h"
#include "rtl/atomic_file.h"
#include "rtl/parallel.h"

namespace fs = std::filesystem;
using namespace pv::gen;

namespace pv::gen {
// Flattens a resource name into one file directly under the output directory: "FrameList/2"
// becomes "FrameList_2.png". Names that differ only in '/' versus '_' would share a file.
std::string fileNameFor(const std::string& resourceName) {
  std::string f = resourceName;
  for (char& c : f)
    if (c == '/') c = '_';
  return f + ".png";
}
}  // namespace pv::gen

// Exit status is 2 for bad arguments and 1 when an exception stops generation or writing.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTDIR [--only NAME...] [--contact-sheet FILE] [--times] [--workers N]\n", argv[0]);
    return 2;
  }
  const fs::path outDir = argv[1];
  std::set<std::string> only;
  fs::path sheetFile;
  bool times = false;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes one name per flag and may be repeated. A flag that needs a value but comes last fails
    // its bounds test and ends up reported as an unknown argument.
    if (a == "--only" && i + 1 < argc) only.insert(argv[++i]);
    else if (a == "--contact-sheet" && i + 1 < argc) sheetFile = argv[++i];
    else if (a == "--times") times = true;
    else if (a == "--workers" && i + 1 < argc) rtl::setWorkerCount(std::atoi(argv[++i]));
    else {
      std::fprintf(stderr, "unknown argument: %s\n", a.c_str());
      return 2;
    }
  }

  AssetList assets;
  addBrushSheets(assets);
  addStampAtlas(assets);
  addBristleMasks(assets);
  addWatercolorTextures(assets);
  addPencilTexture(assets);
  addFilmTexture(assets);
  addPaperTextures(assets);
  addFrames(assets);
  addDefaultImage(assets);
  if (!only.empty()) {
    // Only an asset's first name is compared: "FrameList/2" selects the gilded frame and still
    // writes its second name, "Frame", but "Frame" alone does not select it. The manifest below
    // then lists just the assets kept here.
    std::erase_if(assets, [&](const Asset& a) { return !only.count(a.names.front()); });
  }

  try {
    fs::create_directories(outDir);
    // Sized up front so that each item fills its own slot without a lock, and the contact sheet
    // follows asset order whatever order the items finish in.
    std::vector<Raster> thumbs(assets.size());
    std::mutex logMutex;
    forItems(int(assets.size()), [&](int i) {
      const auto t0 = std::chrono::steady_clock::now();
      const Raster r = assets[size_t(i)].make();
      const auto t1 = std::chrono::steady_clock::now();
      const std::vector<uint8_t> png = encodePng(r, 6);
      // The picture is made and encoded once, and the same bytes are written under each of its
      // names.
      for (const std::string& name : assets[size_t(i)].names) writeBytes(outDir / fileNameFor(name), png);
      if (!sheetFile.empty()) thumbs[size_t(i)] = thumbnail(r, 240);
      // The second interval runs from t1, so the png column covers encoding, file writing and any
      // thumbnail.
      if (times) {
        const auto t2 = std::chrono::steady_clock::now();
        std::lock_guard lock(logMutex);
        std::fprintf(stderr, "%-26s %5dx%-5d make %6.0f ms  png %6.0f ms  %8zu bytes\n",
                     assets[size_t(i)].names.front().c_str(), r.w, r.h,
                     std::chrono::duration<double, std::milli>(t1 - t0).count(),
                     std::chrono::duration<double, std::milli>(t2 - t1).count(), png.size());
      }
    });
    std::string manifest;
    for (const Asset& a : assets)
      for (const std::string& name : a.names) manifest += name + '=' + fileNameFor(name) + '\n';
    if (std::string error; !rtl::writeFileAtomically(outDir / "manifest.txt", {manifest}, &error))
      throw std::runtime_error(error);
    if (!sheetFile.empty()) {
      writeBytes(sheetFile, encodePng(contactSheet(thumbs), 6));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pv-gen-assets: %s\n", e.what());
    return 1;
  }
  return 0;
}
