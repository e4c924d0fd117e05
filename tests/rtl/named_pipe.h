// A named pipe for the tests of readers that must refuse one before opening it. Should a reader open
// it all the same, a writer that keeps coming and going lets the open go on with nothing to read, so
// that such a test fails instead of waiting for ever.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace testing_support {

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

}  // namespace testing_support
