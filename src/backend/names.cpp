// The rules that let a name from another computer become part of a path, and the paths they make.
#include "backend/backend.h"
#include "ids/ids.h"

namespace dovrel::backend {

bool is_plain_component(std::string_view name) {
  return ids::is_plain_name(name);
}

bool is_content_hash(std::string_view hash) {
  if (hash.size() != 64) return false;
  // No branch per digit: a history checks a hash for every file of every version, and the
  // digits of a hash are as good as random.
  unsigned bad = 0;
  for (char c : hash) {
    auto u = static_cast<unsigned char>(c);
    bad |= unsigned(static_cast<unsigned char>(u - '0') > 9) &
           unsigned(static_cast<unsigned char>(u - 'a') > 5);
  }
  return bad == 0;
}

std::string installation_name(std::string_view install, std::string_view machine) {
  if (!install.empty()) return std::string(install);
  return ids::slug(machine);
}

std::optional<std::filesystem::path> FolderBackend::record_path(std::string_view kind,
                                                                std::string_view name) const {
  if (!root_ || !is_plain_component(name)) return std::nullopt;
  std::filesystem::path folder = *root_;
  // Records of the empty kind (the project record, the moved marker) lie in the root itself.
  if (!kind.empty()) {
    if (!is_plain_component(kind)) return std::nullopt;
    folder /= std::string(kind);
  }
  return folder / (std::string(name) + ".json");
}

std::optional<std::filesystem::path> FolderBackend::file_path(std::string_view hash) const {
  if (!root_ || !is_content_hash(hash)) return std::nullopt;
  return *root_ / "files" / std::string(hash.substr(0, 2)) / std::string(hash);
}

}  // namespace dovrel::backend
