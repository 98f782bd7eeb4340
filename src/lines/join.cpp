// Two computers that share, take in or bring in before their folders have synced each merge into
// the same save of the shared version, so the shared version ends up with two newest versions.
// Taking the newer one alone would drop the other's work without a word; they are brought
// together in a merge of their own, as the two merges would have been had they met.
#include <algorithm>

#include "lines/lines.h"
#include "store/store.h"

namespace dovrel::lines {
namespace {

const records::Track* track_with_id(const records::Save& save, const std::string& set,
                                    const std::string& id) {
  auto summary = save.sets.find(set);
  if (summary == save.sets.end()) return nullptr;
  for (const auto& track : summary->second.tracks) {
    if (track.id == id) return &track;
  }
  return nullptr;
}

// Each merge gave the tracks it added the next free ids of the same set, so the two newest
// versions may hold different tracks under one id; those must not pair. Tracks both added alike
// stay one.
KeyMaps tracks_apart(const MergeContext& context) {
  KeyMaps apart;
  for (const std::string& set : sets_to_merge(context)) {
    auto incoming = context.incoming.sets.find(set);
    if (incoming == context.incoming.sets.end()) continue;
    for (const auto& track : incoming->second.tracks) {
      if (track_with_id(context.base, set, track.id)) continue;
      const records::Track* there = track_with_id(context.target, set, track.id);
      if (there && !store::is_same_track(*there, track)) {
        apart[set].emplace(track.id, "joined:" + track.id);
      }
    }
  }
  return apart;
}

// The newest save of the shared version both heads descend from. The line saves both merged
// can be newer, but against them what one take-in left out would read as undone by it.
const records::Save* shared_base(const History& history, const records::Save& a,
                                 const records::Save& b) {
  const std::set<std::string> of_b = history.ancestors(b.id);
  const records::Save* base = nullptr;
  for (const std::string& id : history.ancestors(a.id)) {
    const records::Save* save = of_b.contains(id) ? history.find(id) : nullptr;
    if (save && save->branch == kMain && !save->safety && (!base || save->id > base->id)) {
      base = save;
    }
  }
  return base;
}

// The newest head taken as the target, the other as the incoming version, against the save of
// the shared version both came from.
Result<MergeContext> join_context(MergeSource& source, const records::Save& newest,
                                  const records::Save& other) {
  const records::Save* base = shared_base(*source.history(), newest, other);
  if (!base) return fail("These two versions have nothing in common.");
  std::vector<records::Save> whole = source.whole_saves({newest.id, other.id, base->id});
  if (whole.size() != 3) {
    return fail(
        "Part of the shared version isn't on this computer yet: it may still be syncing. Try "
        "again in a bit.");
  }
  MergeContext context;
  context.target = std::move(whole[0]);
  context.incoming = std::move(whole[1]);
  context.base = std::move(whole[2]);
  // Both sides are the shared version: its tracks pair by their own ids.
  context.line = std::string(kMain);
  context.backend = source.backend();
  context.history = source.history();
  context.incoming_keys = tracks_apart(context);
  return context;
}

// The track's name in the first of the saves that has a track of that id; the key without one.
std::string track_name(const std::string& set, const std::string& key,
                       std::initializer_list<const records::Save*> saves) {
  for (const records::Save* save : saves) {
    if (const records::Track* track = track_with_id(*save, set, key)) return track->name;
  }
  return key;
}

// Two take-ins of one suggestion at once: what one left out and the other took goes in, as the
// taking one wanted, and the note says who decided what, so that the one who left it out knows.
std::string decided_apart(const MergeContext& context) {
  const records::Save& a = context.incoming;
  const records::Save& b = context.target;
  if (!a.merge || !b.merge || a.merge->from != b.merge->from) return {};
  std::vector<std::string> lines;
  auto tell = [&](const records::Save& left, const records::Save& took) {
    for (const auto& [set, keys] : left.merge->left) {
      auto other = took.merge->left.find(set);
      for (const std::string& key : keys) {
        if (other != took.merge->left.end() &&
            std::find(other->second.begin(), other->second.end(), key) != other->second.end()) {
          continue;
        }
        lines.push_back(left.user + " left out " +
                        track_name(set, key, {&took, &context.base, &left}) + " and " + took.user +
                        " took it in at the same time");
      }
    }
  };
  tell(a, b);
  tell(b, a);
  std::string note;
  for (const auto& line : lines) note += (note.empty() ? "" : "; ") + line;
  return note.empty() ? note : note + ": it is in the shared version.";
}

}  // namespace

std::vector<const records::Save*> shared_merge_heads(const History& history) {
  std::vector<const records::Save*> heads = store::branch_heads(history.saves(), kMain);
  if (heads.size() < 2) return {};
  for (const records::Save* head : heads) {
    if (!head->merge) return {};
  }
  return heads;
}

Result<std::optional<records::Save>> join_shared_heads(records::Settings& settings,
                                                       std::string_view project,
                                                       const Answers& answers) {
  std::optional<records::Save> joined;
  // Each join leaves one head fewer; more than two heads are brought together one by one.
  for (int round = 0; round < 64; ++round) {
    MergeSource source(settings, project, false);
    if (source.moved()) return joined;
    std::vector<const records::Save*> heads = shared_merge_heads(*source.history());
    if (heads.empty()) return joined;
    const records::Save& newest = *heads.back();
    const records::Save& other = *heads[heads.size() - 2];
    auto context = join_context(source, newest, other);
    if (!context) return context.failure();
    auto local = store::local_project(settings, project);
    if (!local) return local.failure();
    const bool is_local = local->branch == kMain && local->base == newest.id;
    MergeMessage words{"Brought together the shared version's two newest versions: \u201c" +
                           other.message + "\u201d and \u201c" + newest.message + "\u201d",
                       decided_apart(*context)};
    auto made = merge_checked(settings, project, *context, kMain, answers, words, is_local);
    if (!made) {
      return fail("The shared version has two newest versions, \u201c" + other.message +
                  "\u201d and \u201c" + newest.message +
                  "\u201d, made at the same time: " + made.error());
    }
    joined = std::move(made).value();
  }
  return joined;
}

}  // namespace dovrel::lines
