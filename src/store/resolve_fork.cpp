// Settling a fork: one head continues, and a new save on top of it sets the others aside for
// everybody. Nothing is deleted; the set-aside versions stay in the timeline.
#include "backend/backend.h"
#include "store/new_saves.h"
#include "store/store.h"
#include "store/versions.h"

namespace dovrel::store {

Result<records::Save> resolve_fork(records::Settings& settings, std::string_view project,
                                   std::string_view keep) {
  auto backend = backend::open_backend(settings, project);
  if (Status free = check_holder(settings, *backend); !free) return free.failure();
  // Every record is read and checked for the heads; only the save that continues is read whole.
  SaveOutlines history = load_save_outlines(*backend, false);
  auto found = find_save(history.saves, keep);
  if (!found) return found.failure();
  auto whole = load_one_save(*backend, keep);
  if (!whole) return whole.failure();
  const records::Save kept = std::move(*whole);

  std::vector<const records::Save*> others;
  for (const records::Save* head : branch_heads(history.saves, kept.branch)) {
    if (head->id != keep) others.push_back(head);
  }
  if (others.empty()) return fail("There's nothing to choose between.");
  auto local = local_project(settings, project);
  if (!local) return local.failure();
  if (!local->base || *local->base != keep) {
    auto gone = go_to_save(settings, project, keep, false);
    if (!gone) return gone.failure();
  }

  records::Save save = new_save_by(settings, kept.id, kept.branch);
  save.message = "Continued with " + kept.user + "'s \"" + kept.message + "\"";
  save.files = kept.files;
  save.sets = kept.sets;
  std::string named;
  for (const records::Save* other : others) {
    if (!named.empty()) named += ", ";
    named += other->user + "'s \"" + other->message + "\"";
    save.set_aside.push_back(other->id);
  }
  save.changes.push_back("set aside " + named + " (still in the timeline)");
  return store_as_base(settings, *backend, project, std::move(save));
}

}  // namespace dovrel::store
