// Writing whole files so that a failure never costs the old one: the bytes go to a temporary file
// in the same folder, are flushed to the disk, and only then take the old file's place by a rename.
// Every file the program writes (pictures, parameter files, settings, archives) goes through here.
#pragma once
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace rtl {

// Writes the pieces, one after another, as the whole new content of `path`. Readers see the old file
// or the complete new one, never a part. On any failure the old file is left as it was, the temporary
// file is removed, and false comes back with a message naming the file and the reason. An existing
// file keeps its permissions; a symbolic link keeps pointing at its target, which is replaced; a file
// the user may not write is refused rather than replaced.
bool writeFileAtomically(const std::filesystem::path& path, std::span<const std::string_view> pieces,
                         std::string* error = nullptr);
bool writeFileAtomically(const std::filesystem::path& path, std::initializer_list<std::string_view> pieces,
                         std::string* error = nullptr);
bool writeFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                         std::string* error = nullptr);

// Where an injected failure strikes.
enum class WriteFaultStage {
  Write,   // the write that would pass `afterBytes` bytes of the new content
  Sync,    // flushing the temporary file to the disk
  Rename,  // putting the temporary file in the old one's place
};

// A disk that fails: EIO for a failing device, ENOSPC for a full one, EFBIG, EDQUOT...
struct WriteFault {
  WriteFaultStage stage = WriteFaultStage::Write;
  size_t afterBytes = 0;  // Write: bytes that still reach the temporary file before the failure
  int error = EIO;
};

// Test seam: while alive, every atomic write in the process fails as `fault` says. Not nestable.
class ScopedWriteFault {
public:
  explicit ScopedWriteFault(const WriteFault& fault);
  ~ScopedWriteFault();
  ScopedWriteFault(const ScopedWriteFault&) = delete;
  ScopedWriteFault& operator=(const ScopedWriteFault&) = delete;
};

}  // namespace rtl
