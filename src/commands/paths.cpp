#include <system_error>

#include "commands/bodies.h"
#include "ids/ids.h"

namespace dovrel::commands {

namespace fs = std::filesystem;

Result<fs::path> path_in_folder(const fs::path& folder, std::string_view rel,
                                std::string_view refusal) {
  if (!ids::is_safe_relative_path(rel)) return fail(std::string(refusal));
  // A link inside the folder could lead anywhere, so what lies behind one is not opened.
  const fs::path relative{std::string(rel)};
  fs::path at = folder;
  for (const fs::path& part : relative) {
    at /= part;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(at, ec);
    if (ec || !fs::exists(status)) break;  // nothing further on disk to lead elsewhere
    if (fs::is_symlink(status)) return fail(std::string(refusal));
  }
  return folder / relative;
}

std::optional<fs::path> nearest_folder(const fs::path& near) {
  for (fs::path at = near; !at.empty(); at = at.parent_path()) {
    std::error_code ec;
    if (fs::is_directory(at, ec)) return at;
    if (at == at.parent_path()) break;
  }
  return std::nullopt;
}

}  // namespace dovrel::commands
