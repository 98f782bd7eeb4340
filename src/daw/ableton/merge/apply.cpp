// Applying a three-way merge: the plan is built again from the same texts, the answers turn
// its questions into decisions, and the decisions become edits of the target's text. Each of
// the three sets is parsed once; only the merged text is parsed again, for its checks.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

#include "daw/ableton/ableton.h"
#include "daw/ableton/merge/merge.h"

namespace dovrel::daw::ableton {
namespace {

using records::Action;
using records::Change;
using records::ItemKind;
using records::Pick;

struct Decision {
  Action action = Action::Keep;
  bool second_copy = false;
};

// A return track is never added or removed: the other tracks' sends point at returns by their
// place, so one more or one fewer would send everything to the wrong return. An answer that
// would do so keeps the target's state, with a note saying why.
void keep_return_tracks(const records::MergeQuestion& q, Decision& d,
                        std::vector<std::string>& notes) {
  if (q.what != ItemKind::Return) return;
  if (d.action != Action::Add && d.action != Action::Remove) return;
  notes.push_back("Return track '" + q.name + "' was removed " +
                  (d.action == Action::Add ? "here and stays out" : "on the other side and stays") +
                  "; return tracks aren't added or removed by a merge yet.");
  d = Decision{};
}

Result<std::map<std::string, Decision>> decide(MergePlan& plan,
                                               const std::map<std::string, Pick>& answers) {
  std::map<std::string, Decision> out;
  for (const records::MergeQuestion& q : plan.items) {
    auto it = answers.find(q.key);
    std::optional<Pick> a;
    if (it != answers.end()) a = it->second;
    Decision d;
    if (q.action != Action::Ask) {
      d.action = a == Pick::Target ? Action::Keep : q.action;
    } else if (!a) {
      return fail("'" + q.name + "'" + std::string(kNeedsAnswer));
    } else if (*a == Pick::Target) {
      d.action = Action::Keep;
    } else if (*a == Pick::Incoming) {
      d.action = q.incoming == Change::Removed ? Action::Remove
                 : q.target == Change::Removed ? Action::Add
                                               : Action::Take;
    } else {
      if (q.incoming == Change::Removed || q.what != ItemKind::Track)
        return fail("'" + q.name + "' can't be kept twice.");
      if (q.target == Change::Removed)
        d.action = Action::Add;
      else
        d.second_copy = true;
    }
    keep_return_tracks(q, d, plan.notes);
    out.emplace(q.key, d);
  }
  return out;
}

const TrackModel* find_key(const SetModel& m, const std::string& key) {
  for (const TrackModel& t : m.tracks) {
    if (t.key == key) return &t;
  }
  return nullptr;
}

double time_number(const std::string& text) {
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return v;
}

// IEEE 754 total order as an integer key.
std::int64_t total_order(double d) {
  std::int64_t bits = std::bit_cast<std::int64_t>(d);
  return bits < 0 ? bits ^ INT64_MAX : bits;
}

std::optional<std::uint64_t> find_highest_id(const xml::Document& doc,
                                             const std::vector<LocatorModel>& locators) {
  std::optional<std::uint64_t> best;
  for (const LocatorModel& l : locators) {
    auto id = doc.attribute_value(l.element, "Id");
    if (auto v = id ? read_id(*id) : std::nullopt) best = best ? std::max(*best, *v) : *v;
  }
  return best;
}

std::optional<std::string> mixer_value(const xml::Document& doc, Node mixer, std::string_view path,
                                       const std::optional<std::string>& override_value) {
  if (override_value) return override_value;
  if (mixer == xml::kNoNode) return std::nullopt;
  return path_value(doc, mixer, path);
}

Status merge_locators(const SetModels& m, const xml::Document& target,
                      const xml::Document& incoming, records::MergeReport& report,
                      std::vector<TextEdit>& edits) {
  auto has_time = [](const std::vector<LocatorModel>& list, const std::string& time) {
    for (const LocatorModel& l : list) {
      if (l.time == time) return true;
    }
    return false;
  };
  std::vector<const LocatorModel*> add, remove;
  for (const LocatorModel& l : m.incoming.locators) {
    if (!has_time(m.base.locators, l.time) && !has_time(m.target.locators, l.time))
      add.push_back(&l);
  }
  for (const LocatorModel& l : m.target.locators) {
    bool in_base = false;
    for (const LocatorModel& b : m.base.locators)
      in_base = in_base || (b.time == l.time && b.name == l.name);
    if (in_base && !has_time(m.incoming.locators, l.time)) remove.push_back(&l);
  }
  if (add.empty() && remove.empty()) return {};
  auto live = find_live_set(target);
  if (!live) return live.failure();
  Node list = target.child_at_path(*live, "Locators/Locators");
  if (list == xml::kNoNode) return fail("this set has no locator list");
  auto highest = find_highest_id(target, m.target.locators);
  std::uint64_t next = highest ? *highest + 1 : 0;
  struct Entry {
    double time;
    std::string text;
  };
  std::vector<Entry> entries;
  for (const LocatorModel& l : m.target.locators) {
    if (std::find(remove.begin(), remove.end(), &l) != remove.end()) continue;
    entries.push_back({time_number(l.time), std::string(target.raw(l.element))});
  }
  for (const LocatorModel* l : add) {
    auto tree = xml::parse_element_tree(incoming.raw(l->element));
    if (!tree) return fail("can't copy locator: " + tree.error());
    tree->set_attribute("Id", std::to_string(next++));
    auto text = xml::tree_text(*tree);
    if (!text) return text.failure();
    entries.push_back({time_number(l->time), std::move(text).value()});
    report.locators.push_back("+ locator '" + l->name + "'");
  }
  for (const LocatorModel* l : remove) report.locators.push_back("- locator '" + l->name + "'");
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return total_order(a.time) < total_order(b.time);
  });
  std::string joined = "<Locators>";
  for (const Entry& e : entries) joined += e.text;
  joined += "</Locators>";
  edits.push_back({target.range(list).begin, target.range(list).end, std::move(joined)});
  return {};
}

