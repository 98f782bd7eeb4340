// Going to a version: the folder is brought to a saved version all or nothing, after unsaved
// work is kept as a safety copy (or the move is refused), and the local project points at it.
#include <cstdio>

#include "backend/backend.h"
#include "platform/platform.h"
#include "store/folder_write.h"
#include "store/journal.h"
#include "store/new_saves.h"
#include "store/store.h"
#include "store/versions.h"

namespace dovrel::store {
namespace {

std::string waiting_message(backend::Backend& backend,
                            const std::vector<records::FileEntry>& missing) {
  std::uint64_t bytes = 0;
  for (const auto& file : missing) bytes += file.size;
  char megabytes[32];
  std::snprintf(megabytes, sizeof megabytes, "%.1f", static_cast<double>(bytes) / 1e6);
  std::string count = std::to_string(missing.size());
  if (backend.capabilities().hosted) {
    return "Waiting for Dovrel Sync: " + count + " file(s), " + megabytes +
           " MB of that version aren't uploaded yet. Try again in a bit.";
  }
  return "Waiting for the shared folder: " + count + " file(s), " + megabytes +
         " MB still syncing. Try again in a bit.";
}

// The folder holds the version but the settings can't say so: the folder goes back to the version
// the settings still name, so that the two never disagree.
std::string unrecorded(FolderWrite& write, const records::Save& target, const std::string& why) {
  std::string sentence = "Dovrel couldn't note in its settings that your project folder holds \"" +
                         target.message + "\" because " +
                         platform::failure_in_words(why, config_dir());
  if (!write.roll_back()) {
    return sentence + ", and couldn't put every file back yet; the rest are in " +
           outgoing_folder(write.folder()).string() + ".";
  }
  write.discard();
  return sentence + ", so it put the folder back as it was.";
}

}  // namespace

Result<records::Save> go_to_save(records::Settings& settings, std::string_view project,
                                 std::string_view id, bool discard) {
  // The journal below would otherwise take a half-written folder for the user's work.
  if (auto settled = settle_interrupted_write(settings, project); !settled) {
    return settled.failure();
  }
  // One listing of the folder serves the journal and the check for unsaved work.
  std::optional<Result<FolderScan>> listed;
  if (auto here = local_project(settings, project)) listed = scan_folder(here->path);
  if (listed && *listed) {
    (void)update_journal(settings, project, (*listed)->files);
  } else {
    (void)update_journal(settings, project);
  }
  auto backend = backend::open_backend(settings, project);
  // Every record is read and checked; only the version gone to and the base are read whole.
  SaveOutlines history = load_save_outlines(*backend, false);
  std::vector<std::string> ids{std::string(id)};
  if (auto here = local_project(settings, project); here && here->base) ids.push_back(*here->base);
  const std::vector<records::Save> used = load_whole_saves(*backend, ids);
  auto found = find_save(used, id);
  if (!found) return found.failure();
  const records::Save& target = **found;

  std::vector<records::FileEntry> missing = find_missing_entries(*backend, target.files);
  if (!missing.empty()) return fail(waiting_message(*backend, missing));
  auto local = local_project(settings, project);
  if (!local) return local.failure();
  std::error_code ec;
  std::filesystem::create_directories(local->path, ec);
  if (ec) {
    return fail("Dovrel couldn't make your project folder because " +
                platform::failure_in_words(platform::os_error_text(ec), local->path) + ".");
  }

  // A folder never matched to a version (a new copy) has nothing of its own to keep.
  if (local->base) {
    auto unsaved = listed && *listed ? local_changes(settings, project, used, **listed)
                                     : local_changes(settings, project, used);
    if (!unsaved) return unsaved.failure();
    if (!unsaved->added.empty() || !unsaved->modified.empty() || !unsaved->removed.empty()) {
      if (!discard) {
        return fail(
            "You have unsaved changes. Save them, or press Discard next to Save to throw "
            "them away.");
      }
      std::string reason = *local->base == target.id ? std::string("of discarded changes")
                                                     : "before going to \"" + target.message + "\"";
      auto kept = save_safety_copy(settings, project, reason);
      if (!kept) return kept.failure();
    }
  }

  // Keeping a safety copy only reads the folder, so the listing above still holds.
  auto written =
      write_version_files(*backend, local->path, target.files, {target.id, target.message},
                          copy_down_progress(), listed && *listed ? &(*listed)->files : nullptr);
  if (!written) return written.failure();
  records::LocalProject& entry = settings.projects.at(std::string(project));
  records::LocalProject before = entry;
  // Someone on her own line stays on it wherever she goes: her next save continues the line, and
  // the newest to come back to is the line's.
  if (!entry.own_line || entry.branch == "main") entry.branch = target.branch;
  std::optional<records::Save> latest =
      latest_on_branch(history.saves, branch_ahead(history.saves, entry));
  entry.base = target.id;
  entry.went_back = latest && latest->id != target.id;
  if (Status saved = save_settings(settings); !saved) {
    entry = std::move(before);
    return fail(unrecorded(*written, target, saved.error()));
  }
  written->finish();
  remember_written_hashes(local->path, target.files);
  return target;
}

}  // namespace dovrel::store
