#include "rtl/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace rtl {
namespace {

std::mutex faultMutex;
std::optional<WriteFault> activeFault;

std::optional<WriteFault> currentFault() {
  std::lock_guard lock(faultMutex);
  return activeFault;
}

// Closes a descriptor on every path out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Removes the temporary file unless it became the target.
struct TempGuard {
  std::string name;
  bool committed = false;
  ~TempGuard() {
    if (!name.empty() && !committed) ::unlink(name.c_str());
  }
};

// The file a rename must replace: a link's target, so the link survives the save.
fs::path replacedFile(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
  const fs::path target = fs::weakly_canonical(path, ec);
  return ec ? path : target;
}

// Writes everything, resuming after short writes and interruptions; an injected fault strikes once
// `budget` bytes have gone. Sets errno and returns false on failure.
bool writeAll(int fd, std::string_view s, std::optional<size_t>& budget, int faultError) {
  while (!s.empty()) {
    size_t chunk = s.size();
    if (budget) {
      if (*budget == 0) {
        errno = faultError;
        return false;
      }
      chunk = std::min(chunk, *budget);
    }
    const ssize_t n = ::write(fd, s.data(), chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (budget) *budget -= size_t(n);
    s.remove_prefix(size_t(n));
  }
  return true;
}

}  // namespace

ScopedWriteFault::ScopedWriteFault(const WriteFault& fault) {
  std::lock_guard lock(faultMutex);
  activeFault = fault;
}

ScopedWriteFault::~ScopedWriteFault() {
  std::lock_guard lock(faultMutex);
  activeFault.reset();
}

bool writeFileAtomically(const fs::path& path, std::span<const std::string_view> pieces, std::string* error) {
  const auto fail = [&](const char* what, int code) {
    if (error) *error = std::string("Cannot ") + what + " \"" + path.string() + "\": " + std::strerror(code);
    return false;
  };
  const std::optional<WriteFault> fault = currentFault();
  const auto faultAt = [&](WriteFaultStage stage) { return fault && fault->stage == stage; };

  const fs::path target = replacedFile(path);
  struct stat old {};
  const bool replacing = ::stat(target.c_str(), &old) == 0;
  if (replacing && S_ISDIR(old.st_mode)) return fail("replace", EISDIR);
  // A rename would replace a file the user made read-only; writing it in place would not have.
  if (replacing && ::access(target.c_str(), W_OK) != 0 && errno == EACCES) return fail("write", EACCES);

  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // A fresh hidden name per attempt; created 0666 so the umask applies as for any new file.
  static std::atomic<uint64_t> counter{0};
  // Cut so that the temporary name stays within the file system's limit when the target's is near it.
  const std::string stem = target.filename().string().substr(0, 200);
  TempGuard temp;
  Fd fd;
  for (int attempt = 0; attempt < 100 && fd.fd < 0; ++attempt) {
    temp.name = (dir / ("." + stem + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1))))
                    .string();
    fd.fd = ::open(temp.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd.fd < 0 && errno != EEXIST) break;
  }
  if (fd.fd < 0) {
    const int code = errno;
    temp.name.clear();  // nothing of ours to remove
    return fail("write", code);
  }
  if (replacing) ::fchmod(fd.fd, old.st_mode & 07777);

  std::optional<size_t> budget;
  if (faultAt(WriteFaultStage::Write)) budget = fault->afterBytes;
  for (const std::string_view piece : pieces)
    if (!writeAll(fd.fd, piece, budget, fault ? fault->error : 0)) return fail("write", errno);
  // Some file systems report a full disk only when the data is flushed.
  if (faultAt(WriteFaultStage::Sync)) return fail("write", fault->error);
  if (::fsync(fd.fd) != 0) return fail("write", errno);
  const int closed = ::close(fd.fd);
  fd.fd = -1;
  if (closed != 0) return fail("write", errno);
  if (faultAt(WriteFaultStage::Rename)) return fail("replace", fault->error);
  if (std::rename(temp.name.c_str(), target.c_str()) != 0) return fail("replace", errno);
  temp.committed = true;
  // The rename itself reaches the disk with the folder; a failure here loses nothing already saved.
  if (Fd folder{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)}; folder.fd >= 0) ::fsync(folder.fd);
  return true;
}

bool writeFileAtomically(const fs::path& path, std::initializer_list<std::string_view> pieces, std::string* error) {
  return writeFileAtomically(path, std::span<const std::string_view>(pieces.begin(), pieces.size()), error);
}

bool writeFileAtomically(const fs::path& path, std::span<const uint8_t> bytes, std::string* error) {
  const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return writeFileAtomically(path, {data}, error);
}

}  // namespace rtl