std::optional<std::string> group_value(const xml::Document& doc, Node track) {
  auto v = doc.attribute_value(doc.child_element(track, "TrackGroupId"), "Value");
  if (!v) return std::nullopt;
  return std::string(*v);
}

// The Ids of the groups of a set's Tracks that no track names as its group.
Result<std::set<std::optional<std::string>>> empty_groups(const xml::Document& doc,
                                                          std::vector<Node>* groups = nullptr) {
  auto live = find_live_set(doc);
  if (!live) return live.failure();
  Node tracks = doc.child_element(*live, "Tracks");
  if (tracks == xml::kNoNode) return fail("no Tracks in set");
  std::set<std::optional<std::string>> with_members, empty;
  for (Node t = doc.first_element_child(tracks); t != xml::kNoNode; t = doc.next_element_sibling(t))
    with_members.insert(group_value(doc, t));
  for (Node g = doc.first_element_child(tracks); g != xml::kNoNode;
       g = doc.next_element_sibling(g)) {
    if (doc.name(g) != "GroupTrack") continue;
    std::optional<std::string> id;
    if (auto v = doc.attribute_value(g, "Id")) id = std::string(*v);
    if (with_members.count(id)) continue;
    empty.insert(id);
    if (groups) groups->push_back(g);
  }
  return empty;
}

// Live can't open a group without tracks, so the merge never leaves one behind; a group that
// was already empty in the target is Live's own doing and stays as Live left it.
Status check_groups(const xml::Document& doc,
                    const std::set<std::optional<std::string>>& empty_before) {
  std::vector<Node> groups;
  auto empty = empty_groups(doc, &groups);
  if (!empty) return empty.failure();
  for (Node g : groups) {
    std::optional<std::string> id;
    if (auto v = doc.attribute_value(g, "Id")) id = std::string(*v);
    if (empty_before.count(id)) continue;
    auto name = path_value(doc, g, "Name/UserName");
    if (!name || name->empty()) name = path_value(doc, g, "Name/EffectiveName");
    return fail("The group '" + name.value_or("") +
                "' would end up with no tracks in it, which Live can't open. Nothing was changed.");
  }
  return {};
}

