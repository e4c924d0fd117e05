/*
 * Reads and writes zip archives through libzip. Both ways of opening a reader end in finishOpen,
 * which lists the entries and works out the most each can inflate to; read checks an entry against
 * those figures, the caller's limit and a running total before it asks libzip for data. The writer
 * goes through create, add and close in that order, holding a copy of all added data until close
 * has built the archive in memory and passes the bytes on to be written. Failures return false or
 * nullopt with an optional message.
 */
#include "zip.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <utility>

#include "rtl/atomic_file.h"
#include "rtl/readable_file.h"

namespace rtl {
namespace {

void setError(std::string* error, std::string message) {
  if (error) *error = std::move(message);
}

std::string codeMessage(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  // The text belongs to the error object, so it is copied before zip_error_fini releases it.
  std::string s = zip_error_strerror(&e);
  zip_error_fini(&e);
  return s;
}

std::atomic<bool> readFaultArmed{false};
std::atomic<int> readsToFault{0};
std::atomic<bool> readFaultHappened{false};

bool readFaultDue() {
  if (!readFaultArmed.load(std::memory_order_relaxed)) return false;
  // fetch_sub returns the value before the subtraction. With failAt 3 successive reads see 3, 2
  // and 1, so the third one fails; later reads see 0 and below and go through.
  if (readsToFault.fetch_sub(1) != 1) return false;
  readFaultHappened.store(true);
  return true;
}

// Whether libzip failed for want of memory, its own or the inflater's.
bool outOfMemory(zip_error_t* e) {
  // The system code is a zlib code only when the zip code is ZIP_ER_ZLIB, so Z_MEM_ERROR must not
  // be looked for under other codes.
  const int code = zip_error_code_zip(e);
  return code == ZIP_ER_MEMORY || (code == ZIP_ER_ZLIB && zip_error_code_system(e) == Z_MEM_ERROR);
}

struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// The most an entry's stored bytes can give: stored data as it stands; deflate at most 1032 times (a
// length/distance pair of at least two bits gives at most 258 bytes). Other methods: no useful bound.
uint64_t mostInflated(const zip_stat_t& st) {
  // UINT64_MAX means no bound, so read never refuses on this ground. For example, 10 stored bytes
  // allow 10 when stored and 10 * 1032 + 8 = 10328 when deflated; the division guards the product
  // against overflow.
  if (!(st.valid & ZIP_STAT_COMP_SIZE) || !(st.valid & ZIP_STAT_COMP_METHOD)) return UINT64_MAX;
  if (st.comp_method == ZIP_CM_STORE) return st.comp_size;
  if (st.comp_method == ZIP_CM_DEFLATE) return st.comp_size > UINT64_MAX / 1032 ? UINT64_MAX : st.comp_size * 1032 + 8;
  return UINT64_MAX;
}

// Fixed entry time (1 Jan 2020, 00:00) in DOS format: reproducible archives.
constexpr zip_uint16_t kDosDate = ((2020 - 1980) << 9) | (1 << 5) | 1;
// Zero is midnight. The date above packs years since 1980, month and day: 40 << 9 | 1 << 5 | 1 =
// 20513.
constexpr zip_uint16_t kDosTime = 0;

}  // namespace

ZipReader::ZipReader() = default;
ZipReader::~ZipReader() { close(); }

// The source's zip_ becomes null, so its destructor has no archive to discard. memory_ moves as a
// pointer, which leaves the bytes libzip reads from at the same address.
ZipReader::ZipReader(ZipReader&& o) noexcept
    : zip_(std::exchange(o.zip_, nullptr)),
      memory_(std::move(o.memory_)),
      label_(std::move(o.label_)),
      entries_(std::move(o.entries_)),
      mostInflated_(std::move(o.mostInflated_)),
      limits_(o.limits_),
      bytesRead_(o.bytesRead_) {}

ZipReader& ZipReader::operator=(ZipReader&& o) noexcept {
  // Without this test a self-move would close the very archive it is meant to keep.
  if (this != &o) {
    close();
    zip_ = std::exchange(o.zip_, nullptr);
    memory_ = std::move(o.memory_);
    label_ = std::move(o.label_);
    entries_ = std::move(o.entries_);
    mostInflated_ = std::move(o.mostInflated_);
    limits_ = o.limits_;
    bytesRead_ = o.bytesRead_;
  }
  return *this;
}

void ZipReader::close() {
  // Must come before memory_ is released, because an archive opened from memory still refers to
  // those bytes. label_ is kept, so a later read can name the archive when it reports that it is
  // not open.
  if (zip_) zip_discard(zip_);
  zip_ = nullptr;
  memory_.reset();
  entries_.clear();
  mostInflated_.clear();
  bytesRead_ = 0;
}

bool ZipReader::open(const std::filesystem::path& path, std::string* error, const ZipLimits& limits) {
  close();
  limits_ = limits;
  label_ = path.string();
  if (const FileCheck check = checkReadableFile(path); !check.readable()) {
    setError(error, "Cannot open the archive \"" + label_ + "\": " + check.reason);
    return false;
  }
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!z) {
    setError(error, "Cannot open the archive \"" + label_ + "\": " + codeMessage(code));
    return false;
  }
  return finishOpen(z, error);
}

