// What changed in a project folder since the save it was last brought to.
#include <algorithm>
#include <memory>
#include <set>

#include "base/parallel.h"
#include "store/base_files.h"
#include "store/store.h"

namespace dovrel::store {

namespace {

// The set lines of the changes, when a set is among the changed files: the sets now against
// those of the base, which base_sets gives (none for a folder never saved) or fails to.
template <class BaseSets>
Status add_set_changes(const std::filesystem::path& folder,
                       const std::vector<records::FileEntry>& files, BaseSets base_sets,
                       records::LocalChanges& changes) {
  auto touches_a_set = [](const std::vector<std::string>& paths) {
    return std::any_of(paths.begin(), paths.end(), daw::is_set_path);
  };
  if (!touches_a_set(changes.added) && !touches_a_set(changes.modified) &&
      !touches_a_set(changes.removed)) {
    return {};
  }
  Result<daw::SetSummaries> before = base_sets();
  if (!before) return before.failure();
  SetReadings now = read_set_summaries(folder, files);
  // A set that merely can't be read right now is damaged, not deleted.
  for (const auto& [path, error] : now.failures) before->erase(path);
  changes.set_changes = list_set_changes(*before, now.sets);
  changes.damaged = std::move(now.failures);
  return {};
}

}  // namespace

Result<records::LocalChanges> local_changes(const records::Settings& settings,
                                            std::string_view project) {
  auto local = local_project(settings, project);
  if (!local) return local.failure();
  // Only the base's files are needed, and its sets only when a set changed: its file list is
  // read into the compact table, never as a string per path and hash.
  // The table is read on a thread of its own while the folder is listed.
  std::unique_ptr<backend::Backend> backend;
  std::optional<records::FileTable> base;
  if (local->base) backend = backend::open_backend(settings, project);
  Aside reading([&] {
    if (backend) base = load_save_files(*backend, *local->base);
  });
  if (Status settled = check_folder_settled(settings, project); !settled) return settled.failure();
  auto base_read = [&]() -> Status {
    reading.wait();
    if (local->base && !base) return find_save({}, *local->base).failure();
    return {};
  };
  auto scanned = scan_folder(local->path, {}, base_read);
  if (!scanned) return scanned.failure();
  static const records::FileTable kNoFiles;
  records::LocalChanges changes = diff_files(base ? *base : kNoFiles, scanned->files);
  changes.left_out = scanned->left_out;
  auto base_sets = [&]() -> Result<daw::SetSummaries> {
    if (!local->base) return daw::SetSummaries{};
    // Read whole again for its sets; gone or changed since, it is treated as not arrived.
    auto whole = load_whole_save(*backend, *local->base);
    if (!whole) return find_save({}, *local->base).failure();
    return std::move(whole->sets);
  };
  if (Status sets = add_set_changes(local->path, scanned->files, base_sets, changes); !sets) {
    return sets.failure();
  }
  return changes;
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

  static const std::vector<records::FileEntry> kNoFiles;
  records::LocalChanges changes = diff_files(base ? base->files : kNoFiles, scan.files);
  changes.left_out = scan.left_out;
  auto base_sets = [&]() -> Result<daw::SetSummaries> {
    return base ? base->sets : daw::SetSummaries{};
  };
  (void)add_set_changes(local->path, scan.files, base_sets, changes);
  return changes;
}

}  // namespace dovrel::store
