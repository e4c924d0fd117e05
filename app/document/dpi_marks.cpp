#include "app/document/dpi_marks.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <zlib.h>

namespace app {

namespace {

// APP1 "Exif": little-endian TIFF, IFD0 at 8 with XResolution (282) and YResolution (283) as RATIONAL
// at TIFF offsets 50 and 58, ResolutionUnit (296) = 2 (inches), no next IFD, then 300/1 twice.
constexpr std::array<uint8_t, 76> kExifSegment = {
    0xFF, 0xE1, 0x00, 0x4A, 0x45, 0x78, 0x69, 0x66, 0x00, 0x00,              // marker, length 74, "Exif\0\0"
    0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00,                          // "II", 42, IFD0 at 8
    0x03, 0x00,                                                              // three entries
    0x1A, 0x01, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x32, 0x00, 0x00, 0x00,  // XResolution -> 50
    0x1B, 0x01, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x3A, 0x00, 0x00, 0x00,  // YResolution -> 58
    0x28, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,  // ResolutionUnit = inch
    0x00, 0x00, 0x00, 0x00,                                                  // no next IFD
    0x2C, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,                          // 300 / 1
    0x2C, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,                          // 300 / 1
};

constexpr std::array<uint8_t, 6> kExifId = {0x45, 0x78, 0x69, 0x66, 0x00, 0x00};
constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

uint32_t readBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void writeBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

std::array<uint8_t, 21> makePhysChunk() {
  std::array<uint8_t, 21> chunk{};
  writeBE32(&chunk[0], 9);
  std::memcpy(&chunk[4], "pHYs", 4);
  writeBE32(&chunk[8], 11811);  // 300 dpi in pixels per metre, to the nearest whole number
  writeBE32(&chunk[12], 11811);
  chunk[16] = 1;  // unit: metre
  writeBE32(&chunk[17], uint32_t(crc32(0L, &chunk[4], 13)));
  return chunk;
}

void append(std::vector<uint8_t>& out, const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); }

}  // namespace

std::vector<uint8_t> addJpegDpiMarks(std::vector<uint8_t> jpeg) {
  const size_t size = jpeg.size();
  if (size < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return jpeg;
  const uint8_t* in = jpeg.data();
  std::vector<uint8_t> out;
  out.reserve(size + kExifSegment.size());
  out.push_back(0xFF);
  out.push_back(0xD8);
  bool inserted = false;
  const auto insert = [&] {
    if (!inserted) append(out, kExifSegment.data(), kExifSegment.size());
    inserted = true;
  };
  size_t pos = 2;
  while (pos + 1 < size) {
    const uint8_t b0 = in[pos], b1 = in[pos + 1];
    if (b0 != 0xFF) {
      append(out, in + pos, 2);
      pos += 2;
      continue;
    }
    if (b1 != 0xE0 && b1 != 0xE1) {
      // The first marker that is no APP0/APP1: the image data follows, copied as it stands.
      insert();
      append(out, in + pos, size - pos);
      return out;
    }
    // Lengths count their own two bytes; anything shorter or running past the end is a broken file.
    if (pos + 4 > size) return jpeg;
    const size_t length = size_t(in[pos + 2]) << 8 | in[pos + 3];
    if (length < 2 || length > size - pos - 2) return jpeg;
    const bool oldExif = b1 == 0xE1 && length >= 2 + kExifId.size() &&
                         std::equal(kExifId.begin(), kExifId.end(), in + pos + 4);
    if (!oldExif) append(out, in + pos, 2 + length);
    if (b1 == 0xE0) insert();
    pos += 2 + length;
  }
  // No image data after the application segments: not a picture we should touch.
  return jpeg;
}

std::vector<uint8_t> addPngDpiMarks(std::vector<uint8_t> png) {
  const size_t size = png.size();
  if (size < kPngSignature.size() || !std::equal(kPngSignature.begin(), kPngSignature.end(), png.begin())) return png;
  const uint8_t* in = png.data();
  static const std::array<uint8_t, 21> kPhys = makePhysChunk();
  std::vector<uint8_t> out;
  out.reserve(size + kPhys.size());
  append(out, in, kPngSignature.size());
  size_t pos = kPngSignature.size();
  bool first = true;
  while (pos < size) {
    // Length, type and CRC take 12 bytes around the data.
    if (size - pos < 12) return png;
    const uint64_t chunkSize = uint64_t(readBE32(in + pos)) + 12;
    if (chunkSize > size - pos) return png;
    const uint8_t* type = in + pos + 4;
    if (first) {
      if (std::memcmp(type, "IHDR", 4) != 0) return png;
      append(out, in + pos, size_t(chunkSize));
      append(out, kPhys.data(), kPhys.size());
      first = false;
    } else if (std::memcmp(type, "pHYs", 4) != 0) {
      append(out, in + pos, size_t(chunkSize));
    }
    pos += size_t(chunkSize);
    if (std::memcmp(type, "IEND", 4) == 0) {
      append(out, in + pos, size - pos);  // whatever trails the image stays as it was
      return out;
    }
  }
  return png;  // no IEND: truncated
}

}  // namespace app
