// JPEG through libjpeg-turbo. libjpeg reports errors by longjmp, so every libjpeg call sits in a small
// function whose frame holds nothing with a destructor; buffers and the codec objects live in the caller.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

#include "codec_internal.h"
#include "pixel.h"
#include "rtl/parallel.h"

namespace gfx::codec::detail {

namespace {

// libjpeg's own working memory beyond the picture (coefficient buffers of progressive files): at most
// what the decode budget leaves beside the picture, and at most what the file's blocks could need.
constexpr long kMaxDecoderMemory = long(kMaxDecodeBytes / 2);
constexpr long kMinDecoderMemory = 64L << 20;
// Every block of a Huffman-coded scan costs at least one bit in the first scan of a progressive file
// (its DC code) and two in a sequential one (DC code and end of block); a block's coefficients take 128
// bytes. So a file of n bytes holds at most 8n blocks and needs at most 1024n bytes of coefficients.
constexpr long kCoefficientBytesPerFileByte = 1024;

long decoderMemoryFor(size_t fileBytes) {
  const uint64_t need = uint64_t(fileBytes) * uint64_t(kCoefficientBytesPerFileByte);
  return long(std::clamp<uint64_t>(need, uint64_t(kMinDecoderMemory), uint64_t(kMaxDecoderMemory)));
}

// True when the entropy-coded data could hold every block the frame header declares. Arithmetic coding
// has no lower bound per block; its files are left to the memory cap.
bool blocksFit(const jpeg_decompress_struct& cinfo, size_t fileBytes) {
  if (cinfo.arith_code) return true;
  uint64_t blocks = 0;
  for (int c = 0; c < cinfo.num_components; ++c)
    blocks += uint64_t(cinfo.comp_info[c].width_in_blocks) * cinfo.comp_info[c].height_in_blocks;
  const uint64_t bitsPerBlock = cinfo.progressive_mode ? 1 : 2;
  return blocks * bitsPerBlock <= uint64_t(fileBytes) * 8;
}

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  // The end of the file may be met without stopping: set once the header shows a coding that reports
  // picture data cut short on its own (see endMayBeTold).
  bool endTolerated;
  bool endReached;  // the file ended before its end marker
  bool stopped;     // the caller asked the decode to stop
};

[[noreturn]] void onError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  cinfo->err->format_message(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings that mean the picture data is damaged (missing scans, bad codes) stop the decode: libjpeg
// would otherwise fill the rest with grey and call it done. The end of the file reached before the end
// marker is only noted where the coding tells the rest (see endMayBeTold).
void onMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
      err->endReached = true;
      if (!err->endTolerated) onError(cinfo);
      cinfo->err->num_warnings++;
      break;
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION: onError(cinfo);
    default:
      // Junk between markers, unknown JFIF versions, odd Adobe codes: the pixels are still right.
      cinfo->err->num_warnings++;
  }
}

void installErrors(ErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = onError;
  err.pub.emit_message = onMessage;
  err.pub.output_message = [](j_common_ptr) {};
  err.message[0] = 0;
  err.endTolerated = false;
  err.endReached = false;
  err.stopped = false;
}

// Whether a file that ends without its end marker can show that its picture data are all there. A
// Huffman decoder that runs out of codes inside a scan says so (JWRN_HIT_MARKER), and a progressive file
// records how far each coefficient got (progressionComplete). What neither covers is refused as before:
// arithmetic coding, which reads zeros past the end without a word, and sequential files of several
// scans, where a missing scan leaves no trace.
bool endMayBeTold(j_decompress_ptr cinfo) {
  return !cinfo->arith_code && (cinfo->progressive_mode || !jpeg_has_multiple_scans(cinfo));
}

// True when every coefficient of every component of a progressive file reached full precision.
bool progressionComplete(const jpeg_decompress_struct& cinfo) {
  if (!cinfo.coef_bits) return false;
  for (int c = 0; c < cinfo.num_components; ++c)
    for (int k = 0; k < DCTSIZE2; ++k)
      if (cinfo.coef_bits[c][k] != 0) return false;
  return true;
}

// libjpeg calls its progress monitor during the pixel pass, and throughout the coefficient reading of
// a progressive file; the caller's answer may stop the decode there.
struct Progress {
  jpeg_progress_mgr pub;
  const DecodeLimits* limits;
};

void onProgress(j_common_ptr cinfo) {
  const auto* p = reinterpret_cast<const Progress*>(cinfo->progress);
  const jpeg_progress_mgr& m = p->pub;
  const double passes = std::max(1, m.total_passes);
  const double inPass = m.pass_limit > 0 ? double(m.pass_counter) / double(m.pass_limit) : 0.0;
  if (keepGoing(*p->limits, std::min(1.0, (m.completed_passes + inPass) / passes))) return;
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  err->stopped = true;
  std::longjmp(err->jump, 1);
}

