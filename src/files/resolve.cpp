#include <vector>

#include "files/files.h"
#include "platform/platform.h"

namespace dovrel::files {

std::optional<std::filesystem::path> resolve_existing_path(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> missing;
  std::filesystem::path current = path;
  while (!current.empty()) {
    if (auto resolved = platform::canonical_path(current)) {
      for (auto it = missing.rbegin(); it != missing.rend(); ++it) *resolved /= *it;
      return resolved;
    }
    std::filesystem::path parent = current.parent_path();
    if (parent == current) break;  // a root that doesn't resolve
    // A trailing separator has an empty file name; it names no component.
    if (current.has_filename()) missing.push_back(current.filename());
    current = std::move(parent);
  }
  return std::nullopt;
}

}  // namespace dovrel::files
