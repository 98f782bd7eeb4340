// The checks every merge of a version into a line, and every preview of one, starts with.
#include "backend/backend.h"
#include "lines/lines.h"
#include "store/store.h"
#include "story/story.h"

namespace dovrel::lines {
namespace {

constexpr std::string_view kMissingVersion =
    "That version isn't on this computer yet: it may still be syncing, or Dovrel can't reach "
    "Dovrel Sync right now. Try again in a bit.";

// Who made each track of the head's sets, from the tracks every save's outline kept.
TrackMakers track_makers(const store::SaveOutlines& outlines, std::string_view head) {
  std::vector<story::StorySave> walked;
  for (std::size_t i = 0; i < outlines.saves.size(); ++i) {
    if (outlines.saves[i].safety) continue;
    walked.push_back({&outlines.saves[i], &outlines.facts[i].tracks});
  }
  story::Walk walk = story::walk_story(walked, head);
  TrackMakers makers;
  if (walk.walked.empty() || !walk.last_sets) return makers;
  const records::Save& last = *walk.walked.back();
  for (const auto& [set, tracks] : *walk.last_sets) {
    for (const auto& track : tracks) {
      if (track.kind == "main") continue;
      auto made = walk.track_makers.find(story::TrackKey{set, last.branch, track.id});
      makers[{set, track.id}] = made != walk.track_makers.end() ? made->second : last.user;
    }
  }
  return makers;
}

// The head of the branch merged into: its newest save, or for this computer's own line that has
// no save yet, the save its folder started from.
const records::Save* find_head(const History& history, const records::LocalProject& local,
                               std::string_view into) {
  if (auto newest = store::latest_on_branch(history.saves(), into)) return history.find(newest->id);
  if (into == local.branch && local.base) return history.find(*local.base);
  return nullptr;
}

}  // namespace

Result<MergeContext> check_merge(const records::Settings& settings, std::string_view project,
                                 std::string_view from, std::string_view into) {
  auto backend = backend::open_backend(settings, project);
  if (auto moved = backend::moved_message(*backend)) return fail(std::move(*moved));
  // Only a merge into the shared version asks who made the tracks it would remove.
  const bool into_main = into == kMain;
  store::SaveOutlines outlines = store::load_save_outlines(*backend, false, into_main);
  auto local = store::local_project(settings, project);
  if (!local) return local.failure();
  History history(outlines.saves);

  const records::Save* head = find_head(history, *local, into);
  if (!head) return fail("There's nothing on that line yet.");
  if (into == local->branch && (!local->base || *local->base != head->id)) {
    return fail("Get the newest version of " + branch_label(into) + " first: \u201c" +
                head->message + "\u201d.");
  }
  const records::Save* incoming = history.find(from);
  if (!incoming) return fail(std::string(kMissingVersion));
  if (incoming->branch == into) return fail("That version is on this line already.");
  if (incoming->branch != kMain && !into_main) {
    return fail("Lines come together through the shared version (main): merge into main first.");
  }
  if (history.ancestors(head->id).contains(incoming->id)) {
    return fail("Everything in that version is already here.");
  }
  const records::Save* base = history.merge_base(head->id, incoming->id);
  if (!base) return fail("These two versions have nothing in common.");

  MergeContext context;
  context.line = into_main ? incoming->branch : std::string(into);
  context.key_maps = history.collect_key_maps(context.line);
  if (into_main) context.makers = track_makers(outlines, head->id);
  std::vector<records::Save> whole =
      store::load_whole_saves(*backend, {head->id, incoming->id, base->id});
  auto take = [&](const std::string& id, records::Save& out) {
    for (auto& save : whole) {
      if (save.id == id) {
        out = save;
        return true;
      }
    }
    return false;
  };
  if (!take(head->id, context.target) || !take(incoming->id, context.incoming) ||
      !take(base->id, context.base)) {
    return fail(std::string(kMissingVersion));
  }
  context.backend = std::move(backend);
  context.history = std::move(history);
  return context;
}

}  // namespace dovrel::lines
