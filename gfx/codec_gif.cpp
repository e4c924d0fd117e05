// GIF through giflib: the first frame, placed on a transparent canvas of the logical screen size.
#include <algorithm>
#include <cstring>
#include <memory>

#include <gif_lib.h>

#include "codec_internal.h"

namespace gfx::codec::detail {

namespace {

struct Reader {
  Bytes bytes;
  size_t pos = 0;
};

int readBytes(GifFileType* gif, GifByteType* out, int n) {
  auto* r = static_cast<Reader*>(gif->UserData);
  const size_t k = std::min(size_t(std::max(n, 0)), r->bytes.size() - r->pos);
  std::memcpy(out, r->bytes.data() + r->pos, k);
  r->pos += k;
  return int(k);
}

struct GifClose {
  void operator()(GifFileType* g) const {
    int err = 0;
    DGifCloseFile(g, &err);
  }
};

std::string gifError(int code) {
  const char* s = GifErrorString(code);
  return s ? s : "corrupt data";
}

// LZW codes take at least two bits and stand for at most 4096 pixels each.
constexpr uint64_t kMaxLzwPixelsPerByte = 4096 * 4;

}  // namespace

Decoded decodeGif(Bytes bytes, std::string_view name, const DecodeLimits& limits) {
  Reader reader{bytes, 0};
  int err = 0;
  const std::unique_ptr<GifFileType, GifClose> gif(DGifOpen(&reader, readBytes, &err));
  if (!gif) return unreadable(name, gifError(err));

  int transparent = -1;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return unreadable(name, gifError(gif->Error));
    if (type == TERMINATE_RECORD_TYPE) return unreadable(name, "the file holds no picture");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) return unreadable(name, gifError(gif->Error));
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      while (ext) {
        if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) return unreadable(name, gifError(gif->Error));
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;

    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return unreadable(name, gifError(gif->Error));
    const GifImageDesc& desc = gif->Image;
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map || !map->Colors) return unreadable(name, "the picture has no colour table");
    if (desc.Width <= 0 || desc.Height <= 0) return unreadable(name, "empty frame");
    // A screen of 0 x 0 (seen in the wild) means "as big as the frame".
    const int cw = gif->SWidth > 0 ? gif->SWidth : desc.Left + desc.Width;
    const int ch = gif->SHeight > 0 ? gif->SHeight : desc.Top + desc.Height;
    if (!withinLimits(desc.Width, desc.Height, limits)) return tooLargeToOpen(name, desc.Width, desc.Height);
    if (!withinLimits(cw, ch, limits)) return tooLargeToOpen(name, cw, ch);
    // The frame must fit in what the file's codes could give; the screen around it costs nothing to
    // declare, so it may not dwarf the frame.
    const uint64_t frameArea = uint64_t(desc.Width) * uint64_t(desc.Height);
    if (frameArea / kMaxLzwPixelsPerByte > bytes.size()) return tooShortFor(name, desc.Width, desc.Height);
    if (!fillPlausible(uint64_t(cw) * uint64_t(ch), frameArea)) return tooShortFor(name, cw, ch);
    auto px = allocateFor(cw, ch, true);
    if (!px) return tooLarge(name);

    // Indices past the colour table stay transparent, so a frame that uses them is not opaque.
    uint32_t palette[256] = {};
    const int colors = std::min(map->ColorCount, 256);
    bool pastTable = false;
    for (int i = 0; i < colors; ++i) {
      const GifColorType c = map->Colors[i];
      palette[i] = 0xFF000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
    }
    if (transparent >= 0 && transparent < 256) palette[transparent] = 0;

    std::vector<GifPixelType> line(size_t(desc.Width));
    const int x0 = desc.Left, x1 = std::min(cw, desc.Left + desc.Width);
    const auto putRow = [&](int y) {
      const int cy = desc.Top + y;
      if (cy < 0 || cy >= ch || x0 >= x1) return;
      uint32_t* row = px->row(cy);
      for (int x = std::max(0, x0); x < x1; ++x) {
        const GifPixelType i = line[size_t(x - x0)];
        pastTable |= i >= colors;
        row[x] = palette[i];
      }
    };
    static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    for (int p = 0; p < passes; ++p) {
      const int start = desc.Interlace ? kStart[p] : 0, step = desc.Interlace ? kStep[p] : 1;
      for (int y = start; y < desc.Height; y += step) {
        if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR) return unreadable(name, gifError(gif->Error));
        putRow(y);
      }
    }
    const bool covers = x0 <= 0 && desc.Top <= 0 && desc.Left + desc.Width >= cw && desc.Top + desc.Height >= ch;
    return success(std::move(*px), transparent < 0 && covers && !pastTable);
  }
}

}  // namespace gfx::codec::detail
