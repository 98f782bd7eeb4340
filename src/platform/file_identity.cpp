// The identity of a file as the system knows it, for walks that follow links.
#include <sys/stat.h>

#include "platform/platform.h"

namespace dovrel::platform {

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

}  // namespace dovrel::platform
