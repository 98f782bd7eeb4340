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

Status check_groups(const xml::Document& doc) {
  auto live = find_live_set(doc);
  if (!live) return live.failure();
  Node tracks = doc.child_element(*live, "Tracks");
  if (tracks == xml::kNoNode) return fail("no Tracks in set");
  std::vector<Node> all;
  for (Node t = doc.first_element_child(tracks); t != xml::kNoNode; t = doc.next_element_sibling(t))
    all.push_back(t);
  std::set<std::optional<std::string>> groups_with_members;
  for (Node t : all) groups_with_members.insert(group_value(doc, t));
  for (Node g : all) {
    if (doc.name(g) != "GroupTrack") continue;
    std::optional<std::string> id;
    if (auto v = doc.attribute_value(g, "Id")) id = std::string(*v);
    if (groups_with_members.count(id)) continue;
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
  xml::Document base, target, incoming;
  SetModels models;
  MergePlan plan;
  std::map<std::string, Decision> decisions;

  Decision decision(const std::string& key) const { return decisions.at(key); }
};

Result<MergeInputs> read_merge_inputs(const MergeRequest& request) {
  auto bdoc = parse_set_xml(request.base);
  if (!bdoc) return bdoc.failure();
  auto tdoc = parse_set_xml(request.target);
  if (!tdoc) return tdoc.failure();
  auto idoc = parse_set_xml(request.incoming);
  if (!idoc) return idoc.failure();
  auto models = prepare_set_models(*bdoc, *tdoc, *idoc, request.keys);
  if (!models) return models.failure();
  MergePlan plan =
      classify_tracks(models->base, models->target, models->incoming, request.keys.ask_on_removal);
  auto decisions = decide(plan, request.answers);
  if (!decisions) return decisions.failure();
  return MergeInputs{std::move(bdoc).value(), std::move(tdoc).value(),
                     std::move(idoc).value(), std::move(models).value(),
                     std::move(plan),         std::move(decisions).value()};
}

// The incoming tracks that come over as a whole: the copy's state, the ids they get in the
// target (fresh ones for tracks added or kept a second time), and their renumbered trees.
struct TakenTracks {
  TrackCopyState state;
  std::map<std::string, std::string> track_ids, pointee_ids;
  std::set<std::string> fresh_ids;
  std::map<const TrackModel*, xml::ElementTree> trees;
};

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
  auto state =
      prepare_track_copy(in.target, in.incoming, copy_ids, request.copy_names, request.folder);
  if (!state) return state.failure();
  TakenTracks taken{std::move(state).value(), {}, {}, {}, {}};
  for (const TrackModel& t : in.models.incoming.tracks) {
    Decision d = in.decision(t.key);
    bool fresh = d.action == Action::Add || d.second_copy;
    const TrackModel* u = find_key(in.models.target, t.key);
    if (u && !fresh) {
      taken.track_ids[t.id] = u->id;
    } else if (fresh) {
      taken.track_ids[t.id] = std::to_string(taken.state.next_track_id++);
      taken.fresh_ids.insert(t.id);
    }
  }
  for (const TrackModel* t : to_copy) {
    auto tree =
        take_track(taken.state, in.incoming, t->element, taken.track_ids[t->id], taken.pointee_ids);
    if (!tree) return tree.failure();
    taken.trees.emplace(t, std::move(tree).value());
  }
  return taken;
}

// A taken track's text for the target; the report lists its name under `listed`.
Result<std::string> write_taken_track(TakenTracks& taken, xml::ElementTree& tree,
                                      const std::optional<std::string>& name_suffix,
                                      records::MergeReport& report,
                                      std::vector<std::string>& listed) {
  auto text =
      copy_track(taken.state, tree, taken.track_ids, taken.pointee_ids, name_suffix, report.report);
  if (!text) return text.failure();
  listed.push_back(report.report.added.back());
  report.report.added.pop_back();
  return text;
}

