// The checks every merge of a version into a line, and every preview of one, starts with.
#include "backend/backend.h"
#include "lines/lines.h"
#include "store/store.h"

namespace dovrel::lines {
namespace {

constexpr std::string_view kMissingVersion =
    "That version isn't on this computer yet: it may still be syncing, or Dovrel can't reach "
    "Dovrel Sync right now. Try again in a bit.";

// The head of the branch merged into: its newest save, or for this computer's own line that has
// no save yet, the save its folder started from.
const records::Save* find_head(MergeSource& source, const records::LocalProject& local,
                               std::string_view into) {
  if (const records::Save* newest = source.latest_on(into)) return newest;
  if (into == local.branch && local.base) return source.history()->find(*local.base);
  return nullptr;
}

// The newest save of `side`'s branch among its ancestors (`below` tells them) that merged the
// base in; none when the side is on the base's branch or took it in no such way.
const records::Save* find_intake(const History& history, const records::Save& side,
                                 const records::Save& base,
                                 const std::function<bool(std::string_view)>& below) {
  if (side.branch == base.branch) return nullptr;
  const auto& saves = history.saves();
  for (auto it = saves.rbegin(); it != saves.rend(); ++it) {
    if (it->branch != side.branch || it->safety || !it->merge || it->merge->from != base.id)
      continue;
    if (below(it->id)) return &*it;
  }
  return nullptr;
}

}  // namespace

Result<MergeContext> check_merge(const records::Settings& settings, std::string_view project,
                                 std::string_view from, std::string_view into) {
  // Only a merge into the shared version asks who made the tracks it would remove.
  MergeSource source(settings, project, into == kMain);
  return check_merge(source, settings, project, from, into);
}

Result<MergeContext> check_merge(MergeSource& source, const records::Settings& settings,
                                 std::string_view project, std::string_view from,
                                 std::string_view into, bool with_makers) {
  if (source.moved()) return fail(*source.moved());
  auto local = store::local_project(settings, project);
  if (!local) return local.failure();
  const History& history = *source.history();

  const records::Save* head = find_head(source, *local, into);
  if (!head) return fail("There's nothing on that line yet.");
  if (into == local->branch && (!local->base || *local->base != head->id)) {
    return fail("Get the newest version of " + branch_label(into) + " first: \u201c" +
                head->message + "\u201d.");
  }
  const records::Save* incoming = history.find(from);
  if (!incoming) return fail(std::string(kMissingVersion));
  if (incoming->branch == into) return fail("That version is on this line already.");
  const bool into_main = into == kMain;
  if (incoming->branch != kMain && !into_main) {
    return fail("Lines come together through the shared version (main): merge into main first.");
  }
  History::HeadAncestry& of_head = source.head_ancestry(head->id);
  if (of_head.ids.contains(incoming->id))
    return fail("Everything in that version is already here.");
  const records::Save* base = history.merge_base(of_head, std::string_view(incoming->id));
  if (!base) return fail("These two versions have nothing in common.");

  MergeContext context;
  context.line = into_main ? incoming->branch : std::string(into);
  context.key_maps = history.collect_key_maps(context.line);
  if (into_main && with_makers) context.makers = source.makers(head->id);
  const records::Save* target_intake = find_intake(
      history, *head, *base, [&](std::string_view id) { return of_head.ids.contains(id); });
  std::optional<std::set<std::string>> below_incoming;
  const records::Save* incoming_intake =
      find_intake(history, *incoming, *base, [&](std::string_view id) {
        if (!below_incoming) below_incoming = history.ancestors(incoming->id);
        return below_incoming->contains(std::string(id));
      });
  std::vector<std::string> wanted{head->id, incoming->id, base->id};
  for (const records::Save* intake : {target_intake, incoming_intake}) {
    if (intake) wanted.push_back(intake->id);
  }
  std::vector<records::Save> whole = source.whole_saves(wanted);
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
  // An intake that doesn't read leaves its side read against the base, as before it was made.
  records::Save intake;
  if (target_intake && take(target_intake->id, intake)) context.target_intake = intake;
  if (incoming_intake && take(incoming_intake->id, intake)) context.incoming_intake = intake;
  context.backend = source.backend();
  context.history = source.history();
  return context;
}

}  // namespace dovrel::lines
