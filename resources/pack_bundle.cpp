// Build-time tool: packs generated asset files into the program's bundle.
//   pv-pack-bundle OUTPUT.zip NAME=FILE ...
// PNG files are stored (already compressed), everything else is deflated.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/zip.h"

namespace {

// Packs each NAME=FILE argument as one zip entry, in argument order, and stops at the first
// failure: exit code 2 for a malformed argument, 1 for a file or zip error. main reads a file
// whole, asks isPng for the method and hands the bytes to the writer, which must be closed at the
// end. isPng accepts the signature or a .png ending, so a short or empty x.png is stored too.
bool isPng(std::string_view file, const std::vector<uint8_t>& data) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (data.size() >= 8 && std::equal(kSignature, kSignature + 8, data.begin())) return true;
  return file.size() >= 4 && (file.substr(file.size() - 4) == ".png" || file.substr(file.size() - 4) == ".PNG");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.zip NAME=FILE ...\n", argv[0]);
    return 2;
  }
  rtl::ZipWriter zip;
  std::string error;
  if (!zip.create(argv[1], &error)) {
    std::fprintf(stderr, "pv-pack-bundle: %s\n", error.c_str());
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Splits at the first '=', so a path may contain one but a name may not: a=b=c.txt gives name
    // a and file b=c.txt.
    const size_t eq = arg.find('=');
    if (eq == 0 || eq == std::string_view::npos || eq + 1 == arg.size()) {
      std::fprintf(stderr, "pv-pack-bundle: '%s' is not NAME=FILE\n", argv[i]);
      return 2;
    }
    const std::string name(arg.substr(0, eq)), file(arg.substr(eq + 1));
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "pv-pack-bundle: cannot open \"%s\" for %s\n", file.c_str(), name.c_str());
      return 1;
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
      std::fprintf(stderr, "pv-pack-bundle: cannot read \"%s\"\n", file.c_str());
      return 1;
    }
    const auto method = isPng(file, data) ? rtl::ZipCompression::Store : rtl::ZipCompression::Deflate;
    if (!zip.add(name, data, method, &error)) {
      std::fprintf(stderr, "pv-pack-bundle: %s\n", error.c_str());
      return 1;
    }
  }
  if (!zip.close(&error)) {
    std::fprintf(stderr, "pv-pack-bundle: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
