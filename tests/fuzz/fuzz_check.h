// What every fuzz target shares: the check that turns a broken promise of a reader into a crash the
// fuzzer records, one thread for parallel loops, and scratch files for readers that only take paths.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "rtl/parallel.h"

namespace fuzz {

inline void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// Parallel loops run on the calling thread: a campaign keeps to one core, and a run repeats exactly.
inline void oneThread() {
  if (rtl::workerCount() != 1) rtl::setWorkerCount(1);
}

// A file of this process under the temporary folder (shared memory when there is one, so the fuzzer's
// thousands of writes a second stay off the disk), removed when the program ends.
class ScratchFile {
public:
  explicit ScratchFile(const std::string& suffix) {
    const std::filesystem::path shm = "/dev/shm";
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::is_directory(shm, ec) ? shm
                                                                             : std::filesystem::temp_directory_path();
    path_ = dir / ("pv-fuzz-" + std::to_string(::getpid()) + suffix);
  }
  ~ScratchFile() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::filesystem::path& write(const uint8_t* data, size_t size) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    out.close();
    check(bool(out), "the scratch file could not be written");
    return path_;
  }

private:
  std::filesystem::path path_;
};

}  // namespace fuzz
