// Every picture format through the one decode entry point, as an opened or dropped file reaches it. A
// picture that comes back must be what the rest of the program assumes of it: a size it may hold within
// the decode budget (or a caller's smaller one), premultiplied pixels, and full alpha where the decoder
// called it opaque.
#include <cstdint>
#include <span>

#include "fuzz_check.h"
#include "gfx/codec.h"
#include "gfx/pixel.h"
#include "gfx/pixel_buffer.h"

namespace {

void checkDecoded(const gfx::codec::Decoded& d, uint64_t maxPixels) {
  fuzz::check((d.image != nullptr) == (d.status == gfx::codec::DecodeStatus::Ok), "status and picture agree");
  if (!d.image) {
    fuzz::check(d.message.find("input") != std::string::npos, "a failure names the file");
    return;
  }
  const gfx::Image& img = *d.image;
  fuzz::check(gfx::sizeAllowed(img.width(), img.height()), "the size is one a buffer may have");
  fuzz::check(uint64_t(img.width()) * uint64_t(img.height()) <= maxPixels, "the picture keeps to the budget");
  for (int y = 0; y < img.height(); ++y) {
    const uint32_t* row = img.row(y);
    for (int x = 0; x < img.width(); ++x) {
      fuzz::check(gfx::clampToAlpha(row[x]) == row[x], "colour never exceeds alpha");
      fuzz::check(!img.isOpaque() || gfx::alphaOf(row[x]) == 255, "an opaque picture has full alpha");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::oneThread();
  const std::span bytes(data, size);
  checkDecoded(gfx::codec::decode(bytes, "input"), gfx::codec::kMaxDecodePixels);
  // A caller's smaller budget (the brush loader asks for one) holds for every reader too.
  constexpr uint64_t kSmallBudget = 64 * 64;
  checkDecoded(gfx::codec::decode(bytes, "input", gfx::codec::DecodeLimits(kSmallBudget)), kSmallBudget);
  // A reader stopped part way leaves nothing behind, wherever it stood.
  gfx::codec::DecodeLimits stopping;
  int asked = 0;
  stopping.keepGoing = [&asked](double) { return ++asked < 3; };
  checkDecoded(gfx::codec::decode(bytes, "input", stopping), gfx::codec::kMaxDecodePixels);
  return 0;
}
