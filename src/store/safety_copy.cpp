// Safety copies: before the folder's content is replaced, whatever is unsaved in it is stored as
// a save that takes part in no line of work, so it can always be brought back.
#include "backend/backend.h"
#include "store/new_saves.h"
#include "store/store.h"
#include "store/versions.h"

namespace dovrel::store {

Result<std::optional<records::Save>> save_safety_copy(const records::Settings& settings,
                                                      std::string_view project,
                                                      std::string_view label) {
  auto local = local_project(settings, project);
  if (!local) return local.failure();
  auto backend = backend::open_backend(settings, project);
  // The base is the only save the copy is compared with.
  std::optional<records::Save> base_save;
  if (local->base) base_save = load_whole_save(*backend, *local->base);
  const records::Save* base = base_save ? &*base_save : nullptr;
  auto files = scan_project(local->path);
  if (!files) return files.failure();
  static const std::vector<records::FileEntry> kNoFiles;
  records::LocalChanges changes = diff_files(base ? base->files : kNoFiles, *files);
  if (changes.added.empty() && changes.modified.empty() && changes.removed.empty()) {
    return std::optional<records::Save>();
  }

  // A set that can't be read doesn't stop the copy: the copy exists to keep the files.
  SetReadings readings = read_set_summaries(local->path, *files);
  std::vector<std::string> lines;
  if (base) {
    daw::SetSummaries earlier = base->sets;
    for (const auto& [path, error] : readings.failures) earlier.erase(path);
    lines = list_set_changes(earlier, readings.sets);
  }
  for (const auto& [path, error] : readings.failures) {
    lines.push_back(path + " couldn't be read (damaged)");
  }
  if (auto line = describe_file_changes(changes)) lines.push_back(std::move(*line));

  records::Save save = new_save_by(settings, local->base, local->branch);
  save.message = "Safety copy " + std::string(label);
  save.files = std::move(*files);
  save.sets = std::move(readings.sets);
  save.changes = std::move(lines);
  save.safety = true;
  if (auto refusal = unstorable_save(save)) return fail(std::move(*refusal));

  if (Status up = upload_files(*backend, local->path, save.files); !up) return up.failure();
  if (Status put = put_save(*backend, save.id, save); !put) return put.failure();
  return std::optional<records::Save>(std::move(save));
}

}  // namespace dovrel::store
