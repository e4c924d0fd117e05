// PNG through libpng. As with libjpeg, errors arrive by longjmp: the functions holding setjmp keep no
// objects with destructors, the buffers belong to their callers.
#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "codec_internal.h"
#include "pixel.h"
#include "rtl/parallel.h"

namespace gfx::codec::detail {

namespace {

struct Failure {
  char message[200] = "";
};

[[noreturn]] void onPngError(png_structp png, png_const_charp msg) {
  auto* f = static_cast<Failure*>(png_get_error_ptr(png));
  std::snprintf(f->message, sizeof f->message, "%s", msg ? msg : "corrupt data");
  png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

struct Reader {
  Bytes bytes;
  size_t pos = 0;
  const DecodeLimits* limits = nullptr;
  png_uint_32 height = 0;
  int passes = 1;
  uint64_t rowsRead = 0;
  bool stopped = false;
};

void readBytes(png_structp png, png_bytep out, size_t n) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  if (n > r->bytes.size() - r->pos) png_error(png, "the file ends too early");
  std::memcpy(out, r->bytes.data() + r->pos, n);
  r->pos += n;
}

struct ReadStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  Failure failure;
  Reader reader;
  ReadStructs() = default;
  ReadStructs(const ReadStructs&) = delete;
  ReadStructs& operator=(const ReadStructs&) = delete;
  ~ReadStructs() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

struct Header {
  png_uint_32 w = 0, h = 0;
  bool alpha = false;
  bool tooLarge = false;
  bool tooShort = false;
};

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// What the chunks of a file hold that libpng is not asked for, walked as they stand (lengths clipped to
// the file); libpng checks the chunks it reads itself later.
struct ChunkWalk {
  uint64_t idatBytes = 0;
  Bytes exif;  // the first eXIf chunk whose checksum holds, wherever it stands; empty when none
};

ChunkWalk walkChunks(Bytes bytes) {
  ChunkWalk walk;
  for (size_t at = 8; at + 8 <= bytes.size();) {
    const uint64_t length = be32(&bytes[at]);
    const uint8_t* type = &bytes[at + 4];
    if (std::memcmp(type, "IEND", 4) == 0) break;
    const uint64_t body = std::min<uint64_t>(length, bytes.size() - at - 8);
    if (std::memcmp(type, "IDAT", 4) == 0) walk.idatBytes += body;
    // libpng drops an ancillary chunk whose checksum fails, and so do we.
    if (std::memcmp(type, "eXIf", 4) == 0 && walk.exif.empty() && body == length && at + 12 + body <= bytes.size() &&
        crc32(0, type, uInt(4 + body)) == be32(&bytes[at + 8 + body]))
      walk.exif = bytes.subspan(at + 8, size_t(body));
    at += size_t(body) + 12;
  }
  return walk;
}

// True when the IDAT chunks hold enough deflated bytes for the pixels the header declares.
bool idatCanHold(Bytes bytes, uint64_t w, uint64_t h, int depth, int type) {
  const unsigned channels = type == PNG_COLOR_TYPE_RGB          ? 3
                            : type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                            : type == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                                                                : 1;
  // A lower bound for interlaced files too: their passes only add filter bytes.
  const uint64_t raw = w * h * channels * unsigned(depth) / 8;
  return raw / kMaxDeflateRatio <= walkChunks(bytes).idatBytes;
}

bool readHeader(ReadStructs& s, Header& hd, const DecodeLimits& limits) {
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s.failure, onPngError, onPngWarning);
  if (!s.png) return false;
  s.info = png_create_info_struct(s.png);
  if (!s.info) return false;
  if (setjmp(png_jmpbuf(s.png))) return false;
  // The size check is ours (it must tell "too large" from "broken"), so let libpng pass any width.
  png_set_user_limits(s.png, 0x7FFFFFFF, 0x7FFFFFFF);
  // Ancillary chunks: few, and none larger than a real profile or text needs. Of those libpng knows,
  // only tRNS changes the pixels we make (no gamma, background or significant-bit handling here), so
  // every other one is skipped unread: some are compressed, and inflating them is work a small file
  // could ask for, and the handlers of others (pCAL, sCAL) first take and clear as many bytes as the
  // chunk declares, which a too-large length only warns about. The orientation in eXIf is read from
  // the file's bytes (walkChunks), wherever the chunk stands.
  png_set_chunk_cache_max(s.png, 256);
  png_set_chunk_malloc_max(s.png, 8u << 20);
  png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);  // all but IHDR PLTE tRNS IDAT IEND
  png_set_read_fn(s.png, &s.reader, readBytes);
  png_read_info(s.png, s.info);
  int depth = 0, type = 0;
  png_get_IHDR(s.png, s.info, &hd.w, &hd.h, &depth, &type, nullptr, nullptr, nullptr);
  // Stop before libpng sizes its own row buffers from a header that may be lying.
  if (!withinLimits(hd.w, hd.h, limits)) {
    hd.tooLarge = true;
    return true;
  }
  if (!idatCanHold(s.reader.bytes, hd.w, hd.h, depth, type)) {
    hd.tooShort = true;
    return true;
  }
  const bool trns = png_get_valid(s.png, s.info, PNG_INFO_tRNS) != 0;
  hd.alpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || trns;
  png_set_expand(s.png);  // palette -> RGB, grey < 8 bits -> 8, tRNS -> alpha
  png_set_scale_16(s.png);
  if (!(type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(s.png);
  png_set_bgr(s.png);
  if (!hd.alpha) png_set_filler(s.png, 0xFF, PNG_FILLER_AFTER);
  s.reader.passes = png_set_interlace_handling(s.png);
  png_read_update_info(s.png, s.info);
  if (png_get_rowbytes(s.png, s.info) != size_t(hd.w) * 4) png_error(s.png, "unexpected row layout");
  return true;
}

// libpng tells each row read; the first and every 64th after it ask the caller whether to go on.
void onRowRead(png_structp png, png_uint_32 row, int pass) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  if (r->rowsRead++ % 64 != 0) return;
  const double done = (double(pass) + double(row) / double(std::max<png_uint_32>(1, r->height))) / r->passes;
  if (keepGoing(*r->limits, std::min(1.0, done))) return;
  r->stopped = true;
  png_error(png, "stopped");
}

bool readRows(ReadStructs& s, png_bytepp rows) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  if (s.reader.limits->keepGoing) png_set_read_status_fn(s.png, onRowRead);
  png_read_image(s.png, rows);
  return true;
}

}  // namespace

