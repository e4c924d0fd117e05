// The 300-dpi marks written into saved pictures: pure byte rewrites of what the encoder produced.
#pragma once
#include <cstdint>
#include <vector>

namespace app {

// Inserts a 76-byte Exif APP1 segment declaring 300 x 300 dots per inch: right after the first APP0
// (the JFIF header) when there is one, otherwise right after SOI and any APP1 segments before the first
// other marker. Exif APP1 segments met before that marker are dropped (the new one replaces them); other
// APP1 segments (XMP) and everything from the first other marker on stay byte for byte.
// Input that is not a JPEG, or whose segment lengths run past the end, is returned unchanged.
std::vector<uint8_t> addJpegDpiMarks(std::vector<uint8_t> jpeg);

// Inserts a pHYs chunk of 11811 x 11811 pixels per metre (300 dpi) right after IHDR; a pHYs already
// present is dropped, since a PNG may hold only one. Input that is not a PNG starting with IHDR, or whose
// chunk lengths run past the end, is returned unchanged.
std::vector<uint8_t> addPngDpiMarks(std::vector<uint8_t> png);

}  // namespace app
