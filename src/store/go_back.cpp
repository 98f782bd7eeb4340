// After going back to an older version: making it the newest of its branch again, and
// forgetting a catch-up whose tracks the user chose to leave removed.
#include "backend/backend.h"
#include "store/new_saves.h"
#include "store/store.h"
#include "store/versions.h"

namespace dovrel::store {

Result<records::Save> make_save_latest(records::Settings& settings, std::string_view project) {
  auto backend = backend::open_backend(settings, project);
  if (Status free = check_holder(settings, *backend); !free) return free.failure();
  auto local = local_project(settings, project);
  if (!local) return local.failure();
  if (Status settled = check_folder_settled(settings, project); !settled) return settled.failure();
  // Every record is read and checked; only the old version and the latest are read whole.
  SaveOutlines history = load_save_outlines(*backend, false);
  if (!local->base) return fail("There's no save to go back to.");
  std::optional<records::Save> newest = latest_on_branch(history.saves, local->branch);
  std::vector<std::string> ids{*local->base};
  if (newest) ids.push_back(newest->id);
  std::vector<records::Save> used = load_whole_saves(*backend, ids);
  auto old = find_save(used, *local->base);
  if (!old) return old.failure();
  if (!newest || newest->id == (*old)->id) return fail("This is already the latest version.");
  auto latest = find_save(used, newest->id);
  if (!latest) return latest.failure();

  auto unsaved = local_changes(settings, project);
  if (!unsaved) return unsaved.failure();
  if (!unsaved->added.empty() || !unsaved->modified.empty() || !unsaved->removed.empty()) {
    return fail("You have unsaved changes. Save or discard them first.");
  }

  // The lines describe the step from the latest version back to the old one.
  std::vector<std::string> lines = list_set_changes((*latest)->sets, (*old)->sets);
  if (auto line = describe_file_changes(diff_files((*latest)->files, (*old)->files))) {
    lines.push_back(std::move(*line));
  }
  records::Save save = new_save_by(settings, (*latest)->id, local->branch);
  save.message = "Went back to \"" + (*old)->message + "\"";
  save.files = (*old)->files;
  save.sets = (*old)->sets;
  save.changes = std::move(lines);
  // The old version's files are stored already; nothing needs uploading.
  return store_as_base(settings, *backend, project, std::move(save));
}

Status clear_catch_up(records::Settings& settings, std::string_view project) {
  auto it = settings.projects.find(std::string(project));
  if (it == settings.projects.end()) return fail("This project isn't on this computer.");
  it->second.caught_up.reset();
  return save_settings(settings);
}

}  // namespace dovrel::store