struct Decompressor {
  jpeg_decompress_struct cinfo{};
  ErrorManager err{};
  Progress progress{};
  int orientation = 1;
  bool created = false;
  Decompressor() = default;
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
  ~Decompressor() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

int orientationOf(const jpeg_decompress_struct& cinfo) {
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 1) continue;
    const int o = exifOrientation(Bytes(m->data, m->data_length));
    if (o != 1) return o;
  }
  return 1;
}

// Header pass: sets up the decompressor and chooses the output colour space.
bool readHeader(Decompressor& d, Bytes bytes) {
  installErrors(d.err);
  d.cinfo.err = &d.err.pub;
  if (setjmp(d.err.jump)) return false;
  jpeg_create_decompress(&d.cinfo);
  d.created = true;
  // Progressive files keep every coefficient in memory; a lying header must not take gigabytes.
  d.cinfo.mem->max_memory_to_use = decoderMemoryFor(bytes.size());
  jpeg_mem_src(&d.cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_save_markers(&d.cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&d.cinfo, TRUE);
  d.orientation = orientationOf(d.cinfo);  // saved markers are freed when decoding finishes
  const J_COLOR_SPACE in = d.cinfo.jpeg_color_space;
  d.cinfo.out_color_space = (in == JCS_CMYK || in == JCS_YCCK) ? JCS_CMYK : JCS_EXT_BGRA;
  d.cinfo.dct_method = JDCT_ISLOW;
  d.err.endTolerated = endMayBeTold(&d.cinfo);
  return true;
}

// Pixel pass straight into the rows of the buffer (CMYK also has four bytes a pixel). `complete` tells
// whether a progressive file received every scan its coefficients need.
bool readPixels(Decompressor& d, JSAMPROW* rows, bool& complete) {
  if (setjmp(d.err.jump)) return false;
  if (d.progress.limits->keepGoing) {
    d.progress.pub.progress_monitor = onProgress;
    d.cinfo.progress = &d.progress.pub;
  }
  jpeg_start_decompress(&d.cinfo);
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    const JDIMENSION left = d.cinfo.output_height - d.cinfo.output_scanline;
    if (jpeg_read_scanlines(&d.cinfo, rows + d.cinfo.output_scanline, left) == 0) return false;
  }
  // The progression is read whole by now; its record is freed with the picture's memory at the finish.
  complete = !d.cinfo.progressive_mode || progressionComplete(d.cinfo);
  jpeg_finish_decompress(&d.cinfo);
  return true;
}

void cmykToBgra(PixelBuffer& px, bool inverted) {
  const int w = px.width();
  rtl::parallelFor(0, px.height(), 64, [&px, w, inverted](int lo, int hi) {
    for (int y = lo; y < hi; ++y) {
      auto* p = reinterpret_cast<uint8_t*>(px.row(y));
      uint32_t* out = px.row(y);
      for (int x = 0; x < w; ++x, p += 4) {
        unsigned c = p[0], m = p[1], ye = p[2], k = p[3];
        // Adobe writes the inks inverted (255 = no ink); plain files store the ink amount.
        if (!inverted) c = 255 - c, m = 255 - m, ye = 255 - ye, k = 255 - k;
        out[x] = 0xFF000000u | uint32_t(mulDiv255(c, k)) << 16 | uint32_t(mulDiv255(m, k)) << 8 | mulDiv255(ye, k);
      }
    }
  });
}

}  // namespace

Decoded decodeJpeg(Bytes bytes, std::string_view name, const DecodeLimits& limits) {
  Decompressor d;
  const auto fail = [&](const char* whereItEnded) {
    // Over the memory cap libjpeg asks for a backing store, which this build has none of.
    const int code = d.err.pub.msg_code;
    if (code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY)
      return tooLargeToOpen(name, d.cinfo.image_width, d.cinfo.image_height);
    if (d.err.endReached) return unreadable(name, whereItEnded);
    return unreadable(name, d.err.message[0] ? d.err.message : "corrupt data");
  };
  if (!readHeader(d, bytes)) return fail("the file ends inside its header");
  const int64_t w = d.cinfo.image_width, h = d.cinfo.image_height;
  if (!withinLimits(w, h, limits)) return tooLargeToOpen(name, w, h);
  if (!blocksFit(d.cinfo, bytes.size())) return tooShortFor(name, w, h);
  auto px = allocateFor(w, h, false);
  if (!px) return tooLarge(name);
  std::vector<JSAMPROW> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) rows[size_t(y)] = reinterpret_cast<JSAMPROW>(px->row(y));
  d.progress.limits = &limits;
  // Picture data that are all there open without the end marker; data that stop early do not.
  bool complete = true;
  if (!readPixels(d, rows.data(), complete)) {
    if (d.err.stopped) return stopped(name);
    return fail(d.err.endTolerated
                    ? "the file ends inside its picture data"
                    : "the file ends before its end marker; with this coding missing picture data cannot be ruled out");
  }
  if (!complete) return unreadable(name, "the file ends early: the last scans of its picture are missing");
  if (d.cinfo.out_color_space == JCS_CMYK) cmykToBgra(*px, d.cinfo.saw_Adobe_marker);
  auto upright = applyOrientation(std::move(*px), d.orientation);
  if (!upright) return tooLarge(name);
  return success(std::move(*upright), true);
}

