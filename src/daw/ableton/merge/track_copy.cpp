// Rewriting tracks of one set to fit another: fresh ids above everything the target uses,
// group links only between tracks copied together, routings reset where their track stayed
// behind, sends fitted to the target's returns, clip slots to its scenes, grooves carried into
// its pool, samples pointed at its files, and clashing names told apart.
#include "daw/ableton/merge/merge.h"
#include "daw/daw.h"

namespace dovrel::daw::ableton::merge {
namespace {

using xml::ElementTree;
using xml::TreeNode;
using xml::TreeNodeKind;

constexpr const char* kNoScenes =
    "This set doesn't say how many scenes it has, so the copied tracks' clip slots can't be "
    "fitted to it. Nothing was changed.";

bool is_copyable_kind(std::string_view n) {
  return n == "AudioTrack" || n == "MidiTrack" || n == "GroupTrack";
}

std::optional<std::string> display_name(const xml::Document& doc, Node track) {
  auto user = path_value(doc, track, "Name/UserName");
  if (user && !user->empty()) return user;
  return path_value(doc, track, "Name/EffectiveName");
}

Node first_descendant(const xml::Document& doc, Node e, std::string_view name) {
  for (Node n = e + 1; n < doc.descendants_end(e); ++n) {
    if (doc.is_element(n) && doc.name(n) == name) return n;
  }
  return xml::kNoNode;
}

std::vector<ElementTree> element_children(const ElementTree& e, std::string_view name) {
  std::vector<ElementTree> out;
  for (const TreeNode& c : e.children) {
    if (c.kind == TreeNodeKind::Element && c.element.name == name) out.push_back(c.element);
  }
  return out;
}

void replace_children(ElementTree& e, std::vector<ElementTree> items) {
  e.children.clear();
  for (ElementTree& item : items) {
    TreeNode& n = e.children.emplace_back();
    n.kind = TreeNodeKind::Element;
    n.element = std::move(item);
  }
}

ElementTree leaf(std::string name, std::string value) {
  ElementTree e;
  e.name = std::move(name);
  e.attributes.emplace_back("Value", std::move(value));
  return e;
}

void add_child(ElementTree& parent, ElementTree child) {
  TreeNode& n = parent.children.emplace_back();
  n.kind = TreeNodeKind::Element;
  n.element = std::move(child);
}

bool holds_clip(const ElementTree& slot) {
  const ElementTree* inner = slot.child_element("ClipSlot");
  const ElementTree* value = inner ? inner->child_element("Value") : nullptr;
  if (!value) return false;
  for (const TreeNode& c : value->children) {
    if (c.kind == TreeNodeKind::Element) return true;
  }
  return false;
}

void number(std::vector<ElementTree>& items) {
  for (std::size_t i = 0; i < items.size(); ++i) items[i].set_attribute("Id", std::to_string(i));
}

void fit_sends(TrackCopyState& s, ElementTree& tree) {
  ElementTree* sends = element_at(tree, "DeviceChain/Mixer/Sends");
  if (!sends) return;
  std::size_t count = 0;
  for (const TreeNode& c : sends->children) count += c.kind == TreeNodeKind::Element;
  if (count != s.return_tracks) s.sends_matched = true;
  auto holders = element_children(*sends, "TrackSendHolder");
  if (holders.size() > s.return_tracks) holders.resize(s.return_tracks);
  std::optional<ElementTree> templ;
  if (!holders.empty())
    templ = holders.back();
  else if (s.send_template)
    templ = s.send_template;
  while (holders.size() < s.return_tracks && templ) {
    ElementTree copy = *templ;
    set_tree_value(copy, "Send/Manual", "0.0003162277571");
    std::map<std::string, std::string> discarded;
    renumber_pointees(copy, s.next_pointee_id, discarded);
    holders.push_back(std::move(copy));
  }
  number(holders);
  replace_children(*sends, std::move(holders));
}

Status fit_clip_slots(TrackCopyState& s, ElementTree& tree) {
  for (const char* seq : {"MainSequencer", "FreezeSequencer"}) {
    ElementTree* list = element_at(tree, std::string("DeviceChain/") + seq + "/ClipSlotList");
    if (!list) continue;
    auto slots = element_children(*list, "ClipSlot");
    if (!s.scenes) {
      if (slots.empty()) continue;
      return fail(kNoScenes);
    }
    while (slots.size() > *s.scenes) {
      if (holds_clip(slots.back())) ++s.clips_dropped;
      slots.pop_back();
    }
    ElementTree templ;
    bool found = false;
    for (const ElementTree& slot : slots) {
      if (!holds_clip(slot)) {
        templ = slot;
        found = true;
        break;
      }
    }
    if (!found) {
      templ.name = "ClipSlot";
      add_child(templ, leaf("LomId", "0"));
      ElementTree inner;
      inner.name = "ClipSlot";
      ElementTree value;
      value.name = "Value";
      add_child(inner, std::move(value));
      add_child(templ, std::move(inner));
      add_child(templ, leaf("HasStop", "true"));
    }
    while (slots.size() < *s.scenes) slots.push_back(templ);
    number(slots);
    replace_children(*list, std::move(slots));
  }
  return {};
}

Status fit_group_slots(TrackCopyState& s, ElementTree& tree) {
  ElementTree* list = tree.child_element("Slots");
  if (!list) return {};
  auto slots = element_children(*list, "GroupTrackSlot");
  if (!s.scenes) {
    if (slots.empty()) return {};
    return fail(kNoScenes);
  }
  if (slots.size() > *s.scenes) slots.resize(*s.scenes);
  ElementTree templ;
  if (!slots.empty()) {
    templ = slots.front();
  } else {
    templ.name = "GroupTrackSlot";
    add_child(templ, leaf("LomId", "0"));
  }
  while (slots.size() < *s.scenes) slots.push_back(templ);
  number(slots);
  replace_children(*list, std::move(slots));
  return {};
}

void rename(TrackCopyState& s, ElementTree& tree, const std::optional<std::string>& suffix,
            records::ImportReport& report) {
  std::string n;
  auto user = tree_value(tree, "Name/UserName");
  if (user && !user->empty())
    n = *user;
  else
    n = tree_value(tree, "Name/EffectiveName").value_or("");
  std::string final_name = n;
  if (suffix && s.taken_names.count(lower_case(n))) {
    for (std::uint64_t k = 1;; ++k) {
      std::string candidate = k == 1 ? n + *suffix : n + *suffix + " " + std::to_string(k);
      if (!s.taken_names.count(lower_case(candidate))) {
        final_name = candidate;
        break;
      }
    }
    set_tree_value(tree, "Name/UserName", final_name);
    set_tree_value(tree, "Name/EffectiveName", final_name);
    report.notes.push_back("'" + n + "' is called '" + final_name +
                           "' here: this set already has a '" + n + "'.");
  }
  s.taken_names.insert(lower_case(final_name));
  report.added.push_back(final_name);
}

FixupContext fixup(const TrackCopyState& s, const std::map<std::string, std::string>& track_ids,
                   const std::map<std::string, std::string>& pointee_ids) {
  FixupContext c;
  c.pointee_ids = &pointee_ids;
  c.track_ids = &track_ids;
  c.groove_ids = &s.groove_ids;
  c.sample_paths = s.sample_paths;
  c.target_folder = s.target_folder;
  return c;
}

}  // namespace

ElementTree* element_at(ElementTree& tree, std::string_view path) {
  ElementTree* e = &tree;
  while (e && !path.empty()) {
    std::size_t slash = path.find('/');
    e = e->child_element(path.substr(0, slash));
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return e;
}

Result<TrackCopyState> prepare_track_copy(const xml::Document& target, const xml::Document& source,
                                          const std::vector<std::string>& track_ids,
                                          const std::map<std::string, std::string>& sample_paths,
                                          const std::filesystem::path& target_folder) {
  Node live = target.child_element(target.root(), "LiveSet");
  if (live == xml::kNoNode) return fail("no LiveSet in target");
  auto tracks = find_tracks(target);
  if (!tracks) return tracks.failure();
  TrackCopyState s;
  s.sample_paths = &sample_paths;
  s.target_folder = target_folder;
  // Live 9 and older keep no NextPointeeId and number pointees from what the set holds, so fresh
  // ids drawn above the largest one are just as safe there; the id check of the result guards it.
  Node next = target.child_element(live, "NextPointeeId");
  s.has_next_pointee_id = next != xml::kNoNode;
  std::uint64_t largest = 0;
  bool any = false;
  for (Node n = 0; n < Node(target.node_count()); ++n) {
    if (!target.is_element(n) || !is_pointee_element(target.name(n))) continue;
    auto id = target.attribute_value(n, "Id");
    if (auto v = id ? read_id(*id) : std::nullopt) {
      largest = any ? std::max(largest, *v) : *v;
      any = true;
    }
  }
  std::uint64_t stored = 0;
  if (auto v = target.attribute_value(next, "Value")) stored = read_id(*v).value_or(0);
  s.next_pointee_id = std::max(any ? largest + 1 : 1, stored);
  s.first_pointee_id = s.next_pointee_id;
  std::uint64_t largest_track = 0;
  for (Node t = target.first_element_child(*tracks); t != xml::kNoNode;
       t = target.next_element_sibling(t)) {
    if (auto id = target.attribute_value(t, "Id")) {
      if (auto v = read_id(*id)) largest_track = std::max(largest_track, *v);
    }
    if (target.name(t) == "ReturnTrack") ++s.return_tracks;
    if (auto name = display_name(target, t)) s.taken_names.insert(lower_case(*name));
  }
  s.next_track_id = largest_track + 1;
  s.scenes = scene_count(target, live);
  for (Node t = target.first_element_child(*tracks); t != xml::kNoNode && !s.send_template;
       t = target.next_element_sibling(t)) {
    if (!is_copyable_kind(target.name(t))) continue;
    Node holder = first_descendant(target, t, "TrackSendHolder");
    if (holder == xml::kNoNode) continue;
    auto tree = xml::parse_element_tree(target.raw(holder));
    if (tree) s.send_template = std::move(tree).value();
  }
  // Grooves pair up by name; of target grooves sharing a name, the Id that sorts last wins.
  std::map<std::string, std::string> by_name;
  for (const auto& [id, name] : groove_pool(target)) by_name[name] = id;
  for (const auto& [id, name] : groove_pool(source)) {
    if (auto it = by_name.find(name); it != by_name.end()) s.groove_ids[id] = it->second;
  }
  std::set<std::string> chosen(track_ids.begin(), track_ids.end());
  std::set<std::string> used;
  if (auto src_tracks = find_tracks(source)) {
    for (Node t = source.first_element_child(*src_tracks); t != xml::kNoNode;
         t = source.next_element_sibling(t)) {
      if (!is_copyable_kind(source.name(t))) continue;
      auto id = source.attribute_value(t, "Id");
      if (!id || !chosen.count(std::string(*id))) continue;
      for (Node n = t + 1; n < source.descendants_end(t); ++n) {
        if (!source.is_element(n) || source.name(n) != "GrooveId") continue;
        auto v = source.attribute_value(n, "Value");
        if (v && *v != "-1") used.insert(std::string(*v));
      }
    }
  }
  Node grooves = source.child_at_path(source.root(), "LiveSet/GroovePool/Grooves");
  for (Node g = source.first_element_child(grooves); g != xml::kNoNode && !used.empty();
       g = source.next_element_sibling(g)) {
    auto id = source.attribute_value(g, "Id");
    if (!id || !used.count(std::string(*id)) || s.groove_ids.count(std::string(*id))) continue;
    auto tree = xml::parse_element_tree(source.raw(g));
    if (!tree) return fail("can't copy groove: " + tree.error());
    std::string fresh = std::to_string(s.next_pointee_id++);
    tree->set_attribute("Id", fresh);
    std::map<std::string, std::string> discarded;
    renumber_pointees(*tree, s.next_pointee_id, discarded);
    s.groove_ids[std::string(*id)] = fresh;
    s.groove_names.push_back(child_value(source, g, "Name").value_or(""));
    auto text = xml::tree_text(*tree);
    if (!text) return text.failure();
    s.groove_text += *text;
  }
  return s;
}

Result<ElementTree> take_track(TrackCopyState& s, const xml::Document& source, Node track,
                               const std::string& new_id,
                               std::map<std::string, std::string>& pointee_ids) {
  auto tree = xml::parse_element_tree(source.raw(track));
  if (!tree) return fail("can't copy track: " + tree.error());
  tree->set_attribute("Id", new_id);
  renumber_pointees(*tree, s.next_pointee_id, pointee_ids);
  return std::move(tree).value();
}

Result<std::string> copy_track(TrackCopyState& s, ElementTree& tree,
                               const std::map<std::string, std::string>& track_ids,
                               const std::map<std::string, std::string>& pointee_ids,
                               const std::optional<std::string>& name_suffix,
                               records::ImportReport& report) {
  std::string g = tree_value(tree, "TrackGroupId").value_or("-1");
  auto it = track_ids.find(g);
  std::string group = it == track_ids.end() ? "-1" : it->second;
  set_tree_value(tree, "TrackGroupId", group);
  set_tree_value(tree, "LinkedTrackGroupId", "-1");
  set_tree_value(tree, "SavedPlayingSlot", "-1");
  if (group == "-1" && tree_value(tree, "DeviceChain/AudioOutputRouting/Target") ==
                           std::optional<std::string>("AudioOut/GroupTrack")) {
    set_tree_value(tree, "DeviceChain/AudioOutputRouting/Target", "AudioOut/Main");
    set_tree_value(tree, "DeviceChain/AudioOutputRouting/UpperDisplayString", "Main");
    set_tree_value(tree, "DeviceChain/AudioOutputRouting/LowerDisplayString", "");
  }
  FixupContext c = fixup(s, track_ids, pointee_ids);
  fix_routings(tree, c);
  s.routings_reset += c.routings_reset;
  s.grooves_removed += c.grooves_removed;
  rename(s, tree, name_suffix, report);
  fit_sends(s, tree);
  if (auto st = fit_clip_slots(s, tree); !st) return st.failure();
  if (auto st = fit_group_slots(s, tree); !st) return st.failure();
  return xml::tree_text(tree);
}

Result<ElementTree> copy_main_track(TrackCopyState& s, const xml::Document& source, Node main,
                                    std::map<std::string, std::string>& pointee_ids) {
  auto tree = xml::parse_element_tree(source.raw(main));
  if (!tree) return fail("can't copy main track: " + tree.error());
  renumber_pointees(*tree, s.next_pointee_id, pointee_ids);
  return std::move(tree).value();
}

Result<std::string> write_main_track(TrackCopyState& s, ElementTree& tree,
                                     const std::map<std::string, std::string>& track_ids,
                                     const std::map<std::string, std::string>& pointee_ids) {
  FixupContext c = fixup(s, track_ids, pointee_ids);
  fix_routings(tree, c);
  s.routings_reset += c.routings_reset;
  return xml::tree_text(tree);
}

Result<std::vector<TextEdit>> finish_track_copy(TrackCopyState s, const xml::Document& target,
                                                records::ImportReport& report) {
  auto& notes = report.notes;
  if (s.routings_reset > 0)
    notes.push_back(std::to_string(s.routings_reset) +
                    " routing(s) pointed at tracks that didn't come along; they now use the "
                    "default input/output.");
  if (!s.groove_names.empty()) {
    std::string joined;
    for (const std::string& n : s.groove_names) joined += (joined.empty() ? "" : ", ") + n;
    notes.push_back("Copied groove(s) into this set's groove pool: " + joined + ".");
  }
  if (s.grooves_removed > 0)
    notes.push_back(std::to_string(s.grooves_removed) +
                    " clip(s) used a groove this set doesn't have; their groove was removed.");
  if (s.sends_matched)
    notes.push_back(
        "Sends were matched to this set's return tracks (Return A gets what went to Return A "
        "there).");
  if (s.clips_dropped > 0)
    notes.push_back(std::to_string(s.clips_dropped) +
                    " session clip(s) didn't fit: this set has fewer scenes.");
  Node live = target.child_element(target.root(), "LiveSet");
  if (live == xml::kNoNode) return fail("no LiveSet in target");
  std::vector<TextEdit> edits;
  Node next = target.child_element(live, "NextPointeeId");
  // Rewriting NextPointeeId only when ids were drawn keeps a merge that copies nothing
  // byte-identical to the target.
  if (s.next_pointee_id != s.first_pointee_id && s.has_next_pointee_id) {
    xml::Range r = target.range(next);
    edits.push_back(
        {r.begin, r.end, "<NextPointeeId Value=\"" + std::to_string(s.next_pointee_id) + "\" />"});
  }
  if (!s.groove_text.empty()) {
    Node grooves = target.child_at_path(live, "GroovePool/Grooves");
    if (grooves == xml::kNoNode) return fail("this set has no groove pool");
    xml::Range r = target.range(grooves);
    if (target.first_element_child(grooves) != xml::kNoNode) {
      std::size_t at = target.content_range(grooves).end;
      edits.push_back({at, at, s.groove_text});
    } else {
      edits.push_back({r.begin, r.end, "<Grooves>" + s.groove_text + "</Grooves>"});
    }
  }
  return edits;
}

}  // namespace dovrel::daw::ableton::merge
