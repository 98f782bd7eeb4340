// Folder listings relative to an open folder: one examination per entry, links never followed
// (the listing of files alone looks through a link to tell what it names).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/platform.h"
#include "platform/stat_stamp.h"

namespace dovrel::platform {
namespace {

std::error_code last_error() {
  return {errno, std::system_category()};
}

std::uint64_t nanoseconds_since_1970(const struct timespec& at) {
  if (at.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(at.tv_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(at.tv_nsec);
}

EntryKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISDIR(mode)) return EntryKind::Folder;
  if (S_ISLNK(mode)) return EntryKind::Link;
  return EntryKind::Other;
}

// The kind readdir already knows, so that folders and links need no examination of their own.
std::optional<EntryKind> listed_kind(unsigned char type) {
  switch (type) {
    case DT_DIR:
      return EntryKind::Folder;
    case DT_LNK:
      return EntryKind::Link;
    case DT_REG:
    case DT_UNKNOWN:
      return std::nullopt;  // a file needs its size and time anyway
    default:
      return EntryKind::Other;
  }
}

FolderEntry entry_of(std::string name, const struct stat& info) {
  FolderEntry entry{std::move(name), kind_of(info.st_mode)};
  if (entry.kind == EntryKind::File) {
    entry.size = static_cast<std::uint64_t>(info.st_size);
    entry.modified_ns = nanoseconds_since_1970(info.st_mtim);
  }
  return entry;
}

}  // namespace

FileStamp stamp_of(const struct stat& info) {
  return {{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)},
          std::uint64_t(info.st_size),
          nanoseconds_since_1970(info.st_mtim),
          nanoseconds_since_1970(info.st_ctim)};
}

Result<FolderEntry, std::error_code> examine_path(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return fail(last_error());
  return entry_of(path.filename().string(), info);
}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OpenFolder::~OpenFolder() {
  if (fd_ >= 0) ::close(fd_);
}

Result<OpenFolder, std::error_code> OpenFolder::open(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(last_error());
  return OpenFolder(fd);
}

Result<OpenFolder, std::error_code> OpenFolder::open_folder(const std::string& name) const {
  int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(last_error());
  return OpenFolder(fd);
}

Result<FolderEntry, std::error_code> OpenFolder::examine(const std::string& name) const {
  struct stat info {};
  if (::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return fail(last_error());
  return entry_of(name, info);
}

std::optional<FileIdentity> OpenFolder::identity() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return std::nullopt;
  return FileIdentity{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)};
}

std::optional<FileStamp> OpenFolder::stamp(const std::string& name) const {
  struct stat info {};
  if (::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return stamp_of(info);
}

namespace {

// A stream over the entries of an open folder, from its start, on a descriptor of its own, so
// that the folder stays usable for openat.
DIR* entry_stream(int fd, std::error_code& ec) {
  int copy = ::dup(fd);
  if (copy < 0) {
    ec = last_error();
    return nullptr;
  }
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ec = last_error();
    ::close(copy);
    return nullptr;
  }
  ::rewinddir(dir);
  return dir;
}

// Hands each entry of an open folder but "." and ".." to `each`, which stops the listing by
// answering an error of its own; the stream's own failure is answered otherwise.
template <class Each>
std::error_code each_entry(int fd, const Each& each) {
  std::error_code ec;
  DIR* dir = entry_stream(fd, ec);
  if (!dir) return ec;
  for (;;) {
    errno = 0;
    const dirent* item = ::readdir(dir);
    if (!item) {
      if (errno != 0) ec = last_error();
      break;
    }
    std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    ec = each(*item);
    if (ec) break;
  }
  ::closedir(dir);
  return ec;
}

}  // namespace

std::error_code OpenFolder::list(const std::function<bool(std::string_view name)>& wanted,
                                 std::vector<FolderEntry>& out, std::string& failed_name) const {
  failed_name.clear();
  return each_entry(fd_, [&](const dirent& item) -> std::error_code {
    std::string_view name = item.d_name;
    if (!wanted(name)) return {};
    if (auto kind = listed_kind(item.d_type)) {
      out.push_back({std::string(name), *kind});
      return {};
    }
    struct stat info {};
    if (::fstatat(fd_, item.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      failed_name = name;
      return last_error();
    }
    out.push_back(entry_of(std::string(name), info));
    return {};
  });
}

std::error_code OpenFolder::list_files(std::vector<std::string>& names) const {
  return each_entry(fd_, [&](const dirent& item) -> std::error_code {
    // The listing knows a plain file; a link, or an entry of a kind it doesn't tell, is examined
    // through to what it names.
    bool file = item.d_type == DT_REG;
    if (item.d_type == DT_LNK || item.d_type == DT_UNKNOWN) {
      struct stat info {};
      file = ::fstatat(fd_, item.d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
    }
    if (file) names.emplace_back(item.d_name);
    return {};
  });
}

}  // namespace dovrel::platform