// Fresh tracks go in after the target track that the incoming track before them matches (or
// first); a taken track replaces its counterpart where it stands.
Status place_taken_tracks(const MergeInputs& in, TakenTracks& taken, const std::string& suffix,
                          records::MergeReport& report, std::vector<TextEdit>& edits) {
  const xml::Document& tdoc = in.target;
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
    if (u && !(fresh && !d.second_copy)) p = tdoc.range(u->element).end;
    auto tree = taken.trees.find(&t);
    if (tree == taken.trees.end()) continue;
    if (fresh) {
      auto text = write_taken_track(
          taken, tree->second, d.second_copy ? second_suffix : std::nullopt, report, report.added);
      if (!text) return text.failure();
      inserts[p] += *text;
    } else {
      if (!u) return fail("internal error: nothing to replace");
      auto text = write_taken_track(taken, tree->second, std::nullopt, report, report.taken);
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
    edits.push_back({in.target.range(u.element).begin, in.target.range(u.element).end, ""});
    report.removed.push_back(u.name);
  }
}

// The main track taken whole keeps the tempo and time signature the merge decided on; left in
// place, it only takes the incoming tempo or time signature where that was picked.
Status merge_main_track(const MergeInputs& in, TakenTracks& taken, std::vector<TextEdit>& edits) {
  const xml::Document& tdoc = in.target;
  const SetModel& tm = in.models.target;
  const SetModel& im = in.models.incoming;
  std::optional<std::string> tempo, signature;
  if (in.decision("tempo").action == Action::Take) tempo = im.tempo;
  if (in.decision("time signature").action == Action::Take) signature = im.time_signature;
  Node mixer = tm.main ? tdoc.child_at_path(tm.main->element, "DeviceChain/Mixer") : xml::kNoNode;
  if (in.decision("main").action == Action::Take) {
    if (!tm.main) return fail("no main track in target");
    if (!im.main) return fail("no main track in incoming");
    auto tree = copy_main_track(taken.state, in.incoming, im.main->element, taken.pointee_ids);
    if (!tree) return tree.failure();
    for (auto [path, value] :
         {std::pair{"Tempo/Manual", &tempo}, std::pair{"TimeSignature/Manual", &signature}}) {
      auto v = mixer_value(tdoc, mixer, path, *value);
      if (v) set_tree_value(*tree, std::string("DeviceChain/Mixer/") + path, *v);
    }
    auto text = write_main_track(taken.state, *tree, taken.track_ids, taken.pointee_ids);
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

// The copy's own edits with the merge's, spliced into the target's text, which is then read
// again for its pointee ids and its groups.
Result<std::string> finish_merge(const MergeInputs& in, TakenTracks taken, std::string_view target,
                                 MergedSet& out, std::vector<TextEdit> edits) {
  records::MergeReport& report = out.report;
  report.ids = taken.track_ids;
  for (const std::string& note : in.plan.notes) report.report.notes.push_back(note);
  auto finish = finish_track_copy(std::move(taken.state), in.target, report.report);
  if (!finish) return finish.failure();
  std::vector<TextEdit> all = std::move(finish).value();
  for (TextEdit& e : edits) all.push_back(std::move(e));
  auto text = splice_edits(target, std::move(all));
  if (!text) return text.failure();
  auto merged = parse_set_xml(*text);
  if (!merged) return merged.failure();
  if (auto st = check_pointee_ids(in.target, *merged); !st) return st.failure();
  if (auto st = check_groups(*merged); !st) return st.failure();
  // The merged set is summarised from the parse that checked it, not read a second time.
  auto summary = summarize_document(*merged);
  if (!summary) return summary.failure();
  out.summary = std::move(summary).value();
  return text;
}

}  // namespace

Result<MergedSet> three_way_merge(const MergeRequest& request) {
  auto in = read_merge_inputs(request);
  if (!in) return in.failure();
  auto taken = take_incoming_tracks(*in, request);
  if (!taken) return taken.failure();
  MergedSet out;
  std::vector<TextEdit> edits;
  if (auto st = place_taken_tracks(*in, *taken, request.suffix, out.report, edits); !st)
    return st.failure();
  remove_tracks(*in, out.report, edits);
  if (auto st = merge_main_track(*in, *taken, edits); !st) return st.failure();
  if (auto st = merge_locators(in->models, in->target, in->incoming, out.report, edits); !st)
    return st.failure();
  auto text = finish_merge(*in, std::move(taken).value(), request.target, out, std::move(edits));
  if (!text) return text.failure();
  out.text = std::move(text).value();
  out.plan = in->plan;
  return out;
}

}  // namespace dovrel::daw::ableton
