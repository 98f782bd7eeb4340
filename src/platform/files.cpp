// File calls that std::filesystem lacks or that tests must be able to swap.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/platform.h"
#include "platform/unique_fd.h"

namespace dovrel::platform {
namespace {

std::error_code last_error() {
  return {errno, std::system_category()};
}

}  // namespace

std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return std::filesystem::path(resolved.get());
}

std::error_code read_whole_file(const std::filesystem::path& path, std::string& out) {
  out.clear();
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return last_error();
  struct stat info {};
  if (::fstat(file.get(), &info) == 0 && info.st_size > 0) {
    out.reserve(static_cast<std::size_t>(info.st_size));
  }
  char chunk[64 * 1024];
  for (;;) {
    ssize_t n = ::read(file.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0) return {};
    out.append(chunk, static_cast<std::size_t>(n));
  }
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

bool is_retryable_rename_error(std::error_code ec) {
  if (ec.category() != std::system_category() && ec.category() != std::generic_category()) {
    return false;
  }
  return ec.value() == EACCES || ec.value() == EPERM || ec.value() == EBUSY;
}

}  // namespace dovrel::platform
