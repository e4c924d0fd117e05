// Writes the small text asset "BundleCheck", whose known contents prove that the generate-and-pack
// steps of the build reach the program's bundle.
#include <cstdio>
#include <string>

#include "rtl/atomic_file.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ASSET_FOLDER\n", argv[0]);
    return 2;
  }
  const std::string path = std::string(argv[1]) + "/BundleCheck.txt";
  if (!rtl::writeFileAtomically(path, {"Pictaverne asset bundle check 1\n"})) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