bool ZipReader::openMemory(std::span<const uint8_t> data, std::string label, std::string* error,
                           const ZipLimits& limits) {
  close();
  limits_ = limits;
  label_ = std::move(label);
  // The buffer source below is created with a last argument of 0: libzip neither copies nor frees
  // the bytes, so memory_ has to outlive zip_.
  memory_ = std::make_unique<std::vector<uint8_t>>(data.begin(), data.end());
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(memory_->data(), memory_->size(), 0, &err);
  zip_t* z = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err) : nullptr;
  if (!z) {
    if (src) zip_source_free(src);  // not taken over by a failed open
    memory_.reset();
    // The error object is examined and its text used before zip_error_fini, and the throw waits
    // until everything is released. Lack of memory leaves *error untouched.
    const bool noMemory = outOfMemory(&err);
    if (!noMemory) setError(error, "Cannot open the archive \"" + label_ + "\": " + zip_error_strerror(&err));
    zip_error_fini(&err);
    if (noMemory) throw std::bad_alloc();
    return false;
  }
  zip_error_fini(&err);
  return finishOpen(z, error);
}

bool ZipReader::finishOpen(zip_t* z, std::string* error) {
  // Takes ownership of z at once, so the failure paths below release it through close(). They
  // build their message first, since it needs the open archive.
  zip_ = z;
  const zip_int64_t n = zip_get_num_entries(z, 0);
  if (n > 0 && uint64_t(n) > limits_.maxEntries) {
    setError(error, "The archive \"" + label_ + "\" holds too many entries (" + std::to_string(n) + ", at most " +
                        std::to_string(limits_.maxEntries) + " allowed)");
    close();
    return false;
  }
  // A negative count is treated as zero here and skips the loop.
  entries_.reserve(size_t(std::max<zip_int64_t>(n, 0)));
  mostInflated_.reserve(entries_.capacity());
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE)) {
      setError(error, "The archive \"" + label_ + "\" is damaged: " + zip_strerror(z));
      close();
      return false;
    }
    std::string name = st.name;
    const bool dir = !name.empty() && name.back() == '/';
    // One element goes into both vectors for each libzip index, in order, so a position in
    // entries_ also indexes mostInflated_ and is the number zip_fopen_index expects.
    entries_.push_back(ZipEntry{std::move(name), st.size, dir});
    mostInflated_.push_back(mostInflated(st));
  }
  return true;
}

std::optional<size_t> ZipReader::indexOf(std::string_view name) const {
  // Linear search with an exact, case-sensitive comparison; of duplicate names the first wins.
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].name == name) return i;
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> ZipReader::read(std::string_view name, size_t maxBytes, std::string* error) {
  const auto index = indexOf(name);
  if (!index) {
    setError(error, "The archive \"" + label_ + "\" has no entry \"" + std::string(name) + "\"");
    return std::nullopt;
  }
  return read(*index, maxBytes, error);
}