// The three parsed sets of a merge, their models, the plan built from them, and what the
// answers decide for each of the plan's items.
struct MergeInputs {
  MergeSets sets;
  SetModels models;
  MergePlan plan;
  std::map<std::string, Decision> decisions;

  Decision decision(const std::string& key) const { return decisions.at(key); }
};

// Whether the decisions bring any track, or the main track, over from the incoming set.
bool brings_tracks(const MergePlan& plan, const std::map<std::string, Decision>& decisions) {
  for (const records::MergeQuestion& q : plan.items) {
    if (q.what == ItemKind::Tempo || q.what == ItemKind::TimeSignature) continue;
    Decision d = decisions.at(q.key);
    if (d.action == Action::Take || d.action == Action::Add || d.second_copy) return true;
  }
  return false;
}

// Tracks of a later Live's set are written in its format: the merged set then says it is of
// that version, so that an older Live refuses it instead of misreading it.
bool raises_version(const MergeInputs& in) {
  return is_later_version(in.models.incoming.version, in.models.target.version) &&
         brings_tracks(in.plan, in.decisions);
}

// The release of Live the merged set declares.
int written_release(const MergeInputs& in) {
  return live_release(raises_version(in) ? in.models.incoming.version : in.models.target.version);
}

Result<MergeInputs> read_merge_inputs(const MergeRequest& request, MergeSets sets) {
  auto models = prepare_set_models(sets.base, sets.target, sets.incoming, request.keys, sets.sides);
  if (!models) return models.failure();
  MergePlan plan = classify_tracks(*models, request.keys.ask_on_removal);
  auto decisions = decide(plan, request.answers);
  if (!decisions) return decisions.failure();
  // The plan's word on the Live version holds only when tracks do come over.
  if (!brings_tracks(plan, *decisions)) {
    std::erase(plan.notes, needs_version_note(models->incoming.version));
  }
  return MergeInputs{std::move(sets), std::move(models).value(), std::move(plan),
                     std::move(decisions).value()};
}

// The incoming tracks that come over as a whole: the copy's state, the ids they get in the
// target (fresh ones for tracks added or kept a second time), and where each one's fresh pointee
// ids start. Their trees are built one at a time as they are written, never all at once: a
// merge that takes many tracks over would otherwise hold them all, several times their text.
struct TakenTracks {
  TrackCopyState state;
  std::map<std::string, std::string> track_ids, pointee_ids;
  // track_ids less the tracks the merge removes: what the copied tracks' references may point at.
  std::map<std::string, std::string> links;
  std::set<std::string> fresh_ids;
  std::map<const TrackModel*, std::uint64_t> starts;
};

std::vector<const TrackModel*> return_tracks(const SetModel& m) {
  std::vector<const TrackModel*> out;
  for (const TrackModel& t : m.tracks) {
    if (t.kind == "ReturnTrack") out.push_back(&t);
  }
  return out;
}

// The merge keeps the target's return tracks, so each copied track's sends are rebuilt against
// them by the return each send went to in the incoming set, never by place. A return the
// incoming set lacks keeps the target's level for a track taken over.
void match_sends(const MergeInputs& in, const std::vector<const TrackModel*>& to_copy,
                 TrackCopyState& state) {
  auto ours = return_tracks(in.models.target);
  auto theirs = return_tracks(in.models.incoming);
  std::vector<std::optional<std::size_t>> sources;
  bool all_there = true;
  for (const TrackModel* r : ours) {
    std::optional<std::size_t> from;
    for (std::size_t i = 0; i < theirs.size() && !from; ++i) {
      if (theirs[i]->key == r->key) from = i;
    }
    all_there = all_there && from;
    sources.push_back(from);
  }
  state.send_sources = std::move(sources);
  if (all_there) return;
  const xml::Document& doc = in.sets.target;
  for (const TrackModel* t : to_copy) {
    const TrackModel* u = find_key(in.models.target, t->key);
    Decision d = in.decision(t->key);
    if (!u || d.action != Action::Take) continue;
    std::vector<xml::ElementTree>& kept = state.kept_sends[u->id];
    Node sends = doc.child_at_path(u->element, "DeviceChain/Mixer/Sends");
    for (Node h = doc.first_element_child(sends); h != xml::kNoNode;
         h = doc.next_element_sibling(h)) {
      if (doc.name(h) != "TrackSendHolder") continue;
      auto tree = xml::parse_element_tree(doc.raw(h));
      if (!tree) break;  // a level that can't be read is left to the default
      kept.push_back(std::move(tree).value());
    }
  }
}

