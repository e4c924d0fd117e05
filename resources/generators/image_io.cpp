/*
 * Converts between Raster pixels and PNG or JPEG data, with a different cleanup scheme for each
 * library. libpng errors become C++ exceptions, so a guard frees its structs during unwinding:
 * encodePng lets the exception out, while readPngRgba catches it and returns nullopt. libjpeg
 * errors arrive by a long jump back into readJpegRgb, which destroys the decompressor by hand.
 * Encoding builds the complete PNG in memory, and writeBytes puts finished bytes on disk as a
 * separate step.
 */
#include "resources/generators/image_io.h"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <span>
#include <stdexcept>

#include "rtl/atomic_file.h"

namespace pv::gen {

namespace {

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

void pngWrite(png_structp png, png_bytep data, png_size_t len) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + len);
}
void pngFlush(png_structp) {}
// libpng requires that its error handler not return; throwing meets that and lets the callers'
// Guard destructors run.
[[noreturn]] void pngError(png_structp, png_const_charp msg) {
  throw std::runtime_error(std::string("libpng: ") + msg);
}
void pngWarning(png_structp, png_const_charp) {}

}  // namespace

std::vector<uint8_t> encodePng(const Raster& r, int zlibLevel) {
  std::vector<uint8_t> out;
  out.reserve(size_t(r.w) * r.h);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (!png) throw std::runtime_error("libpng: cannot create writer");
  png_infop info = png_create_info_struct(png);
  struct Guard {
    png_structp* p;
    png_infop* i;
    ~Guard() { png_destroy_write_struct(p, i); }
  } guard{&png, &info};
  png_set_write_fn(png, &out, pngWrite, pngFlush);
  const int type = r.channels == 1 ? PNG_COLOR_TYPE_GRAY : r.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA;
  png_set_IHDR(png, info, png_uint_32(r.w), png_uint_32(r.h), 8, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, zlibLevel);
  png_write_info(png, info);
  for (int y = 0; y < r.h; ++y) png_write_row(png, const_cast<png_bytep>(r.row(y)));
  png_write_end(png, info);
  return out;
}

std::optional<Raster> readPngRgba(const std::filesystem::path& file) {
  FilePtr f(std::fopen(file.c_str(), "rb"));
  if (!f) return std::nullopt;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  struct Guard {
    png_structp* p;
    png_infop* i;
    ~Guard() { png_destroy_read_struct(p, i, nullptr); }
  } guard{&png, &info};
  try {
    png_init_io(png, f.get());
    png_read_info(png, info);
    // These steps bring the source layouts to four bytes per pixel: a 16-bit gray sample goes from
    // 2 bytes to 1, then to 3 as RGB, then to 4 with opaque alpha. An alpha channel already
    // present is kept. They must precede png_read_update_info, which fixes the row size the Raster
    // has to match.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    Raster r(int(png_get_image_width(png, info)), int(png_get_image_height(png, info)), 4);
    std::vector<png_bytep> rows(size_t(r.h));
    for (int y = 0; y < r.h; ++y) rows[size_t(y)] = r.row(y);
    png_read_image(png, rows.data());
    return r;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

namespace {

// mgr must stay the first member: libjpeg hands back only a pointer to it, and jpegExit casts that
// to the whole struct to reach jump.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};
void jpegExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }

}  // namespace

std::optional<Raster> readJpegRgb(const std::filesystem::path& file) {
  FilePtr f(std::fopen(file.c_str(), "rb"));
  if (!f) return std::nullopt;
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  // Set after jpeg_std_error, which fills in the default handlers; its own error_exit would end
  // the process.
  err.mgr.error_exit = jpegExit;
  // Declared before setjmp in this frame, so the long jump back here skips no destructor.
  auto raster = std::make_unique<Raster>();
  // Armed before the first call that can fail. cinfo starts zeroed, so destroying it works even if
  // creation itself failed.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return std::nullopt;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f.get());
  jpeg_read_header(&cinfo, TRUE);
  // Must follow jpeg_read_header, which sets a default output colour space from the file, and
  // precede jpeg_start_decompress, which computes the output size used below.
  cinfo.out_color_space = JCS_RGB;
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&cinfo);
  *raster = Raster(int(cinfo.output_width), int(cinfo.output_height), 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = raster->row(int(cinfo.output_scanline));
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return std::move(*raster);
}

void writeBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
  if (std::string error; !rtl::writeFileAtomically(file, std::span<const uint8_t>(bytes), &error))
    throw std::runtime_error(error);
}

}  // namespace pv::gen
