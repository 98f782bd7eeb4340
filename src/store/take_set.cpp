// Taking the set: the turn record that says this computer holds it, after the folder has caught
// up with the work it lacks.
#include "backend/backend.h"
#include "store/new_saves.h"
#include "store/store.h"
#include "store/versions.h"

namespace dovrel::store {
namespace {

std::string unreadable_history(std::size_t damaged) {
  const std::string where = "in the shared folder";
  const std::string versions =
      damaged == 1 ? "one saved version" : std::to_string(damaged) + " saved versions";
  const std::string they = damaged == 1 ? "it" : "they";
  return "Dovrel can't read " + versions + " " + where +
         " yet, so it didn't take the set: " + they +
         " may still be syncing, so try again in a bit, and report a problem if this stays.";
}

}  // namespace

Result<std::optional<records::Save>> take_set(records::Settings& settings, std::string_view project,
                                              const LineBringIn& bring_in) {
  auto local = local_project(settings, project);
  if (!local) return local.failure();
  if (Status settled = check_folder_settled(settings, project); !settled) return settled.failure();
  (void)update_journal(settings, project);
  auto backend = backend::open_backend(settings, project);
  if (auto moved = backend::moved_message(*backend)) return fail(std::move(*moved));
  if (Status free = check_holder(settings, *backend); !free) return free.failure();

  std::optional<records::Save> caught_up;
  // Outlines are enough to tell whether the folder is behind; the steps below read what they use.
  SaveOutlines history = load_save_outlines(*backend, false);
  // Taking the set on a history this computer couldn't read would leave the folder behind.
  if (history.unread) return fail(std::move(*history.unread));
  // A record that doesn't read may be the newest version still coming down: taking the set
  // without it would leave the folder behind, and the next save would fork.
  // Dovrel Sync hands a record over whole or not at all: one it handed over that doesn't pass is
  // damaged for good, and the views leave it out as the take does.
  if (history.damaged > 0 && !backend->capabilities().hosted)
    return fail(unreadable_history(history.damaged));
  // A save of this folder whose settings didn't follow would count as newer work to catch up.
  std::optional<Result<FolderScan>> listed;
  auto files = [&]() -> const std::vector<records::FileEntry>* {
    if (!listed) listed = scan_folder(local->path);
    return *listed ? &(*listed)->files : nullptr;
  };
  if (auto stored = cut_short_save(settings, *local, local->branch, *backend, history, files)) {
    if (auto taken = take_cut_short_save(settings, project, *stored); !taken) {
      return taken.failure();
    }
    local = local_project(settings, project);
  }
  const std::vector<records::Save> saves = std::move(history.saves);
  if (!local->own_line || local->branch == "main") {
    auto newest = latest_on_branch(saves, local->branch);
    const bool behind =
        newest && (!local->base || (*local->base != newest->id &&
                                    ancestors_of(saves, newest->id).contains(*local->base)));
    if (behind) {
      auto went = go_to_save(settings, project, newest->id, false);
      if (!went) return went.failure();
      caught_up = std::move(went).value();
    }
  } else if (auto shared = latest_on_branch(saves, "main")) {
    const bool lacks_shared =
        !local->base || !ancestors_of(saves, *local->base).contains(shared->id);
    if (lacks_shared) {
      auto unsaved = local_changes(settings, project);
      if (!unsaved) return unsaved.failure();
      const bool clean =
          unsaved->added.empty() && unsaved->modified.empty() && unsaved->removed.empty();
      if (clean && bring_in) caught_up = bring_in();
    }
  }
  if (Status taken = claim_turn(settings, *backend); !taken) return taken.failure();
  return caught_up;
}

}  // namespace dovrel::store