Result<TakenTracks> take_incoming_tracks(const MergeInputs& in, const MergeRequest& request) {
  std::vector<const TrackModel*> to_copy;
  std::vector<std::string> copy_ids;
  for (const TrackModel& t : in.models.incoming.tracks) {
    Decision d = in.decision(t.key);
    if (d.action == Action::Take || d.action == Action::Add || d.second_copy) {
      to_copy.push_back(&t);
      copy_ids.push_back(t.id);
    }
  }
  auto state = prepare_track_copy(in.sets.target, in.sets.incoming, copy_ids, request.copy_names,
                                  request.folder);
  if (!state) return state.failure();
  TakenTracks taken{std::move(state).value(), {}, {}, {}, {}, {}};
  taken.state.release = written_release(in);
  if (raises_version(in)) {
    const xml::Document& i = in.sets.incoming;
    taken.state.refs = creator_file_ref_layout(i.attribute_value(i.root(), "Creator").value_or(""));
  }
  for (const TrackModel& t : in.models.incoming.tracks) {
    Decision d = in.decision(t.key);
    bool fresh = d.action == Action::Add || d.second_copy;
    const TrackModel* u = find_key(in.models.target, t.key);
    if (u && !fresh) {
      taken.track_ids[t.id] = u->id;
      if (d.action != Action::Remove) taken.links[t.id] = u->id;
    } else if (fresh) {
      taken.track_ids[t.id] = std::to_string(taken.state.next_track_id++);
      taken.links[t.id] = taken.track_ids[t.id];
      taken.fresh_ids.insert(t.id);
    }
  }
  match_sends(in, to_copy, taken.state);
  for (const TrackModel* t : to_copy) {
    taken.starts.emplace(t, taken.state.next_pointee_id);
    renumber_pointees(in.sets.incoming, t->element, taken.state.next_pointee_id, taken.pointee_ids);
  }
  return taken;
}

// A taken track's text for the target, its tree built with the pointee ids it was given; the
// report lists its name under `listed`.
Result<std::string> write_taken_track(const MergeInputs& in, TakenTracks& taken,
                                      const TrackModel& track, std::uint64_t counter,
                                      const std::optional<std::string>& name_suffix,
                                      records::MergeReport& report,
                                      std::vector<std::string>& listed) {
  std::map<std::string, std::string> given;
  auto tree = take_track_numbered(in.sets.incoming, track.element, taken.track_ids[track.id],
                                  counter, given);
  if (!tree) return tree.failure();
  auto text =
      copy_track(taken.state, *tree, taken.links, taken.pointee_ids, name_suffix, report.report);
  if (!text) return text.failure();
  listed.push_back(report.report.added.back());
  report.report.added.pop_back();
  return text;
}