std::optional<std::vector<uint8_t>> ZipReader::read(size_t index, size_t maxBytes, std::string* error) {
  if (!zip_) {
    setError(error, "The archive \"" + label_ + "\" is not open");
    return std::nullopt;
  }
  if (index >= entries_.size()) {
    setError(error, "The archive \"" + label_ + "\" has no entry number " + std::to_string(index));
    return std::nullopt;
  }
  const ZipEntry& e = entries_[index];
  const std::string what = "entry \"" + e.name + "\" of the archive \"" + label_ + "\"";
  if (e.size > maxBytes) {
    setError(error, "The " + what + " is too large (" + std::to_string(e.size) + " bytes, at most " +
                        std::to_string(maxBytes) + " allowed)");
    return std::nullopt;
  }
  // A deflated entry storing 10 bytes but declaring 20000 stops here, since its bound is 10328.
  // This comes before the output vector is allocated, so a false size cannot claim memory.
  if (e.size > mostInflated_[index]) {
    setError(error, "The " + what + " is damaged: it declares more data than it stores");
    return std::nullopt;
  }
  // Compares with what is left rather than adding, which could overflow; min keeps the subtraction
  // from going below zero. With a total of 100 and 80 used, an entry of 30 is refused and one of
  // 20 passes.
  if (e.size > limits_.maxTotalBytes - std::min(bytesRead_, limits_.maxTotalBytes)) {
    setError(error, "The archive \"" + label_ + "\" would inflate to more than " +
                        std::to_string(limits_.maxTotalBytes) + " bytes in all");
    return std::nullopt;
  }
  // Placed after the checks, so refused reads do not count towards failAt.
  if (readFaultDue()) throw std::bad_alloc();
  // Charged before the data is read and not given back: a read that fails later still uses up its
  // share, and reading one entry twice counts twice.
  bytesRead_ += e.size;
  std::unique_ptr<zip_file_t, FileCloser> f(zip_fopen_index(zip_, index, 0));
  if (!f) {
    if (outOfMemory(zip_get_error(zip_))) throw std::bad_alloc();
    setError(error, "Cannot read the " + what + ": " + zip_strerror(zip_));
    return std::nullopt;
  }
  std::vector<uint8_t> out(size_t(e.size));
  size_t got = 0;
  // zip_fread may deliver less than asked for, so it is repeated until the declared size is
  // reached or the data ends. An empty entry skips the loop and goes straight to the check past
  // the end.
  while (got < out.size()) {
    const zip_int64_t n = zip_fread(f.get(), out.data() + got, out.size() - got);
    if (n < 0) {
      if (outOfMemory(zip_file_get_error(f.get()))) throw std::bad_alloc();
      setError(error, "Cannot read the " + what + ": " + zip_file_strerror(f.get()));
      return std::nullopt;
    }
    if (n == 0) break;
    got += size_t(n);
  }
  if (got < out.size()) {
    setError(error, "The " + what + " is damaged: its data is shorter than declared");
    return std::nullopt;
  }
  // One byte past the declared end: there must be none (a lying header), and reaching the end
  // lets libzip verify the checksum.
  uint8_t extra = 0;
  const zip_int64_t n = zip_fread(f.get(), &extra, 1);
  if (n < 0) {
    if (outOfMemory(zip_file_get_error(f.get()))) throw std::bad_alloc();
    setError(error, "Cannot read the " + what + ": " + zip_file_strerror(f.get()));
    return std::nullopt;
  }
  if (n > 0) {
    setError(error, "The " + what + " is damaged: its data is longer than declared");
    return std::nullopt;
  }
  return out;
}

// The countdown is process-wide, so keep only one of these alive at a time: a second restarts the
// count, and whichever dies first disarms both.
ZipReadFault::ZipReadFault(int failAt) {
  readsToFault.store(failAt);
  readFaultHappened.store(false);
  readFaultArmed.store(true);
}

ZipReadFault::~ZipReadFault() { readFaultArmed.store(false); }

bool ZipReadFault::happened() const { return readFaultHappened.load(); }

ZipWriter::ZipWriter() = default;
ZipWriter::~ZipWriter() { discard(); }

void ZipWriter::discard() {
  // The archive goes before buffers_, because its pending entries point into them. Each pointer is
  // nulled, so calling this again is harmless.
  if (zip_) zip_discard(zip_);
  zip_ = nullptr;
  if (archive_) zip_source_free(archive_);
  archive_ = nullptr;
  buffers_.clear();
}

