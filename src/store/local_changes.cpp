// What changed in a project folder since the save it was last brought to.
#include <algorithm>
#include <set>

#include "store/store.h"

namespace dovrel::store {

Result<records::LocalChanges> local_changes(const records::Settings& settings,
                                            std::string_view project) {
  auto local = local_project(settings, project);
  if (!local) return local.failure();
  // Only the base save is needed whole; the others would be read for nothing.
  std::vector<records::Save> base;
  if (local->base) {
    auto backend = backend::open_backend(settings, project);
    base = load_whole_saves(*backend, {*local->base});
  }
  return local_changes(settings, project, base);
}

namespace {

// The base save, or none for a folder never saved; the base may not have arrived yet.
Result<const records::Save*> base_save(const records::LocalProject& local,
                                       const std::vector<records::Save>& saves) {
  if (!local.base) return static_cast<const records::Save*>(nullptr);
  return find_save(saves, *local.base);
}

}  // namespace

Result<records::LocalChanges> local_changes(const records::Settings& settings,
                                            std::string_view project,
                                            const std::vector<records::Save>& saves) {
  auto local = local_project(settings, project);
  if (!local) return local.failure();
  if (Status settled = check_folder_settled(settings, project); !settled) return settled.failure();
  if (auto base = base_save(*local, saves); !base) return base.failure();
  auto scanned = scan_folder(local->path);
  if (!scanned) return scanned.failure();
  return local_changes(settings, project, saves, *scanned);
}

Result<records::LocalChanges> local_changes(const records::Settings& settings,
                                            std::string_view project,
                                            const std::vector<records::Save>& saves,
                                            const FolderScan& scan) {
  auto local = local_project(settings, project);
  if (!local) return local.failure();
  auto found = base_save(*local, saves);
  if (!found) return found.failure();
  const records::Save* base = *found;
  const std::vector<records::FileEntry>* files = &scan.files;

  static const std::vector<records::FileEntry> kNoFiles;
  records::LocalChanges changes = diff_files(base ? base->files : kNoFiles, *files);
  changes.left_out = scan.left_out;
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