// Fresh tracks go in after the target track that the incoming track before them matches (or
// first); a taken track replaces its counterpart where it stands, unless it changed groups: it
// then moves to where it stands on the incoming side, as a fresh one would.
Status place_taken_tracks(const MergeInputs& in, TakenTracks& taken, const std::string& suffix,
                          records::MergeReport& report, std::vector<TextEdit>& edits) {
  const xml::Document& tdoc = in.sets.target;
  const SetModel& tm = in.models.target;
  Node target_tracks = tdoc.child_element(tdoc.child_element(tdoc.root(), "LiveSet"), "Tracks");
  TracksInsertion end = tracks_end(tdoc, target_tracks);
  std::size_t p = tm.tracks.empty() ? end.start : tdoc.range(tm.tracks.front().element).begin;
  std::map<std::size_t, std::string> inserts;
  std::optional<std::string> second_suffix(suffix);
  for (const TrackModel& t : in.models.incoming.tracks) {
    Decision d = in.decision(t.key);
    const TrackModel* u = find_key(tm, t.key);
    bool fresh = taken.fresh_ids.count(t.id) > 0;
    auto start = taken.starts.find(&t);
    bool moved = u && !fresh && start != taken.starts.end() && u->group_key != t.group_key;
    if (u && !(fresh && !d.second_copy) && !moved) p = tdoc.range(u->element).end;
    if (start == taken.starts.end()) continue;
    if (moved) {
      auto text =
          write_taken_track(in, taken, t, start->second, std::nullopt, report, report.taken);
      if (!text) return text.failure();
      edits.push_back({tdoc.range(u->element).begin, tdoc.range(u->element).end, ""});
      inserts[p] += *text;
    } else if (fresh) {
      auto text =
          write_taken_track(in, taken, t, start->second,
                            d.second_copy ? second_suffix : std::nullopt, report, report.added);
      if (!text) return text.failure();
      inserts[p] += *text;
    } else {
      if (!u) return fail("internal error: nothing to replace");
      auto text =
          write_taken_track(in, taken, t, start->second, std::nullopt, report, report.taken);
      if (!text) return text.failure();
      edits.push_back(
          {tdoc.range(u->element).begin, tdoc.range(u->element).end, std::move(text).value()});
    }
  }
  for (auto& [at, text] : inserts) {
    if (tm.tracks.empty() && at == end.start)
      edits.push_back({end.start, end.end, end.open + text + end.close});
    else
      edits.push_back({at, at, std::move(text)});
  }
  return {};
}

void remove_tracks(const MergeInputs& in, records::MergeReport& report,
                   std::vector<TextEdit>& edits) {
  for (const TrackModel& u : in.models.target.tracks) {
    if (in.decision(u.key).action != Action::Remove) continue;
    edits.push_back(
        {in.sets.target.range(u.element).begin, in.sets.target.range(u.element).end, ""});
    report.removed.push_back(u.name);
  }
}

// The target's own tracks that stay, the main track and the returns included, lose their
// routings to tracks the merge removes the way copied tracks do: reset to the default, and said.
void reset_routings_to_removed(const MergeInputs& in, records::MergeReport& report,
                               std::vector<TextEdit>& edits) {
  const xml::Document& doc = in.sets.target;
  std::map<std::uint64_t, std::string> gone;
  for (const TrackModel& u : in.models.target.tracks) {
    if (in.decision(u.key).action != Action::Remove) continue;
    if (auto id = read_id(u.id)) gone.emplace(*id, u.name);
  }
  if (gone.empty()) return;
  std::vector<std::pair<Node, std::string>> staying;
  for (const TrackModel& u : in.models.target.tracks) {
    Action a = in.decision(u.key).action;
    if (a != Action::Remove && a != Action::Take) staying.emplace_back(u.element, u.name);
  }
  if (in.models.target.main && in.decision("main").action != Action::Take)
    staying.emplace_back(in.models.target.main->element, "Main");
  const int release = written_release(in);
  for (const auto& [track, name] : staying) {
    for (Node n = track + 1; n < doc.descendants_end(track); ++n) {
      if (!doc.is_element(n) || !doc.name(n).ends_with("Routing")) continue;
      auto target = doc.attribute(doc.child_element(n, "Target"), "Value");
      auto routed = target ? routed_track(target->value) : std::nullopt;
      auto to = routed ? gone.find(*routed) : gone.end();
      if (to == gone.end()) continue;
      std::string_view value = target->value;
      RoutingReset r = default_routing(value.substr(0, value.find('/')), doc.name(n), release);
      edits.push_back({target->value_range.begin, target->value_range.end, r.target});
      for (auto [shown, text] : {std::pair{"UpperDisplayString", r.display},
                                 std::pair{"LowerDisplayString", std::string()}}) {
        if (auto v = doc.attribute(doc.child_element(n, shown), "Value"))
          edits.push_back({v->value_range.begin, v->value_range.end, text});
      }
      report.report.notes.push_back("'" + name + "' was routed to '" + to->second +
                                    "', which the other side deleted; that routing now uses "
                                    "the default.");
    }
  }
}

