// Files that readers must refuse before they open them, for the tests of those readers.
#pragma once
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace testing_support {

// A named pipe. Should a reader open it all the same, a writer that keeps coming and going lets the
// open go on with nothing to read, so that such a test fails instead of waiting for ever.
class NamedPipe {
public:
  explicit NamedPipe(std::filesystem::path path) : path_(std::move(path)) {
    made_ = ::mkfifo(path_.c_str(), 0644) == 0;
    writer_ = std::thread([this] {
      while (!over_) {
        // Succeeds only while a reader waits in its open.
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~NamedPipe() {
    over_ = true;
    writer_.join();
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  NamedPipe(const NamedPipe&) = delete;
  NamedPipe& operator=(const NamedPipe&) = delete;

  bool made() const { return made_; }
  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
  bool made_ = false;
  std::atomic<bool> over_{false};
  std::thread writer_;
};

// While alive, this thread reads files as a user without the right to read every file: root too, whose
// overriding capabilities it sets aside (they stay permitted, so they come back afterwards).
class WithoutReadOverride {
public:
  WithoutReadOverride() {
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2];
    std::memcpy(lowered, saved_, sizeof lowered);
    lowered[0].effective &= ~(1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH);
    lowered_ = ::syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~WithoutReadOverride() {
    if (lowered_) ::syscall(SYS_capset, &header_, saved_);
  }
  WithoutReadOverride(const WithoutReadOverride&) = delete;
  WithoutReadOverride& operator=(const WithoutReadOverride&) = delete;

  // False when root's capabilities could not be set aside: then nothing can be kept from it.
  bool holds() const { return lowered_ || ::geteuid() != 0; }

private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool lowered_ = false;
};

}  // namespace testing_support
