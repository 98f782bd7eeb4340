// Saving the project folder as a new version: the checks that say whether saving is allowed now,
// the change lines against the version it was made on, the upload, and the fork check that keeps
// two people from silently continuing the same version.
#include "backend/backend.h"
#include "base/text.h"
#include "store/journal.h"
#include "store/new_saves.h"
#include "store/store.h"
#include "store/versions.h"

namespace dovrel::store {
namespace {

const std::vector<records::FileEntry> kNoFiles;

std::string joined(const std::vector<std::string>& texts, std::string_view with) {
  std::string out;
  for (const auto& text : texts) {
    if (!out.empty()) out += with;
    out += text;
  }
  return out;
}

// The fork check against the history as it was loaded, without the new save.
Status check_fork(const std::vector<records::Save>& history, const records::Save& save) {
  std::vector<const records::Save*> heads = branch_heads(history, save.branch);
  std::vector<const records::Save*> others;
  bool parent_is_head = false;
  for (const records::Save* head : heads) {
    if (head->id == *save.parent) {
      parent_is_head = true;
      continue;
    }
    bool aside = false;
    for (const auto& id : save.set_aside) aside = aside || id == head->id;
    if (!aside) others.push_back(head);
  }
  if (others.empty()) return {};
  if (parent_is_head) {
    return fail(
        "FORK: There are two versions right now. Pick which one continues before saving "
        "on top.");
  }
  return fail("FORK: " + others.front()->user + " saved a newer version (\"" +
              others.front()->message +
              "\") after the one you're working on. Save yours as a second version, then pick "
              "which one continues.");
}

}  // namespace

Result<records::Save> save_version(records::Settings& settings, std::string_view project,
                                   std::string_view message,
                                   const std::optional<std::string>& branch, bool allow_fork) {
  (void)update_journal(settings, project);
  auto backend = backend::open_backend(settings, project);
  if (auto moved = backend::moved_message(*backend)) return fail(std::move(*moved));
  auto local = local_project(settings, project);
  if (!local) return local.failure();

  std::string working = local->branch;
  if (branch) {
    std::string_view trimmed = trim_white_space(*branch);
    if (!trimmed.empty()) working = std::string(trimmed);
  }
  if (working == "main") {
    if (Status free = check_holder(settings, *backend); !free) return free.failure();
  }

  SaveHistory history = load_saves(*backend);
  const records::Save* base = nullptr;
  std::optional<std::string> unseen_base;
  if (local->base) {
    for (const auto& save : history.saves) {
      if (save.id == *local->base) {
        base = &save;
        break;
      }
    }
    if (!base) {
      // Offline, the base may simply not have come down yet; the save names it all the same.
      if (!backend->is_offline()) return fail(std::string(kMissingVersion));
      unseen_base = *local->base;
    }
  }

  const daw::Daw& daw = daw::folder_daw(local->path);
  auto files = scan_project(local->path);
  if (!files) return files.failure();
  records::LocalChanges changes = diff_files(base ? base->files : kNoFiles, *files);
  if (base && !branch && changes.added.empty() && changes.modified.empty() &&
      changes.removed.empty()) {
    return fail("Nothing changed since the last save. (Did you save in " + daw.name() + "?)");
  }
  auto sets = require_readable_sets(local->path, *files);
  if (!sets) return sets.failure();

  std::vector<std::string> set_aside;
  std::vector<std::string> overwritten;
  if (local->caught_up && !unseen_base && local->base && *local->base == local->caught_up->save) {
    overwritten = find_overwritten_tracks(*local->caught_up, *sets, history.saves);
    if (!overwritten.empty()) {
      // Live wrote over everything that came in: the new save continues the line from before
      // the catch-up, and sets the catch-up aside so its tracks can be brought in again.
      auto before = find_save(history.saves, local->caught_up->before);
      if (!before) return before.failure();
      base = *before;
      set_aside.push_back(local->caught_up->save);
      changes = diff_files(base->files, *files);
    }
  }

  std::vector<std::string> lines;
  if (base) {
    lines = list_set_changes(base->sets, *sets);
    if (auto line = describe_file_changes(changes)) lines.push_back(std::move(*line));
  }
  if (unseen_base) lines.push_back("note: saved offline; what changed shows once it's uploaded");
  if (!overwritten.empty()) {
    lines.push_back("note: Live saved over what came in from the shared version (" +
                    joined(overwritten, ", ") + "); it's still there to bring in again");
  }

  std::optional<std::string> parent = base ? std::optional(base->id) : unseen_base;
  records::Save save = new_save_by(settings, std::move(parent), working);
  save.message = std::string(trim_white_space(message));
  save.files = std::move(*files);
  save.sets = std::move(*sets);
  save.changes = std::move(lines);
  save.set_aside = std::move(set_aside);
  // A save that load_saves would drop must not be reported as saved.
  if (auto refusal = unstorable_save(save)) return fail(std::move(*refusal));

  if (Status up = upload_files(*backend, local->path, save.files); !up) return up.failure();
  if (save.parent && !allow_fork) {
    if (Status forked = check_fork(history.saves, save); !forked) return forked.failure();
  }
  if (Status put = put_save(*backend, save.id, save); !put) return put.failure();

  records::LocalProject& entry = settings.projects.at(std::string(project));
  entry.base = save.id;
  entry.branch = working;
  entry.went_back = false;
  entry.caught_up.reset();
  if (Status saved = save_settings(settings); !saved) return saved.failure();
  return save;
}

}  // namespace dovrel::store
