/*
 * The first call decodes the picture into a function-local static; later calls return that same
 * reference.
 */
#include "bench_photo.h"

#include <cstdio>
#include <cstdlib>

#include "gfx/codec.h"

namespace bench {

const gfx::ImageRef& photo() {
  static const gfx::ImageRef kPicture = [] {
    auto d = gfx::codec::decodeFile(kPhotoPath);
    // Exiting here lets callers dereference the picture without a null check.
    if (!d.image) {
      std::fprintf(stderr, "benchmark photo not readable: %s\n", d.message.c_str());
      std::exit(1);
    }
    return d.image;
  }();
  return kPicture;
}

}  // namespace bench