bool ZipWriter::create(const std::filesystem::path& path, std::string* error) {
  discard();
  path_ = path;
  label_ = path.string();
  // Built in memory and written in one go at close(), so a failure never leaves half an archive.
  zip_error_t e;
  zip_error_init(&e);
  zip_source_t* archive = zip_source_buffer_create(nullptr, 0, 0, &e);
  // On success the archive takes over one reference to the source; after a failure that reference
  // is still ours and is freed below.
  zip_ = archive ? zip_open_from_source(archive, ZIP_TRUNCATE, &e) : nullptr;
  if (!zip_) {
    setError(error, "Cannot create the archive \"" + label_ + "\": " + zip_error_strerror(&e));
    zip_error_fini(&e);
    if (archive) zip_source_free(archive);
    return false;
  }
  zip_error_fini(&e);
  zip_source_keep(archive);  // outlives zip_close(), which writes into it
  archive_ = archive;
  return true;
}

bool ZipWriter::finishEntry(int64_t index, std::string_view name, std::string* error) {
  // A negative index is a failed add handed on by addDirectory; it is tested first so that it
  // never reaches the time call.
  if (index < 0 || zip_file_set_dostime(zip_, zip_uint64_t(index), kDosTime, kDosDate, 0) != 0) {
    setError(error,
             "Cannot add \"" + std::string(name) + "\" to the archive \"" + label_ + "\": " + zip_strerror(zip_));
    return false;
  }
  return true;
}

bool ZipWriter::add(std::string_view name, std::span<const uint8_t> data, ZipCompression compression,
                    std::string* error) {
  if (!zip_) {
    setError(error, "The archive \"" + label_ + "\" is not open for writing");
    return false;
  }
  // The copy lets the caller's data go away after this call. Growing a deque at its end does not
  // move existing elements, so buffers already given to libzip stay put.
  const auto& buffer = buffers_.emplace_back(data.begin(), data.end());
  zip_source_t* src = zip_source_buffer(zip_, buffer.data(), buffer.size(), 0);
  const std::string n(name);
  const zip_int64_t index = src ? zip_file_add(zip_, n.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
  if (index < 0) {
    // libzip takes the source over only when the add succeeds. It is freed before the buffer it
    // points to is removed.
    if (src) zip_source_free(src);
    buffers_.pop_back();
    setError(error, "Cannot add \"" + n + "\" to the archive \"" + label_ + "\": " + zip_strerror(zip_));
    return false;
  }
  const zip_int32_t method = compression == ZipCompression::Store ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
  if (zip_set_file_compression(zip_, zip_uint64_t(index), method, 9) != 0) {
    setError(error, "Cannot add \"" + n + "\" to the archive \"" + label_ + "\": " + zip_strerror(zip_));
    return false;
  }
  return finishEntry(index, name, error);
}

bool ZipWriter::addDirectory(std::string_view name, std::string* error) {
  if (!zip_) {
    setError(error, "The archive \"" + label_ + "\" is not open for writing");
    return false;
  }
  const std::string n(name);
  return finishEntry(zip_dir_add(zip_, n.c_str(), ZIP_FL_ENC_UTF_8), name, error);
}

bool ZipWriter::close(std::string* error) {
  if (!zip_) {
    setError(error, "The archive \"" + label_ + "\" is not open for writing");
    return false;
  }
  // Without entries this returns true and leaves *error and any file at path_ alone.
  const bool empty = zip_get_num_entries(zip_, 0) <= 0;
  if (empty || zip_close(zip_) != 0) {
    if (!empty) setError(error, "Cannot write the archive \"" + label_ + "\": " + zip_strerror(zip_));
    discard();
    return empty;
  }
  // A successful zip_close has freed the archive, so discard() must not see the pointer again; a
  // failed one leaves it for discard() to release.
  zip_ = nullptr;
  buffers_.clear();
  std::vector<uint8_t> bytes;
  const bool read = [&] {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(archive_, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || zip_source_open(archive_) != 0)
      return false;
    bytes.resize(size_t(st.size));
    const zip_int64_t n = zip_source_read(archive_, bytes.data(), bytes.size());
    zip_source_close(archive_);
    return n >= 0 && zip_uint64_t(n) == st.size;
  }();
  if (!read) {
    // The error text lives in archive_, so it is read before discard() frees that.
    setError(error, "Cannot write the archive \"" + label_ + "\": " + zip_error_strerror(zip_source_error(archive_)));
    discard();
    return false;
  }
  // bytes is a separate copy by now, so libzip's can go. The writer is closed even if the write
  // below fails; another attempt has to start from create().
  discard();
  return writeFileAtomically(path_, std::span<const uint8_t>(bytes), error);
}

}  // namespace rtl