namespace {

// The output block is ours from the first byte to the last: libjpeg's memory destination frees its first
// block when it grows but leaves the caller holding that pointer until compression ends, so a failure
// after a growth would free the block twice. Here whichever block is current is the one freed.
struct Destination {
  jpeg_destination_mgr pub;
  unsigned char* block = nullptr;
  size_t size = 0;  // bytes in block
  size_t used = 0;  // bytes coded, once compression has finished
};

// About two bits a pixel: most photographs code within it, so a band seldom grows more than once.
size_t firstBlockSize(const jpeg_compress_struct& cinfo) {
  return size_t(cinfo.image_width) * cinfo.image_height / 4 + 4096;
}

// Each block asked for may be the one memory runs out at (for tests, through the encoder's fault seam).
void growTo(j_compress_ptr cinfo, Destination& d, size_t size) {
  void* grown = encodeBufferFails() ? nullptr : std::realloc(d.block, size);
  if (!grown) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
  const size_t kept = d.size;
  d.block = static_cast<unsigned char*>(grown);
  d.size = size;
  d.pub.next_output_byte = d.block + kept;
  d.pub.free_in_buffer = size - kept;
}

void startDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<Destination*>(cinfo->dest);
  growTo(cinfo, *d, firstBlockSize(*cinfo));
}

// libjpeg calls this only with the block full.
boolean growDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<Destination*>(cinfo->dest);
  growTo(cinfo, *d, d->size * 2);
  return TRUE;
}

void finishDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<Destination*>(cinfo->dest);
  d->used = d->size - d->pub.free_in_buffer;
}

struct Compressor {
  jpeg_compress_struct cinfo{};
  ErrorManager err{};
  Destination dest{};
  bool created = false;
  Compressor() = default;
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  ~Compressor() {
    if (created) jpeg_destroy_compress(&cinfo);
    std::free(dest.block);
  }
};

bool compress(Compressor& c, int width, int height, int quality, JSAMPROW* rows) {
  installErrors(c.err);
  c.cinfo.err = &c.err.pub;
  if (setjmp(c.err.jump)) return false;
  jpeg_create_compress(&c.cinfo);
  c.created = true;
  c.dest.pub.init_destination = startDestination;
  c.dest.pub.empty_output_buffer = growDestination;
  c.dest.pub.term_destination = finishDestination;
  c.cinfo.dest = &c.dest.pub;
  c.cinfo.image_width = JDIMENSION(width);
  c.cinfo.image_height = JDIMENSION(height);
  c.cinfo.input_components = 4;
  c.cinfo.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&c.cinfo);  // YCbCr 4:2:0, standard tables, JFIF APP0
  jpeg_set_quality(&c.cinfo, quality, TRUE);
  c.cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_compress(&c.cinfo, TRUE);
  while (c.cinfo.next_scanline < c.cinfo.image_height) {
    const JDIMENSION left = c.cinfo.image_height - c.cinfo.next_scanline;
    jpeg_write_scanlines(&c.cinfo, rows + c.cinfo.next_scanline, left);
  }
  jpeg_finish_compress(&c.cinfo);
  return true;
}

// libjpeg fails on these rows only for want of memory, which is how it ends here.
std::vector<uint8_t> compressed(int width, int height, int quality, JSAMPROW* rows) {
  Compressor c;
  if (!compress(c, width, height, quality, rows)) throw std::bad_alloc();
  return std::vector<uint8_t>(c.dest.block, c.dest.block + c.dest.used);
}

// 4:2:0 codes 16 x 16 pixels at a time.
constexpr int kMcuSide = 16;
constexpr uint8_t kSof0 = 0xC0, kSos = 0xDA, kEoi = 0xD9, kRst0 = 0xD0, kDri = 0xDD;

// Where a whole file from `compressed` keeps its parts: the frame header, the scan header, and the coded
// data between the scan header and the closing marker.
struct FileParts {
  size_t frame = 0;     // the SOF0 marker
  size_t scan = 0;      // the SOS marker
  size_t dataFrom = 0;  // first coded byte
  size_t dataTo = 0;    // the EOI marker
};