// The main track taken whole keeps the tempo and time signature the merge decided on; left in
// place, it only takes the incoming tempo or time signature where that was picked.
Status merge_main_track(const MergeInputs& in, TakenTracks& taken, std::vector<TextEdit>& edits) {
  const xml::Document& tdoc = in.sets.target;
  const SetModel& tm = in.models.target;
  const SetModel& im = in.models.incoming;
  std::optional<std::string> tempo, signature;
  if (in.decision("tempo").action == Action::Take) tempo = im.tempo;
  if (in.decision("time signature").action == Action::Take) signature = im.time_signature;
  Node mixer = tm.main ? tdoc.child_at_path(tm.main->element, "DeviceChain/Mixer") : xml::kNoNode;
  if (in.decision("main").action == Action::Take) {
    if (!tm.main) return fail("no main track in target");
    if (!im.main) return fail("no main track in incoming");
    auto tree = copy_main_track(taken.state, in.sets.incoming, im.main->element, taken.pointee_ids);
    if (!tree) return tree.failure();
    for (auto [path, value] :
         {std::pair{"Tempo/Manual", &tempo}, std::pair{"TimeSignature/Manual", &signature}}) {
      auto v = mixer_value(tdoc, mixer, path, *value);
      if (v) set_tree_value(*tree, std::string("DeviceChain/Mixer/") + path, *v);
    }
    auto text = write_main_track(taken.state, *tree, taken.links, taken.pointee_ids);
    if (!text) return text.failure();
    xml::Range r = tdoc.range(tm.main->element);
    edits.push_back({r.begin, r.end, std::move(text).value()});
  } else if (mixer != xml::kNoNode) {
    for (auto [path, value] :
         {std::pair{"Tempo/Manual", &tempo}, std::pair{"TimeSignature/Manual", &signature}}) {
      if (!*value) continue;
      Node manual = tdoc.child_at_path(mixer, path);
      if (manual == xml::kNoNode) continue;
      // The incoming value is outside input: escaped, so it can't break the element open.
      edits.push_back({tdoc.range(manual).begin, tdoc.range(manual).end,
                       "<Manual Value=\"" + escape_xml(**value) + "\" />"});
    }
  }
  return {};
}

// The target's own tracks that stay in a group the merge removes leave it the way Live's ungroup
// leaves them: at the top, playing into the main track. (Tracks taken over are re-linked when
// they are copied.)
void ungroup_left_members(const MergeInputs& in, std::vector<TextEdit>& edits) {
  const xml::Document& doc = in.sets.target;
  std::set<std::string> gone;
  for (const TrackModel& u : in.models.target.tracks) {
    if (u.kind == "GroupTrack" && in.decision(u.key).action == Action::Remove) gone.insert(u.id);
  }
  if (gone.empty()) return;
  auto set_value = [&](Node element, std::string_view text) {
    if (auto v = doc.attribute(element, "Value"))
      edits.push_back({v->value_range.begin, v->value_range.end, std::string(text)});
  };
  for (const TrackModel& u : in.models.target.tracks) {
    Action a = in.decision(u.key).action;
    if (a == Action::Remove || a == Action::Take) continue;
    Node group = doc.child_element(u.element, "TrackGroupId");
    auto id = doc.attribute_value(group, "Value");
    if (!id || !gone.count(std::string(*id))) continue;
    set_value(group, "-1");
    Node output = doc.child_at_path(u.element, "DeviceChain/AudioOutputRouting");
    if (doc.path_value(output, "Target") != std::optional<std::string_view>("AudioOut/GroupTrack"))
      continue;
    std::string_view word = main_track_word(written_release(in));
    set_value(doc.child_element(output, "Target"), "AudioOut/" + std::string(word));
    set_value(doc.child_element(output, "UpperDisplayString"), word);
    set_value(doc.child_element(output, "LowerDisplayString"), "");
  }
}