Decoded decodePng(Bytes bytes, std::string_view name, const DecodeLimits& limits) {
  ReadStructs s;
  s.reader.bytes = bytes;
  s.reader.limits = &limits;
  Header hd;
  if (!readHeader(s, hd, limits)) return unreadable(name, s.failure.message[0] ? s.failure.message : "out of memory");
  if (hd.tooLarge) return tooLargeToOpen(name, hd.w, hd.h);
  if (hd.tooShort) return tooShortFor(name, hd.w, hd.h);
  auto px = allocateFor(hd.w, hd.h, false);
  if (!px) return tooLarge(name);
  std::vector<png_bytep> rows(hd.h);
  for (png_uint_32 y = 0; y < hd.h; ++y) rows[y] = reinterpret_cast<png_bytep>(px->row(int(y)));
  s.reader.height = hd.h;
  if (!readRows(s, rows.data())) return s.reader.stopped ? stopped(name) : unreadable(name, s.failure.message);
  if (hd.alpha) premultiplyRows(*px);
  auto upright = applyOrientation(std::move(*px), exifBlockOrientation(walkChunks(bytes).exif));
  if (!upright) return tooLarge(name);
  return success(std::move(*upright), !hd.alpha);
}

namespace {

// Writing: rows are filtered and deflated in bands on the worker threads, each band primed with the
// last 32 KB of the band before it, so that together they form one ordinary zlib stream (the bands end
// on byte boundaries with a sync flush, only the last one finishes the stream). libpng then frames it.

constexpr size_t kWindow = 32768;

// Straight colour row: RGBA bytes, or RGB when the picture is opaque.
void rawRow(const uint32_t* src, int w, bool alpha, uint8_t* out) {
  if (alpha) {
    for (int x = 0; x < w; ++x, out += 4) {
      const uint32_t p = unpremultiply(src[x]);
      out[0] = redOf(p), out[1] = greenOf(p), out[2] = blueOf(p), out[3] = alphaOf(p);
    }
  } else {
    for (int x = 0; x < w; ++x, out += 3) {
      const uint32_t p = src[x];
      out[0] = redOf(p), out[1] = greenOf(p), out[2] = blueOf(p);
    }
  }
}

inline uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Filters one row with the given type (0 none, 1 sub, 2 up, 3 average, 4 paeth); prev is all zeros
// for the first row.
void applyFilter(int type, const uint8_t* row, const uint8_t* prev, size_t n, size_t bpp, uint8_t* d) {
  switch (type) {
    case 0: std::memcpy(d, row, n); break;
    case 1:
      std::memcpy(d, row, bpp);
      for (size_t i = bpp; i < n; ++i) d[i] = uint8_t(row[i] - row[i - bpp]);
      break;
    case 2:
      for (size_t i = 0; i < n; ++i) d[i] = uint8_t(row[i] - prev[i]);
      break;
    case 3:
      for (size_t i = 0; i < bpp; ++i) d[i] = uint8_t(row[i] - (prev[i] >> 1));
      for (size_t i = bpp; i < n; ++i) d[i] = uint8_t(row[i] - ((row[i - bpp] + prev[i]) >> 1));
      break;
    default:
      for (size_t i = 0; i < bpp; ++i) d[i] = uint8_t(row[i] - prev[i]);  // paeth(0, b, 0) = b
      for (size_t i = bpp; i < n; ++i) d[i] = uint8_t(row[i] - paeth(row[i - bpp], prev[i], prev[i - bpp]));
      break;
  }
}

// One filtered row (filter byte + data) into out. Level 0 stores rows unfiltered, level 1 always uses
// "up"; higher levels pick per row the filter with the smallest sum of absolute values, as libpng does.
void filterRow(const uint8_t* row, const uint8_t* prev, size_t n, size_t bpp, int level, uint8_t* out,
               uint8_t* scratch) {
  if (level <= 1) {
    out[0] = level == 0 ? 0 : 2;
    applyFilter(out[0], row, prev, n, bpp, out + 1);
    return;
  }
  uint64_t best = UINT64_MAX;
  for (int type = 0; type < 5; ++type) {
    uint8_t* d = type == 0 ? out + 1 : scratch;
    applyFilter(type, row, prev, n, bpp, d);
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += d[i] < 128 ? d[i] : 256 - d[i];
    if (sum < best) {
      best = sum;
      out[0] = uint8_t(type);
      if (type != 0) std::memcpy(out + 1, scratch, n);
    }
  }
}

struct Band {
  std::unique_ptr<uint8_t[]> deflated;  // not cleared first: deflate writes every byte that counts
  size_t deflatedSize = 0;
  uLong adler = 1;
  uLong crc = 0;      // of the deflated bytes, for the IDAT chunk that carries them
  size_t length = 0;  // filtered bytes this band holds
  bool ok = false;
};

struct ZStream {
  z_stream z{};
  bool live = false;
  ~ZStream() {
    if (live) deflateEnd(&z);
  }
};

void compressBand(const Image& img, bool alpha, int level, int y0, int y1, bool last, Band& band) {
  const int w = img.width();
  const size_t bpp = alpha ? 4 : 3, n = size_t(w) * bpp, line = n + 1;
  // Rows before the band whose filtered bytes prime the window.
  const int primeRows = y0 == 0 ? 0 : int(std::min<size_t>(size_t(y0), (kWindow + line - 1) / line));
  const int first = y0 - primeRows;
  const int count = y1 - first;
  std::vector<uint8_t> raw(2 * n, 0), scratch(n);
  // Every byte is written below; clearing 1 MB a band first cost as much as filtering it.
  const auto filtered = std::make_unique_for_overwrite<uint8_t[]>(size_t(count) * line);
  uint8_t* cur = raw.data();
  uint8_t* prev = raw.data() + n;  // zeros above the first row
  if (first > 0) rawRow(img.row(first - 1), w, alpha, prev);
  for (int y = first; y < y1; ++y) {
    rawRow(img.row(y), w, alpha, cur);
    filterRow(cur, prev, n, bpp, level, filtered.get() + size_t(y - first) * line, scratch.data());
    std::swap(cur, prev);
  }
  const uint8_t* data = filtered.get() + size_t(primeRows) * line;
  band.length = size_t(y1 - y0) * line;
  band.adler = adler32(adler32(0, nullptr, 0), data, uInt(band.length));

  ZStream zs;
  if (encodeBufferFails()) return;  // as zlib's own state failing to be had
  if (deflateInit2(&zs.z, level, Z_DEFLATED, -15, 8, level <= 1 ? Z_DEFAULT_STRATEGY : Z_FILTERED) != Z_OK) return;
  zs.live = true;
  if (primeRows > 0) {
    const size_t dict = std::min(kWindow, size_t(primeRows) * line);
    if (deflateSetDictionary(&zs.z, data - dict, uInt(dict)) != Z_OK) return;
  }
  const size_t room = deflateBound(&zs.z, uLong(band.length)) + 64;
  if (encodeBufferFails()) throw std::bad_alloc();
  band.deflated = std::make_unique_for_overwrite<uint8_t[]>(room);
  zs.z.next_in = const_cast<Bytef*>(data);  // zlib does not write through next_in
  zs.z.avail_in = uInt(band.length);
  zs.z.next_out = band.deflated.get();
  zs.z.avail_out = uInt(room);
  const int rc = deflate(&zs.z, last ? Z_FINISH : Z_SYNC_FLUSH);
  if ((last && rc != Z_STREAM_END) || (!last && (rc != Z_OK || zs.z.avail_in != 0))) return;
  band.deflatedSize = room - zs.z.avail_out;
  band.crc = crc32(crc32(0, nullptr, 0), band.deflated.get(), uInt(band.deflatedSize));
  band.ok = true;
}

struct WriteStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  Failure failure;
  std::vector<uint8_t> out;
  WriteStructs() = default;
  WriteStructs(const WriteStructs&) = delete;
  WriteStructs& operator=(const WriteStructs&) = delete;
  ~WriteStructs() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

void writeBytes(png_structp png, png_bytep data, size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// Signature and IHDR from libpng; the chunks after them are written here, straight from the bands.
bool header(WriteStructs& s, const Image& img, bool alpha) {
  s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s.failure, onPngError, onPngWarning);
  if (!s.png) return false;
  s.info = png_create_info_struct(s.png);
  if (!s.info) return false;
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_set_write_fn(s.png, &s.out, writeBytes, nullptr);
  png_set_IHDR(s.png, s.info, png_uint_32(img.width()), png_uint_32(img.height()), 8,
               alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(s.png, s.info);
  return true;
}

void putBigEndian(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// One chunk: its length, type, the parts of its data one after another, and the checksum of type and
// data, made from the parts' own checksums.
struct ChunkPart {
  const uint8_t* data;
  size_t size;
  uLong crc;
};
void putChunk(std::vector<uint8_t>& out, const char (&type)[5], std::initializer_list<ChunkPart> parts) {
  size_t size = 0;
  for (const ChunkPart& p : parts) size += p.size;
  putBigEndian(out, uint32_t(size));
  out.insert(out.end(), type, type + 4);
  uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(type), 4);
  for (const ChunkPart& p : parts) {
    out.insert(out.end(), p.data, p.data + p.size);
    crc = crc32_combine(crc, p.crc, z_off_t(p.size));
  }
  putBigEndian(out, uint32_t(crc));
}

ChunkPart partOf(const uint8_t* data, size_t size) {
  return {data, size, crc32(crc32(0, nullptr, 0), data, uInt(size))};
}

}  // namespace

std::vector<uint8_t> encodePng(const Image& img, int level) {
  const bool alpha = !img.isOpaque() && img.hasTransparency();
  const int h = img.height();
  const size_t line = size_t(img.width()) * (alpha ? 4 : 3) + 1;
  // Bands of about 1 MB of filtered data: enough of them to share out, large enough that priming each
  // with the window costs nothing worth measuring.
  const int bandRows = int(std::clamp<size_t>((size_t(1) << 20) / line, 1, size_t(h)));
  const int bands = (h + bandRows - 1) / bandRows;
  std::vector<Band> parts(static_cast<size_t>(bands));
  rtl::parallelFor(0, bands, 1, [&](int lo, int hi) {
    for (int b = lo; b < hi; ++b)
      compressBand(img, alpha, level, b * bandRows, std::min(h, (b + 1) * bandRows), b == bands - 1, parts[size_t(b)]);
  });
  // The zlib stream: its header (deflate, 32 KB window, the level hint), the bands, the Adler-32 of all
  // the filtered bytes; one IDAT chunk a band, the header in the first and the checksum in the last.
  const uint8_t flg = level <= 1 ? 0x01 : level <= 5 ? 0x5E : level == 6 ? 0x9C : 0xDA;
  const uint8_t zlibHeader[2] = {0x78, flg};
  uLong adler = adler32(0, nullptr, 0);
  size_t size = 64;
  for (const Band& b : parts) {
    // zlib fails only for want of memory here: its output room is the bound it gives.
    if (!b.ok) throw std::bad_alloc();
    adler = adler32_combine(adler, b.adler, z_off_t(b.length));
    size += b.deflatedSize + 12;
  }
  uint8_t checksum[4];
  for (int k = 0; k < 4; ++k) checksum[k] = uint8_t(adler >> (24 - 8 * k));
  WriteStructs s;
  if (!header(s, img, alpha)) throw std::bad_alloc();  // libpng fails here only for want of memory
  if (encodeBufferFails()) throw std::bad_alloc();
  s.out.reserve(s.out.size() + size);
  for (size_t b = 0; b < parts.size(); ++b) {
    const Band& band = parts[b];
    const ChunkPart data{band.deflated.get(), band.deflatedSize, band.crc};
    const ChunkPart none{nullptr, 0, crc32(0, nullptr, 0)};
    const ChunkPart head = b == 0 ? partOf(zlibHeader, 2) : none;
    const ChunkPart tail = b + 1 == parts.size() ? partOf(checksum, 4) : none;
    putChunk(s.out, "IDAT", {head, data, tail});
  }
  putChunk(s.out, "IEND", {});
  return std::move(s.out);
}

}  // namespace gfx::codec::detail
