/*
 * Works out each folder afresh on every call from the environment, the password database,
 * user-dirs.dirs or /proc, and keeps nothing in between. The settings and documents lookups both
 * start at configHome, which itself falls back to a folder under homeDir. A source that gives
 * nothing usable leads to the next fallback or to an empty path.
 */
#include "paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace rtl {
namespace {

// Unset and set to nothing both come back empty, so callers need one test for the two.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// XDG says relative values of these variables are invalid and must be ignored.
fs::path configHome() {
  const fs::path xdg = env("XDG_CONFIG_HOME");
  if (!xdg.empty() && xdg.is_absolute()) return xdg;
  return homeDir() / ".config";
}

bool isDir(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

// One value from user-dirs.dirs: XDG_DOCUMENTS_DIR="$HOME/Documents" (a shell assignment with
// either a path under $HOME or an absolute path).
fs::path userDir(std::string_view key) {
  // If the file cannot be opened, the first getline fails and the result is the empty path, which
  // isDir turns down.
  std::ifstream in(configHome() / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    std::string_view s(line);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    if (s.substr(0, key.size()) != key) continue;
    s.remove_prefix(key.size());
    // Requiring '=' right after the key also rejects longer names that merely begin with it.
    if (s.empty() || s.front() != '=') continue;
    s.remove_prefix(1);
    if (s.size() < 2 || s.front() != '"') continue;
    const size_t close = s.find('"', 1);
    if (close == std::string_view::npos) continue;
    std::string value(s.substr(1, close - 1));
    // With home /home/u, "$HOME/Documents" becomes /home/u/Documents: substr(5) drops "$HOME" and
    // keeps the slash.
    if (value.rfind("$HOME", 0) == 0) value = homeDir().string() + value.substr(5);
    if (value.empty() || value.front() != '/') continue;
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    return fs::path(value).lexically_normal();
  }
  return {};
}

}  // namespace

fs::path homeDir() {
  const std::string home = env("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

fs::path documentsDir() {
  if (const fs::path configured = userDir("XDG_DOCUMENTS_DIR"); isDir(configured)) return configured;
  if (const fs::path docs = homeDir() / "Documents"; isDir(docs)) return docs;
  return homeDir();
}

fs::path settingsDir() { return configHome() / "pictaverne"; }

fs::path executableDir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

}  // namespace rtl
