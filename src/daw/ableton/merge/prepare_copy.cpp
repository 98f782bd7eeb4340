// What copying tracks into a set needs to know of it first: where fresh pointee and track ids
// start, the names its tracks already use, its return tracks and scenes, a send to clone for
// returns a copied track lacks, and how the source's grooves map into its groove pool.
#include "daw/ableton/merge/merge.h"
#include "daw/daw.h"

namespace dovrel::daw::ableton {
namespace {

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

// Fresh pointee ids start above both the set's counter and every id it already holds.
void start_pointee_ids(const xml::Document& target, Node next, TrackCopyState& s) {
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
}

// Track ids, return tracks, names in use, the scene count and a send holder to clone.
void read_target_tracks(const xml::Document& target, Node live, Node tracks, TrackCopyState& s) {
  std::uint64_t largest_track = 0;
  for (Node t = target.first_element_child(tracks); t != xml::kNoNode;
       t = target.next_element_sibling(t)) {
    if (auto id = target.attribute_value(t, "Id")) {
      if (auto v = read_id(*id)) largest_track = std::max(largest_track, *v);
    }
    if (target.name(t) == "ReturnTrack") ++s.return_tracks;
    if (auto name = display_name(target, t)) s.taken_names.insert(lower_case(*name));
  }
  s.next_track_id = largest_track + 1;
  s.scenes = scene_count(target, live);
  for (Node t = target.first_element_child(tracks); t != xml::kNoNode && !s.send_template;
       t = target.next_element_sibling(t)) {
    if (!is_copyable_kind(target.name(t))) continue;
    Node holder = first_descendant(target, t, "TrackSendHolder");
    if (holder == xml::kNoNode) continue;
    auto tree = xml::parse_element_tree(target.raw(holder));
    if (!tree) continue;
    s.send_template = std::move(tree).value();
    Node sends = target.parent(holder);
    for (Node h = target.first_element_child(sends); h != xml::kNoNode;
         h = target.next_element_sibling(h)) {
      s.send_holder_ids.push_back(std::string(target.attribute_value(h, "Id").value_or("")));
    }
  }
}

// Grooves pair up by name; of target grooves sharing a name, the Id that sorts last wins.
void pair_grooves(const xml::Document& target, const xml::Document& source, TrackCopyState& s) {
  std::map<std::string, std::string> by_name;
  for (const auto& [id, name] : groove_pool(target)) by_name[name] = id;
  for (const auto& [id, name] : groove_pool(source)) {
    if (auto it = by_name.find(name); it != by_name.end()) s.groove_ids[id] = it->second;
  }
}

// The groove ids the chosen tracks' clips use.
std::set<std::string> used_grooves(const xml::Document& source,
                                   const std::vector<std::string>& track_ids) {
  std::set<std::string> chosen(track_ids.begin(), track_ids.end());
  std::set<std::string> used;
  auto src_tracks = find_tracks(source);
  if (!src_tracks) return used;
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
  return used;
}

// The used grooves the target has no groove of the same name for, renumbered for its pool.
Status copy_unpaired_grooves(const xml::Document& source, const std::set<std::string>& used,
                             TrackCopyState& s) {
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
  return {};
}

}  // namespace

Result<TrackCopyState> prepare_track_copy(const xml::Document& target, const xml::Document& source,
                                          const std::vector<std::string>& track_ids,
                                          const std::map<std::string, std::string>& sample_paths,
                                          const std::filesystem::path& target_folder) {
  Node live = target.child_element(target.root(), "LiveSet");
  if (live == xml::kNoNode) return fail("no LiveSet in target");
  auto tracks = find_tracks(target);
  if (!tracks) return tracks.failure();
  // Live 9 and older keep no counter of pointee ids; no version of Live was seen to open such a
  // set with ids drawn for it, and a set Live refuses is lost work, so it is not written to.
  Node next = target.child_element(live, "NextPointeeId");
  if (next == xml::kNoNode) return fail("no NextPointeeId in target");
  TrackCopyState s;
  s.sample_paths = &sample_paths;
  s.target_folder = target_folder;
  s.release = live_release(read_set_version(target));
  s.refs = creator_file_ref_layout(target.attribute_value(target.root(), "Creator").value_or(""));
  start_pointee_ids(target, next, s);
  read_target_tracks(target, live, *tracks, s);
  pair_grooves(target, source, s);
  if (auto st = copy_unpaired_grooves(source, used_grooves(source, track_ids), s); !st)
    return st.failure();
  return s;
}

}  // namespace dovrel::daw::ableton
