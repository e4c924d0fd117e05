// Zip archives over libzip: reading untrusted archives safely (sizes checked before inflating),
// and writing archives from memory (the asset bundle, exports).
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct zip;
struct zip_source;

namespace rtl {

struct ZipEntry {
  std::string name;   // UTF-8, '/' separated; folders end in '/'
  uint64_t size = 0;  // uncompressed size as the archive declares it
  bool isDirectory = false;
};

// What one reader takes from an archive at most: more entries than maxEntries refuse the archive at
// open; reads that together would inflate more than maxTotalBytes are refused (entries that share
// their data can otherwise turn a small archive into any amount).
struct ZipLimits {
  size_t maxEntries = 65535;  // the classic format's own limit
  uint64_t maxTotalBytes = uint64_t(4) << 30;
};

// Reads one archive. Not thread-safe: one reader per thread, or lock around it. Every error
// message names the archive (its path, or the label given for a memory buffer).
class ZipReader {
public:
  ZipReader();
  ~ZipReader();
  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;

  bool open(const std::filesystem::path& path, std::string* error = nullptr, const ZipLimits& limits = {});
  // Reads an archive held in memory; the reader keeps its own copy. Memory that cannot be had for it
  // throws std::bad_alloc.
  bool openMemory(std::span<const uint8_t> data, std::string label, std::string* error = nullptr,
                  const ZipLimits& limits = {});
  void close();
  bool isOpen() const { return zip_ != nullptr; }
  const std::string& label() const { return label_; }

  const std::vector<ZipEntry>& entries() const { return entries_; }
  std::optional<size_t> indexOf(std::string_view name) const;

  // Reads an entry whole. An entry declaring more than maxBytes, more than its stored data could
  // inflate to, or more than the reader's total allows is refused before anything is inflated; one
  // whose data turns out longer or shorter than declared, or fails its checksum, is an error too.
  // Memory that cannot be had, for the entry's bytes or for inflating them, throws std::bad_alloc:
  // that says nothing about the archive.
  std::optional<std::vector<uint8_t>> read(size_t index, size_t maxBytes, std::string* error = nullptr);
  std::optional<std::vector<uint8_t>> read(std::string_view name, size_t maxBytes, std::string* error = nullptr);

private:
  bool finishOpen(struct zip* z, std::string* error);
  struct zip* zip_ = nullptr;
  std::unique_ptr<std::vector<uint8_t>> memory_;  // backing store of a memory archive
  std::string label_;
  std::vector<ZipEntry> entries_;
  std::vector<uint64_t> mostInflated_;  // per entry, the most its stored data can give
  ZipLimits limits_;
  uint64_t bytesRead_ = 0;
};

// For tests: while one lives, the `failAt`-th entry read (1 the first, on any thread) finds no memory
// for the entry's bytes.
class ZipReadFault {
public:
  explicit ZipReadFault(int failAt);
  ~ZipReadFault();
  ZipReadFault(const ZipReadFault&) = delete;
  ZipReadFault& operator=(const ZipReadFault&) = delete;
  bool happened() const;  // the failing read was asked for
};

enum class ZipCompression { Store, Deflate };

// Builds an archive in memory; nothing is written until close(), which writes it through
// writeFileAtomically (an archive without entries is not written at all). Destroying an unclosed
// writer discards it. Entry times are fixed so that the same input always gives the same bytes.
class ZipWriter {
public:
  ZipWriter();
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  bool create(const std::filesystem::path& path, std::string* error = nullptr);
  bool add(std::string_view name, std::span<const uint8_t> data, ZipCompression compression,
           std::string* error = nullptr);
  bool addDirectory(std::string_view name, std::string* error = nullptr);
  bool close(std::string* error = nullptr);

private:
  bool finishEntry(int64_t index, std::string_view name, std::string* error);
  void discard();
  struct zip* zip_ = nullptr;
  struct zip_source* archive_ = nullptr;  // the archive's bytes, filled by zip_close()
  std::filesystem::path path_;
  std::string label_;
  std::deque<std::vector<uint8_t>> buffers_;  // libzip reads the data only at close()
};

}  // namespace rtl
