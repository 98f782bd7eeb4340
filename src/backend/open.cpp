// Choosing a project's exchange place, and the projects a shared folder holds.
#include <algorithm>

#include "backend/backend.h"
#include "base/utf8.h"

namespace dovrel::backend {

std::unique_ptr<Backend> open_backend(const records::Settings& settings, std::string_view project) {
  // The hosted service's backend joins here: a project with a hosted id (hosted_project_id) will
  // open a SyncBackend instead. Until then every project lives in the shared folder.
  return std::make_unique<FolderBackend>(settings.store_root, project);
}

std::vector<std::string> folder_project_names(const std::filesystem::path& store_root) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(store_root, ec);
  if (ec) return names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    if (!fs::is_directory(it->path() / "saves", type_ec)) continue;
    std::string name = it->path().filename().native();
    if (!is_valid_utf8(name)) continue;
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace dovrel::backend