std::optional<FileParts> partsOf(const std::vector<uint8_t>& file) {
  FileParts parts;
  size_t at = 2;  // past SOI
  while (at + 4 <= file.size() && file[at] == 0xFF) {
    const uint8_t marker = file[at + 1];
    const size_t length = size_t(file[at + 2]) << 8 | file[at + 3];
    if (marker == kSof0) parts.frame = at;
    if (marker == kSos) {
      parts.scan = at;
      parts.dataFrom = at + 2 + length;
      parts.dataTo = file.size() - 2;
      const bool closed = file.size() >= 2 && file[parts.dataTo] == 0xFF && file[parts.dataTo + 1] == kEoi;
      if (!closed || parts.frame == 0 || parts.dataFrom > parts.dataTo) return std::nullopt;
      return parts;
    }
    at += 2 + length;
  }
  return std::nullopt;
}

// Bands of whole 16-pixel block rows, about a megapixel each: enough of them to share out over the
// workers, and the same split on every machine, so that a picture always encodes to the same bytes. A
// restart interval counts at most 65535 blocks of 16 x 16.
int bandBlockRows(int width) {
  if (width <= 0) return 0;
  const int across = (width + kMcuSide - 1) / kMcuSide;
  const int wanted = std::max(1, (1 << 20) / (width * kMcuSide));
  return std::min(wanted, 65535 / across);
}

// A large picture is coded in bands side by side, each one a file of its own, joined at restart
// markers: a restart begins the coding afresh, so each band's coded data stands as it is. The picture
// decodes to the same pixels as from one pass (4:2:0 never mixes rows of two block rows); the file grows
// by a few bytes a band.
std::vector<uint8_t> encodeInBands(const Image& img, int quality, JSAMPROW* rows, int bandRows) {
  const int w = img.width(), h = img.height();
  const int bands = (h + bandRows - 1) / bandRows;
  std::vector<std::vector<uint8_t>> files(static_cast<size_t>(bands));
  rtl::parallelFor(0, bands, 1, [&](int lo, int hi) {
    for (int b = lo; b < hi; ++b) {
      const int y0 = b * bandRows;
      files[size_t(b)] = compressed(w, std::min(h, y0 + bandRows) - y0, quality, rows + y0);
    }
  });
  std::vector<FileParts> parts;
  size_t size = 16;
  for (const std::vector<uint8_t>& file : files) {
    const std::optional<FileParts> p = partsOf(file);
    if (!p) throw std::bad_alloc();  // every band is a whole file from libjpeg
    parts.push_back(*p);
    size += p->dataTo - p->dataFrom + 2;
  }
  const std::vector<uint8_t>& first = files[0];
  const FileParts& head = parts[0];
  if (encodeBufferFails()) throw std::bad_alloc();
  std::vector<uint8_t> out(first.begin(), first.begin() + ptrdiff_t(head.scan));
  out.reserve(out.size() + size);
  // The frame header holds the whole picture's height (after its length and sample precision).
  out[head.frame + 5] = uint8_t(h >> 8);
  out[head.frame + 6] = uint8_t(h);
  const int interval = (w + kMcuSide - 1) / kMcuSide * (bandRows / kMcuSide);
  out.insert(out.end(), {0xFF, kDri, 0x00, 0x04, uint8_t(interval >> 8), uint8_t(interval)});
  out.insert(out.end(), first.begin() + ptrdiff_t(head.scan), first.begin() + ptrdiff_t(head.dataFrom));
  for (size_t b = 0; b < files.size(); ++b) {
    if (b > 0) out.insert(out.end(), {0xFF, uint8_t(kRst0 + (b - 1) % 8)});
    out.insert(out.end(), files[b].begin() + ptrdiff_t(parts[b].dataFrom),
               files[b].begin() + ptrdiff_t(parts[b].dataTo));
  }
  out.insert(out.end(), {0xFF, kEoi});
  return out;
}

}  // namespace

std::vector<uint8_t> encodeJpeg(const Image& img, int quality, int bandRows) {
  std::vector<JSAMPROW> rows(static_cast<size_t>(img.height()));
  // libjpeg only reads the rows; its interface just lacks const.
  for (int y = 0; y < img.height(); ++y)
    rows[size_t(y)] = reinterpret_cast<JSAMPROW>(const_cast<uint32_t*>(img.row(y)));
  if (bandRows > 0 && img.height() > bandRows) return encodeInBands(img, quality, rows.data(), bandRows);
  return compressed(img.width(), img.height(), quality, rows.data());
}

std::vector<uint8_t> encodeJpeg(const Image& img, int quality) {
  return encodeJpeg(img, quality, bandBlockRows(img.width()) * kMcuSide);
}

}  // namespace gfx::codec::detail
