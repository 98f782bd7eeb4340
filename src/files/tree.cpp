// Removing a whole folder one entry at a time, so that every single removal goes through the
// same seam as the others and a link inside is removed itself, never followed.
#include <vector>

#include "files/files.h"
#include "platform/platform.h"

namespace dovrel::files {

void remove_tree_quietly(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(path, ec))) {
    std::vector<fs::path> inside;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      inside.push_back(it->path());
    }
    for (const fs::path& entry : inside) remove_tree_quietly(entry);
  } else if (!fs::exists(fs::symlink_status(path, ec))) {
    return;
  }
  (void)platform::remove_entry(path);
}

}  // namespace dovrel::files
