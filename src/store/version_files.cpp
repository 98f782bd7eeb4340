// The files of one version as the page's files list shows them: each with its change against the
// version it was saved on, and where it lies in the project folder when it is there.
#include <algorithm>
#include <map>

#include "backend/backend.h"
#include "store/store.h"
#include "store/versions.h"

namespace dovrel::store {

Result<std::vector<records::FileChange>> list_version_files(const records::Settings& settings,
                                                            std::string_view project,
                                                            std::string_view id) {
  // The version and the one it was saved on are the only saves read.
  std::optional<records::Save> save;
  std::optional<records::Save> parent;
  {
    auto backend = backend::open_backend(settings, project);
    save = load_whole_save(*backend, id);
    if (save && save->parent) parent = load_whole_save(*backend, *save->parent);
  }
  if (!save) return fail("That version isn't there.");

  std::map<std::string_view, std::string_view> parent_hashes;
  if (parent) {
    for (const auto& file : parent->files) parent_hashes.insert_or_assign(file.path, file.hash);
  }
  auto local = settings.projects.find(std::string(project));

  std::vector<records::FileChange> rows;
  for (const auto& file : save->files) {
    records::FileChange row;
    row.path = file.path;
    row.size = file.size;
    auto before = parent_hashes.find(file.path);
    if (before != parent_hashes.end()) {
      row.change = before->second == file.hash ? records::FileChangeKind::Same
                                               : records::FileChangeKind::Changed;
    } else {
      row.change = save->parent ? records::FileChangeKind::New : records::FileChangeKind::Same;
    }
    // Stored paths come from other computers: only a path that stays inside the folder, with
    // no link on the way or in its place, is shown as the file.
    if (local != settings.projects.end()) {
      if (auto here = check_save_path(local->second.path, file.path)) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(*here, ec))) {
          row.here = std::move(*here);
        }
      }
    }
    rows.push_back(std::move(row));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return lower_case(a.path) < lower_case(b.path);
  });
  return rows;
}

}  // namespace dovrel::store
