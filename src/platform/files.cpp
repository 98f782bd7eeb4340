// File calls that std::filesystem lacks or that tests must be able to swap.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "base/sha256.h"
#include "platform/platform.h"
#include "platform/unique_fd.h"

namespace dovrel::platform {
namespace {

std::error_code last_error() {
  return {errno, std::system_category()};
}

// Opened without blocking, so that a FIFO is refused rather than waited on.
// A file just opened, which must be a regular file.
std::error_code examine_regular_file(const UniqueFd& file, struct stat& info) {
  if (!file.valid()) return last_error();
  if (::fstat(file.get(), &info) != 0) return last_error();
  if (S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (!S_ISREG(info.st_mode)) return std::make_error_code(std::errc::invalid_argument);
  return {};
}

UniqueFd open_for_reading(const std::filesystem::path& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

std::error_code open_regular_file(const std::filesystem::path& path, UniqueFd& file,
                                  struct stat& info) {
  file = open_for_reading(path);
  return examine_regular_file(file, info);
}

// Reads the next piece into buffer, from the file's position or, when `at` is given, from that
// offset (which a pipe refuses); 0 at the end of the file.
Result<std::size_t> read_some(int fd, char* buffer, std::size_t size,
                              std::optional<std::uint64_t> at = std::nullopt) {
  for (;;) {
    ssize_t n = at ? ::pread(fd, buffer, size, static_cast<off_t>(*at)) : ::read(fd, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(os_error_text(last_error()));
  }
}

}  // namespace

std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return std::filesystem::path(resolved.get());
}

namespace {

// Where an open file is read from: its position, or the offsets of the bytes read so far.
struct OpenFile {
  int fd = -1;
  bool by_offset = false;
  Result<std::size_t> read(char* buffer, std::size_t size, std::size_t filled) const {
    return read_some(fd, buffer, size,
                     by_offset ? std::optional<std::uint64_t>(filled) : std::nullopt);
  }
};

// Reads an open regular file of `examined` bytes into out, which offers resize(size, keep) and
// answers its room, after the first `filled` bytes, which out already holds; false when the file
// holds more than max_bytes.
template <class Out>
Result<bool> read_open_file(OpenFile file, std::uint64_t examined, std::uint64_t max_bytes,
                            Out& out, std::size_t filled = 0) {
  if (examined > max_bytes || filled > max_bytes) return false;
  std::size_t size = std::max(static_cast<std::size_t>(examined), filled);
  char* room = out.resize(size, filled);
  for (;;) {
    if (filled == size) {
      // Nearly every file ends where it was examined to: a small probe tells, where growing the
      // buffer first would copy everything read so far. One that grew is read on to its end.
      char probe[4096];
      const std::uint64_t allowed = max_bytes - size;
      const std::size_t want = allowed >= sizeof probe ? sizeof probe : allowed + 1;
      auto n = file.read(probe, want, filled);
      if (!n) return n.failure();
      if (*n == 0) return true;
      if (*n > allowed) return false;
      std::size_t more = std::max<std::uint64_t>(*n, std::min<std::uint64_t>(allowed, 64 * 1024));
      room = out.resize(size + more, size);
      std::memcpy(room + size, probe, *n);
      filled += *n;
      size += more;
      continue;
    }
    auto n = file.read(room + filled, size - filled, filled);
    if (!n) return n.failure();
    if (*n == 0) {
      out.resize(filled, filled);
      return true;
    }
    filled += *n;
  }
}

// Examines an open file, refusing anything but a regular file, and reads it as read_open_file
// does, after the first `filled` bytes, which out already holds.
template <class Out>
Result<bool> read_examined_file(const UniqueFd& fd, std::uint64_t max_bytes, Out& out,
                                bool by_offset = false, std::size_t filled = 0) {
  struct stat info {};
  if (std::error_code ec = examine_regular_file(fd, info)) return fail(os_error_text(ec));
  return read_open_file({fd.get(), by_offset}, static_cast<std::uint64_t>(info.st_size), max_bytes,
                        out, filled);
}

// A std::string as the reader's output.
struct StringOut {
  std::string& text;
  char* resize(std::size_t size, std::size_t) {
    text.resize(size);
    return text.data();
  }
};

}  // namespace

Result<std::optional<std::string>> read_file_up_to(const std::filesystem::path& path,
                                                   std::uint64_t max_bytes) {
  std::string text;
  StringOut out{text};
  auto read = read_examined_file(open_for_reading(path), max_bytes, out);
  if (!read) return read.failure();
  if (!*read) return std::optional<std::string>();
  return std::optional<std::string>(std::move(text));
}

Result<bool> read_file_into(const std::filesystem::path& path, std::uint64_t max_bytes,
                            ReadBuffer& into) {
  return read_examined_file(open_for_reading(path), max_bytes, into);
}

namespace {

// The room the first read of a file unexamined is offered at least: more than most records.
constexpr std::size_t kUnexaminedRoom = 64 * 1024;

// Reads a file opened without following a link and not yet examined, as read_open_file reads an
// examined one. It is examined only into a buffer that holds nothing yet, and when its bytes
// can't tell what read_open_file would answer: when it fills the room offered, so that its size
// decides, and when it is empty, which a device also is. Read by offset, a pipe is refused at its
// first read, as an examined one is; a folder refuses any read.
Result<bool> read_unexamined_file(const UniqueFd& fd, std::uint64_t max_bytes, ReadBuffer& into) {
  const OpenFile file{fd.get(), true};
  // Records read one after another are much alike: room for a quarter more than the last one
  // holds nearly every next one.
  const std::size_t last = into.bytes().size();
  // A buffer that holds nothing yet takes the first file's size from the file: room offered by
  // guess would be fresh memory touched, then grown and copied for a larger file. Half as much
  // again is room only, never touched until used, in which the room the reads that follow offer
  // fits for files up to a fifth larger than the first, so the buffer need not grow again.
  struct stat info {};
  if (last == 0 && ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    const auto examined = static_cast<std::uint64_t>(info.st_size);
    if (examined <= max_bytes) {
      const std::uint64_t room = std::min(examined / 2, max_bytes - examined + 1);
      into.resize(static_cast<std::size_t>(examined + room), 0);
    }
    return read_open_file(file, examined, max_bytes, into);
  }
  std::size_t size = std::max(last + last / 4, kUnexaminedRoom);
  // One byte past the limit tells a file that is too large.
  if (max_bytes < size) size = static_cast<std::size_t>(max_bytes) + 1;
  char* room = into.resize(size, 0);
  std::size_t filled = 0;
  while (filled < size) {
    auto n = file.read(room + filled, size - filled, filled);
    if (!n) return n.failure();
    if (*n == 0) {
      if (filled == 0) break;
      into.resize(filled, filled);
      return true;
    }
    filled += *n;
  }
  return read_examined_file(fd, max_bytes, into, file.by_offset, filled);
}

}  // namespace

Result<bool> OpenFolder::read_file_into(const std::string& name, std::uint64_t max_bytes,
                                        ReadBuffer& into) const {
  // A long history reads thousands of records, nearly all plain files that hold what the last one
  // did: those are read without an examination of their own. A link is followed and what it
  // names examined.
  UniqueFd file(::openat(fd_, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  if (file.valid()) return read_unexamined_file(file, max_bytes, into);
  if (errno != ELOOP) return fail(os_error_text(last_error()));
  return read_examined_file(
      UniqueFd(::openat(fd_, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)), max_bytes, into);
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  auto read = read_file_up_to(path, std::numeric_limits<std::uint64_t>::max());
  if (!read) return read.failure();
  return std::move(**read);
}

Result<FileHash> hash_file(const std::filesystem::path& path) {
  UniqueFd file;
  struct stat info {};
  if (std::error_code ec = open_regular_file(path, file, info)) return fail(os_error_text(ec));
  std::span<char> buffer = thread_chunk_buffer();
  Sha256 sha;
  std::uint64_t size = 0;
  for (;;) {
    auto n = read_some(file.get(), buffer.data(), buffer.size());
    if (!n) return n.failure();
    if (*n == 0) break;
    sha.update(std::string_view(buffer.data(), *n));
    size += *n;
  }
  return FileHash{sha.hex_digest(), size};
}

std::error_code write_file_synced(const std::filesystem::path& path, std::string_view bytes) {
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file.valid()) return last_error();
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(file.get(), data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(file.get()) != 0) return last_error();
  // Some file systems report a failed write-back only at close.
  if (::close(file.release()) != 0) return last_error();
  return {};
}

std::error_code sync_folder(const std::filesystem::path& folder) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return last_error();
  if (::fsync(dir.get()) != 0) return last_error();
  return {};
}

void remove_stale_temporaries(const std::filesystem::path& folder,
                              const std::function<bool(std::string_view name)>& is_temporary,
                              std::chrono::hours max_age) {
  namespace fs = std::filesystem;
  static std::mutex mutex;
  static std::set<fs::path> seen;
  {
    std::lock_guard lock(mutex);
    if (!seen.insert(folder).second) return;
  }
  auto open = OpenFolder::open(folder);
  if (!open) return;
  // The names are looked through as the system lists them, and only a temporary's is examined:
  // a folder of records holds thousands of names, and almost never a temporary.
  std::vector<std::string> temporaries;
  std::vector<FolderEntry> none;
  std::string failed_name;
  (void)open->list(
      [&](std::string_view name) {
        if (is_temporary(name)) temporaries.emplace_back(name);
        return false;
      },
      none, failed_name);
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  const auto before = now - std::chrono::duration_cast<std::chrono::nanoseconds>(max_age);
  for (const std::string& name : temporaries) {
    auto entry = open->examine(name);
    if (!entry || entry->kind != EntryKind::File) continue;
    if (std::chrono::nanoseconds(entry->modified_ns) < before) (void)remove_entry(folder / name);
  }
}

bool can_change_folder(const std::filesystem::path& folder) {
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool is_retryable_rename_error(std::error_code ec) {
  if (ec.category() != std::system_category() && ec.category() != std::generic_category()) {
    return false;
  }
  return ec.value() == EACCES || ec.value() == EPERM || ec.value() == EBUSY;
}

}  // namespace dovrel::platform
