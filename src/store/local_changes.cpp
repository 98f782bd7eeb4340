// What changed in a project folder since the save it was last brought to.
#include <algorithm>
#include <set>

#include "store/store.h"

namespace dovrel::store {

Result<records::LocalChanges> local_changes(const records::Settings& settings,
                                            std::string_view project) {
  if (auto local = local_project(settings, project); !local) return local.failure();
  SaveHistory history;
  {
    auto backend = backend::open_backend(settings, project);
    history = load_saves(*backend);
  }
  return local_changes(settings, project, history.saves);
}

Result<records::LocalChanges> local_changes(const records::Settings& settings,
                                            std::string_view project,
                                            const std::vector<records::Save>& saves) {
  auto local = local_project(settings, project);
  if (!local) return local.failure();
  if (Status settled = check_folder_settled(settings, project); !settled) return settled.failure();
  const records::Save* base = nullptr;
  if (local->base) {
    auto found = find_save(saves, *local->base);
    if (!found) return found.failure();
    base = *found;
  }
  auto files = scan_project(local->path);
  if (!files) return files.failure();

  static const std::vector<records::FileEntry> kNoFiles;
  records::LocalChanges changes = diff_files(base ? base->files : kNoFiles, *files);
  auto touches_a_set = [](const std::vector<std::string>& paths) {
    return std::any_of(paths.begin(), paths.end(), daw::is_set_path);
  };
  if (touches_a_set(changes.added) || touches_a_set(changes.modified) ||
      touches_a_set(changes.removed)) {
    SetReadings now = read_set_summaries(local->path, *files);
    daw::SetSummaries before = base ? base->sets : daw::SetSummaries{};
    // A set that merely can't be read right now is damaged, not deleted.
    for (const auto& [path, error] : now.failures) before.erase(path);
    changes.set_changes = list_set_changes(before, now.sets);
    changes.damaged = std::move(now.failures);
  }
  return changes;
}

}  // namespace dovrel::store
