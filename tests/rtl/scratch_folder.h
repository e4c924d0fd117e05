// A folder of its own for the running test, under the system's temporary folder.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace testing_support {

namespace detail {

// Removes the folders handed out during a test once the test has ended, however it ended, so that
// runs leave nothing behind in the temporary folder.
class ScratchSweeper : public ::testing::EmptyTestEventListener {
public:
  static ScratchSweeper& instance() {
    // The listener list owns it.
    static ScratchSweeper* const kSweeper = [] {
      auto* s = new ScratchSweeper;
      ::testing::UnitTest::GetInstance()->listeners().Append(s);
      return s;
    }();
    return *kSweeper;
  }
  void add(const std::filesystem::path& dir) { folders_.push_back(dir); }
  void OnTestEnd(const ::testing::TestInfo&) override {
    std::error_code ignored;
    for (const std::filesystem::path& dir : folders_) std::filesystem::remove_all(dir, ignored);
    folders_.clear();
  }

private:
  std::vector<std::filesystem::path> folders_;
};

}  // namespace detail

// Named after the process and the running test, so parallel tests never share one; emptied before it
// is handed out, and removed when the test ends.
inline std::filesystem::path freshScratchFolder(const std::string& prefix) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    (prefix + "-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  detail::ScratchSweeper::instance().add(dir);
  return dir;
}

}  // namespace testing_support
