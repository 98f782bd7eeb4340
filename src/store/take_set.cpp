// Taking the set: the turn record that says this computer holds it, after the folder on the
// shared version has caught up with its branch.
#include "backend/backend.h"
#include "store/store.h"

namespace dovrel::store {

Result<std::optional<records::Save>> take_set(records::Settings& settings,
                                              std::string_view project) {
  auto local = local_project(settings, project);
  if (!local) return local.failure();
  (void)update_journal(settings, project);
  auto backend = backend::open_backend(settings, project);
  if (auto moved = backend::moved_message(*backend)) return fail(std::move(*moved));
  if (Status free = check_holder(settings, *backend); !free) return free.failure();

  std::optional<records::Save> moved_to;
  const SaveHistory history = load_saves(*backend);
  if (!local->own_line || local->branch == "main") {
    auto newest = latest_on_branch(history.saves, local->branch);
    const bool behind =
        newest &&
        (!local->base || (*local->base != newest->id &&
                          ancestors_of(history.saves, newest->id).contains(*local->base)));
    if (behind) {
      auto went = go_to_save(settings, project, newest->id, false);
      if (!went) return went.failure();
      moved_to = std::move(went).value();
    }
  } else {
    auto shared = latest_on_branch(history.saves, "main");
    const bool taken_in = shared && local->caught_up &&
                          ancestors_of(history.saves, local->caught_up->save).contains(shared->id);
    if (shared && !taken_in) {
      auto unsaved = local_changes(settings, project);
      if (!unsaved) return unsaved.failure();
    }
  }
  if (Status taken = claim_turn(settings, *backend); !taken) return taken.failure();
  return moved_to;
}

}  // namespace dovrel::store
