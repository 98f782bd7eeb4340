// Planning a three-way merge: what each side did to each track, the main track, the tempo and
// the time signature, and what the merge does with it; the undecidable rows are questions.
#include "daw/ableton/merge/merge.h"

namespace dovrel::daw::ableton {
namespace {

using records::Action;
using records::Change;
using records::ItemKind;

struct Prints {
  const Digest* core;
  const Digest* full;
};

Change compare(std::optional<Prints> base, std::optional<Prints> side) {
  if (base && side) {
    if (*base->core != *side->core) return Change::Changed;
    return *base->full == *side->full ? Change::Same : Change::Weak;
  }
  if (base) return Change::Removed;
  return side ? Change::Added : Change::Absent;
}

const TrackModel* find_key(const SetModel& m, const std::string& key) {
  for (const TrackModel& t : m.tracks) {
    if (t.key == key) return &t;
  }
  return nullptr;
}

std::optional<Prints> prints(const TrackModel* t) {
  if (!t) return std::nullopt;
  return Prints{&t->core_fingerprint, &t->full_fingerprint};
}

std::optional<Prints> prints(const std::optional<MainModel>& m) {
  if (!m) return std::nullopt;
  return Prints{&m->core_fingerprint, &m->full_fingerprint};
}

// The rows of the action table both kinds of item share; `both_changed` and `both_added` are
// the cells where tracks and the main track differ.
Action table(Change in, Change tg, Action both_changed, Action both_added, Action removal) {
  switch (in) {
    case Change::Same:
      return Action::Keep;
    case Change::Weak:
      return tg == Change::Same ? Action::Take : Action::Keep;
    case Change::Changed:
      if (tg == Change::Same || tg == Change::Weak) return Action::Take;
      if (tg == Change::Changed) return both_changed;
      return Action::Ask;  // the target removed it
    case Change::Added:
      return tg == Change::Added ? both_added : Action::Add;
    case Change::Removed:
      if (tg == Change::Same || tg == Change::Weak) return removal;
      return tg == Change::Changed ? Action::Ask : Action::Keep;
    case Change::Absent:
      return Action::Keep;
  }
  return Action::Keep;
}

bool unchanged(Change c) {
  return c == Change::Same || c == Change::Weak;
}

// The first track of `side` in the group that the base didn't have in it.
const TrackModel* added_member(const SetModel& base, const SetModel& side,
                               const std::string& group) {
  for (const TrackModel& t : side.tracks) {
    if (t.group_key != group) continue;
    const TrackModel* was = find_key(base, t.key);
    if (!was || was->group_key != group) return &t;
  }
  return nullptr;
}

// What each side's changes are read against: the base, and the set that side took the base in
// with, when it has one.
struct Bases {
  const SetModel& base;
  const SetModel* target;
  const SetModel* incoming;
};

// A side that took the base in holds the base's version of an item fitted into its own layout;
// where the two print alike, that side's own changes begin at its fitted copy.
template <class Item>
const Item* side_base(const Item* in_base, const Item* took) {
  if (in_base && took && in_base->fit && took->fit && fits_alike(*in_base->fit, *took->fit))
    return took;
  return in_base;
}

const TrackModel* side_base(const SetModel* intake, const SetModel& base, const std::string& key) {
  return side_base(find_key(base, key), intake ? find_key(*intake, key) : nullptr);
}

const std::optional<MainModel>& side_main(const SetModel* intake, const SetModel& base) {
  if (!intake || !base.main || !intake->main) return base.main;
  return side_base(&*base.main, &*intake->main) == &*intake->main ? intake->main : base.main;
}

// A group one side removed while the other put a track in it can't simply go, nor simply stay:
// either way one side's work on it is undone, so the musician decides.
void ask_about_removed_group(const SetModel& base, const SetModel& target, const SetModel& incoming,
                             records::MergeQuestion& q, std::vector<std::string>& notes) {
  if (q.what != ItemKind::Group || q.action == Action::Ask) return;
  const TrackModel* added = nullptr;
  if (q.incoming == Change::Removed && unchanged(q.target))
    added = added_member(base, target, q.key);
  else if (q.target == Change::Removed && unchanged(q.incoming))
    added = added_member(base, incoming, q.key);
  if (!added) return;
  q.action = Action::Ask;
  notes.push_back("'" + q.name + "' was removed on one side, but '" + added->name +
                  "' was added to it on the other.");
}

// Whether the plan may bring tracks or the main track over from the incoming set.
bool brings_tracks(const MergePlan& plan) {
  for (const records::MergeQuestion& q : plan.items) {
    if (q.what == ItemKind::Tempo || q.what == ItemKind::TimeSignature) continue;
    if (q.action == Action::Take || q.action == Action::Add || q.action == Action::Ask) return true;
  }
  return false;
}

records::MergeQuestion value_row(std::string key, ItemKind what,
                                 const std::optional<std::string>& base,
                                 const std::optional<std::string>& target,
                                 const std::optional<std::string>& incoming) {
  records::MergeQuestion q;
  q.key = std::move(key);
  q.what = what;
  q.name = incoming.value_or("");
  q.target = target == base ? Change::Same : Change::Changed;
  q.incoming = incoming == base ? Change::Same : Change::Changed;
  if (q.incoming == Change::Same)
    q.action = Action::Keep;
  else if (q.target == Change::Same)
    q.action = Action::Take;
  else
    q.action = target == incoming ? Action::Keep : Action::Ask;
  return q;
}

}  // namespace

namespace {

MergePlan classify(const Bases& bases, const SetModel& target, const SetModel& incoming,
                   const std::set<std::string>& ask_on_removal) {
  MergePlan plan;
  std::vector<const std::string*> keys;
  auto collect = [&](const SetModel& m) {
    for (const TrackModel& t : m.tracks) {
      bool seen = false;
      for (const std::string* k : keys) seen = seen || *k == t.key;
      if (!seen) keys.push_back(&t.key);
    }
  };
  collect(target);
  collect(incoming);
  collect(bases.base);
  for (const std::string* key : keys) {
    const TrackModel* b = find_key(bases.base, *key);
    const TrackModel* tg = find_key(target, *key);
    const TrackModel* in = find_key(incoming, *key);
    records::MergeQuestion q;
    q.key = *key;
    q.target = compare(prints(side_base(bases.target, bases.base, *key)), prints(tg));
    q.incoming = compare(prints(side_base(bases.incoming, bases.base, *key)), prints(in));
    const TrackModel* shown = in ? in : tg ? tg : b;
    q.what = shown->kind == "ReturnTrack"  ? ItemKind::Return
             : shown->kind == "GroupTrack" ? ItemKind::Group
                                           : ItemKind::Track;
    q.name = shown->name;
    bool same_core = tg && in && tg->core_fingerprint == in->core_fingerprint;
    Action removal = ask_on_removal.count(*key) ? Action::Ask : Action::Remove;
    q.action = table(q.incoming, q.target, same_core ? Action::Keep : Action::Ask,
                     same_core ? Action::Keep : Action::Add, removal);
    ask_about_removed_group(bases.base, target, incoming, q, plan.notes);
    bool adds = q.action == Action::Add;
    bool removes =
        q.incoming == Change::Removed && (q.target == Change::Same || q.target == Change::Weak);
    if (q.what == ItemKind::Return && (adds || removes)) {
      q.action = Action::Keep;
      plan.notes.push_back("Return track '" + q.name + "' was " + (adds ? "added" : "removed") +
                           " on the other side; return tracks aren't added or removed by a "
                           "merge yet.");
    }
    plan.items.push_back(std::move(q));
  }
  records::MergeQuestion main;
  main.key = "main";
  main.what = ItemKind::Main;
  main.name = "Main";
  main.target = compare(prints(side_main(bases.target, bases.base)), prints(target.main));
  main.incoming = compare(prints(side_main(bases.incoming, bases.base)), prints(incoming.main));
  main.action = table(main.incoming, main.target, Action::Ask, Action::Add, Action::Remove);
  plan.items.push_back(std::move(main));
  const SetModel& base = bases.base;
  plan.items.push_back(
      value_row("tempo", ItemKind::Tempo, base.tempo, target.tempo, incoming.tempo));
  plan.items.push_back(value_row("time signature", ItemKind::TimeSignature, base.time_signature,
                                 target.time_signature, incoming.time_signature));
  // Tracks of a later Live's set need that Live to open them.
  if (is_later_version(incoming.version, target.version) && brings_tracks(plan))
    plan.notes.push_back(needs_version_note(incoming.version));
  return plan;
}

}  // namespace

MergePlan classify_tracks(const SetModel& base, const SetModel& target, const SetModel& incoming,
                          const std::set<std::string>& ask_on_removal) {
  return classify({base, nullptr, nullptr}, target, incoming, ask_on_removal);
}

MergePlan classify_tracks(const SetModels& m, const std::set<std::string>& ask_on_removal) {
  const Bases bases{m.base, m.target_base ? &*m.target_base : nullptr,
                    m.incoming_base ? &*m.incoming_base : nullptr};
  return classify(bases, m.target, m.incoming, ask_on_removal);
}

Result<records::SetPlan> plan_merge(const MergeSets& sets, const TrackKeys& keys) {
  auto models = prepare_set_models(sets.base, sets.target, sets.incoming, keys, sets.sides);
  if (!models) return models.failure();
  return classify_tracks(*models, keys.ask_on_removal);
}

Result<records::SetPlan> plan_merge(std::string_view base, std::string_view target,
                                    std::string_view incoming, const TrackKeys& keys,
                                    const SideBases& sides) {
  auto sets = read_merge_sets(base, target, incoming, keys, sides);
  if (!sets) return sets.failure();
  return plan_merge(*sets, keys);
}

}  // namespace dovrel::daw::ableton
