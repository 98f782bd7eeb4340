// The identity of a file as the system knows it: for walks that follow links, and for replacing a
// file only while it is still the one that was read.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/stat_stamp.h"
#include "platform/unique_fd.h"

namespace dovrel::platform {
namespace {

std::error_code last_error() {
  return {errno, std::system_category()};
}

// renameat2 through the system call itself: older C libraries lack the wrapper.
int rename_with_flags(const std::filesystem::path& from, const std::filesystem::path& to,
                      unsigned flags) {
  return int(::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags));
}

std::error_code flagged_rename(const std::filesystem::path& from, const std::filesystem::path& to,
                               unsigned flags) {
  if (rename_with_flags(from, to, flags) == 0) return {};
  if (errno == ENOSYS || errno == EINVAL) return std::make_error_code(std::errc::not_supported);
  return last_error();
}

}  // namespace

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return stamp_of(st);
}

Result<StampedFile> read_file_stamped(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fail(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return fail(os_error_text(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  StampedFile out{std::string(std::size_t(st.st_size), '\0'), stamp_of(st)};
  std::size_t done = 0;
  while (done < out.bytes.size()) {
    ssize_t n = ::read(fd.get(), out.bytes.data() + done, out.bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    if (n == 0) break;
    done += std::size_t(n);
  }
  // Bytes of a file that changed while it was read are no one state of it: the stamp then
  // matches no file, so a replace based on them is refused.
  struct stat after {};
  if (::fstat(fd.get(), &after) != 0 || !(stamp_of(after) == out.stamp) ||
      done != out.bytes.size()) {
    out.stamp.size = std::uint64_t(-1);
  }
  out.bytes.resize(done);
  return out;
}

std::error_code exchange_names(const std::filesystem::path& a, const std::filesystem::path& b) {
  return flagged_rename(a, b, RENAME_EXCHANGE);
}

std::error_code rename_no_replace(const std::filesystem::path& from,
                                  const std::filesystem::path& to) {
  return flagged_rename(from, to, RENAME_NOREPLACE);
}

}  // namespace dovrel::platform