void declare_version(const MergeInputs& in, std::vector<TextEdit>& edits) {
  if (raises_version(in)) raise_set_edits(in.sets.target, in.sets.incoming, edits);
}

// The copy's own edits with the merge's, spliced into the target's text, which is then read
// again for its pointee ids and its groups. The sets are let go of on the way: the incoming set
// first, the target once the checks have what they need of it, so that only the merged set is
// held parsed when it is read.
Result<std::string> finish_merge(MergeInputs& in, TakenTracks taken, std::string_view target,
                                 MergedSet& out, std::vector<TextEdit> edits) {
  in.sets.incoming = xml::Document{};
  records::MergeReport& report = out.report;
  report.ids = taken.track_ids;
  for (const std::string& note : in.plan.notes) report.report.notes.push_back(note);
  auto finish = finish_track_copy(std::move(taken.state), in.sets.target, report.report);
  if (!finish) return finish.failure();
  std::vector<TextEdit> all = std::move(finish).value();
  for (TextEdit& e : edits) all.push_back(std::move(e));
  edits.clear();
  auto text = splice_edits(target, std::move(all));
  if (!text) return text.failure();
  auto ids_before = count_pointee_ids(in.sets.target);
  auto empty_before = empty_groups(in.sets.target);
  if (!empty_before) return empty_before.failure();
  in.sets.target = xml::Document{};
  auto merged = parse_set_xml(*text);
  if (!merged) return merged.failure();
  if (auto ordered = order_group_blocks(*text, *merged)) {
    *merged = xml::Document{};
    *text = std::move(*ordered);
    merged = parse_set_xml(*text);
    if (!merged) return merged.failure();
  }
  if (auto st = check_pointee_ids(ids_before, *merged); !st) return st.failure();
  if (auto st = check_groups(*merged, *empty_before); !st) return st.failure();
  // The merged set is summarised from the parse that checked it, not read a second time.
  auto summary = summarize_document(*merged);
  if (!summary) return summary.failure();
  out.summary = std::move(summary).value();
  return text;
}

}  // namespace

Result<MergedSet> three_way_merge(const MergeRequest& request, MergeSets sets) {
  auto in = read_merge_inputs(request, std::move(sets));
  if (!in) return in.failure();
  auto taken = take_incoming_tracks(*in, request);
  if (!taken) return taken.failure();
  MergedSet out;
  std::vector<TextEdit> edits;
  if (auto st = place_taken_tracks(*in, *taken, request.suffix, out.report, edits); !st)
    return st.failure();
  remove_tracks(*in, out.report, edits);
  reset_routings_to_removed(*in, out.report, edits);
  ungroup_left_members(*in, edits);
  if (auto st = merge_main_track(*in, *taken, edits); !st) return st.failure();
  if (auto st = merge_locators(in->models, in->sets.target, in->sets.incoming, out.report, edits);
      !st)
    return st.failure();
  declare_version(*in, edits);
  auto text = finish_merge(*in, std::move(taken).value(), request.target, out, std::move(edits));
  if (!text) return text.failure();
  out.text = std::move(text).value();
  out.plan = std::move(in->plan);
  return out;
}

Result<MergedSet> three_way_merge(const MergeRequest& request) {
  auto sets =
      read_merge_sets(request.base, request.target, request.incoming, request.keys, request.sides);
  if (!sets) return sets.failure();
  return three_way_merge(request, std::move(sets).value());
}

Result<MergedSet> three_way_merge(const MergeRequest& request, const MergeBase& base) {
  auto sets = read_merge_sets(base, request.target, request.incoming, request.sides);
  if (!sets) return sets.failure();
  return three_way_merge(request, std::move(sets).value());
}

}  // namespace dovrel::daw::ableton
