// Format sniffing, file reading and the encode dispatch; the formats themselves live in codec_*.cpp.
#include "codec.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "codec_internal.h"
#include "pixel.h"
#include "rtl/parallel.h"
#include "rtl/readable_file.h"

namespace gfx::codec {

namespace {

// Files beyond this are not pictures we could hold anyway (2 GB of pixels is the buffer limit).
constexpr uintmax_t kMaxFileBytes = uintmax_t(1) << 30;

// The size test comes first so that the comparison never reads past the data. With `at` 8 and a
// four-byte signature, anything under 12 bytes is simply no match.
bool startsWith(detail::Bytes b, std::initializer_list<uint8_t> sig, size_t at = 0) {
  if (b.size() < at + sig.size()) return false;
  return std::equal(sig.begin(), sig.end(), b.begin() + ptrdiff_t(at));
}

// Lets a unique_ptr close the file on every return path. The pointer skips its deleter when null,
// so a failed open never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

namespace {

// The formats' first bytes all differ, so the order of these tests does not affect the result.
Decoded decodeAny(std::span<const uint8_t> bytes, std::string_view name, const DecodeLimits& limits) {
  using namespace detail;
  if (startsWith(bytes, {0xFF, 0xD8, 0xFF})) return decodeJpeg(bytes, name, limits);
  if (startsWith(bytes, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return decodePng(bytes, name, limits);
  // RIFF is a general container, so its form type at byte 8 must match too; bytes 4 to 7 hold a
  // length and are skipped.
  if (startsWith(bytes, {'R', 'I', 'F', 'F'}) && startsWith(bytes, {'W', 'E', 'B', 'P'}, 8))
    return decodeWebP(bytes, name, limits);
  if (startsWith(bytes, {'G', 'I', 'F', '8'}) && (startsWith(bytes, {'7', 'a'}, 4) || startsWith(bytes, {'9', 'a'}, 4)))
    return decodeGif(bytes, name, limits);
  // II marks little-endian and MM big-endian data; 42 is classic TIFF and 43 BigTIFF.
  if (startsWith(bytes, {'I', 'I', 42, 0}) || startsWith(bytes, {'M', 'M', 0, 42}) ||
      startsWith(bytes, {'I', 'I', 43, 0}) || startsWith(bytes, {'M', 'M', 0, 43}))
    return decodeTiff(bytes, name, limits);
  if (startsWith(bytes, {'B', 'M'})) return decodeBmp(bytes, name, limits);
  return unreadable(name, "not a picture format this program reads");
}

}  // namespace

Decoded decode(std::span<const uint8_t> bytes, std::string_view name, const DecodeLimits& limits) {
  using namespace detail;
  if (bytes.empty()) return unreadable(name, "the file is empty");
  if (!keepGoing(limits, 0.0)) return stopped(name);
  Decoded d = decodeAny(bytes, name, limits);
  // Asked only after a success, so a failed decode keeps its own status and message, while a late
  // stop drops the finished picture.
  if (d && !keepGoing(limits, 1.0)) return stopped(name);
  return d;
}

namespace {
// A running total that is never reset: to measure one decode, take the difference before and after
// it on the same thread.
thread_local uint64_t allocatedOnThread = 0;
}  // namespace

uint64_t decoderBytesAllocated() { return allocatedOnThread; }

Decoded decodeFile(const std::filesystem::path& file, const DecodeLimits& limits) {
  const std::string name = file.string();
  if (const rtl::FileCheck check = rtl::checkReadableFile(file); !check.readable())
    return detail::unreadable(name, check.reason);
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec) return detail::unreadable(name, ec.message());
  if (size > kMaxFileBytes) return detail::unreadable(name, "the file is too large to be a picture");
  const std::unique_ptr<std::FILE, FileCloser> f(std::fopen(name.c_str(), "rb"));
  if (!f) return detail::unreadable(name, std::strerror(errno));
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // A file that shrank since its size was taken fails here. An empty one skips the read, and
  // decode reports it.
  if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size())
    return detail::unreadable(name, "the file could not be read completely");
  return decode(bytes, name, limits);
}

namespace {
std::atomic<bool> encodeFaultArmed{false};
std::atomic<int> encodeBuffersToFault{0};
std::atomic<bool> encodeFaultHappened{false};
}  // namespace

// The state is shared by the whole process, so keep only one of these alive at a time: a second
// would overwrite the count, and the end of either disarms both.
EncodeFault::EncodeFault(int failAt) {
  encodeBuffersToFault.store(failAt);
  encodeFaultHappened.store(false);
  encodeFaultArmed.store(true);
}

EncodeFault::~EncodeFault() { encodeFaultArmed.store(false); }

bool EncodeFault::happened() const { return encodeFaultHappened.load(); }

// Out-of-range quality is clamped, not refused: 90 for PNG becomes level 9.
std::vector<uint8_t> encode(const Image& img, Format f, int quality) {
  if (img.width() <= 0 || img.height() <= 0) return {};
  switch (f) {
    case Format::Jpeg: return detail::encodeJpeg(img, std::clamp(quality, 0, 100));
    case Format::Png: return detail::encodePng(img, std::clamp(quality, 0, 9));
    case Format::WebP: return detail::encodeWebP(img, std::clamp(quality, 0, 100));
  }
  return {};
}

std::optional<Format> formatForExtension(std::string_view ext) {
  std::string e(ext);
  // The cast matters because tolower is undefined for negative char values other than EOF.
  for (char& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (e == ".jpg" || e == ".jpeg") return Format::Jpeg;
  if (e == ".png") return Format::Png;
  if (e == ".webp") return Format::WebP;
  return std::nullopt;
}

namespace detail {

void countAllocation(uint64_t bytes) { allocatedOnThread += bytes; }

bool encodeBufferFails() {
  if (!encodeFaultArmed.load(std::memory_order_relaxed)) return false;
  // fetch_sub returns the value before the subtraction, so with failAt 3 the calls see 3, 2, 1 and
  // the third fails. Later calls see 0 and below and pass, and only one thread can get the 1.
  if (encodeBuffersToFault.fetch_sub(1) != 1) return false;
  encodeFaultHappened.store(true);
  return true;
}

// Run this once per buffer: a second pass would darken translucent pixels again.
void premultiplyRows(PixelBuffer& px) {
  const int w = px.width();
  rtl::parallelFor(0, px.height(), 64, [&px, w](int lo, int hi) {
    for (int y = lo; y < hi; ++y) {
      uint32_t* row = px.row(y);
      for (int x = 0; x < w; ++x) {
        const uint32_t p = row[x];
        // Alpha is the top byte, so this picks alpha below 255; opaque pixels would not change.
        if (p < 0xFF000000u) row[x] = premultiply(p);
      }
    }
  });
}

}  // namespace detail

}  // namespace gfx::codec
