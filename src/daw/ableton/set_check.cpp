// The last look at a set Dovrel made before it replaces anything: read back once, then every rule
// Live relies on when it opens a set. The editing steps keep these rules themselves; this is the
// net under them, so a fault there costs a refused write, never a set Live can't open.
#include <algorithm>
#include <atomic>
#include <map>
#include <set>

#include "daw/ableton/ableton.h"
#include "daw/ableton/file_refs.h"
#include "daw/ableton/merge/merge.h"

namespace dovrel::daw::ableton {
namespace {

using xml::Document;
using Node = xml::NodeId;

std::atomic<int> refusals_forced{0};

std::string quoted(const Document& doc, Node track) {
  return "'" + track_display_name(doc, track) + "'";
}

std::size_t element_children(const Document& doc, Node n) {
  std::size_t count = 0;
  for (Node c = doc.first_element_child(n); c != xml::kNoNode; c = doc.next_element_sibling(c))
    ++count;
  return count;
}

std::optional<std::uint64_t> id_of(const Document& doc, Node n) {
  auto id = doc.attribute_value(n, "Id");
  return id ? read_id(*id) : std::nullopt;
}

// One broken rule: the words that name it, and the way it is broken without the track it is on,
// so that a set written over that already breaks a rule that way can be told apart from a fault
// the write brought. A fault with no key is never excused.
struct Fault {
  std::string key;
  std::string words;
};
using Faults = std::vector<Fault>;

// Pointee ids are unique over the whole set and all below NextPointeeId.
void pointee_faults(const Document& doc, Node live, Faults& out) {
  std::set<std::uint64_t> seen;
  std::uint64_t largest = 0;
  for (Node n = 0; n < Node(doc.node_count()); ++n) {
    if (!doc.is_element(n) || !is_pointee_element(doc.name(n))) continue;
    auto id = id_of(doc, n);
    if (!id) continue;
    if (!seen.insert(*id).second) {
      out.push_back({"pointee " + std::to_string(*id),
                     "two parts of the set with the pointee Id " + std::to_string(*id)});
    }
    largest = std::max(largest, *id);
  }
  // Sets of Live 9 and before keep no NextPointeeId.
  Node counter = doc.child_element(live, "NextPointeeId");
  if (seen.empty() || counter == xml::kNoNode) return;
  auto next = doc.attribute_value(counter, "Value");
  auto stored = next ? read_id(*next) : std::nullopt;
  if (!stored || *stored <= largest) {
    out.push_back({"counter", "NextPointeeId at " +
                                  (next ? std::string(*next) : std::string("nothing")) +
                                  ", not above the pointee Id " + std::to_string(largest)});
  }
}

struct TrackIds {
  std::set<std::uint64_t> all;
  std::set<std::uint64_t> groups;
  std::size_t returns = 0;
  int release = 0;                     // of the Live the set declares
  std::optional<std::size_t> holders;  // the send holders of the first track that has sends
};

void routing_faults(const Document& doc, Node track, const TrackIds& ids, Faults& out) {
  Node chain = doc.child_element(track, "DeviceChain");
  for (Node r = doc.first_element_child(chain); r != xml::kNoNode;
       r = doc.next_element_sibling(r)) {
    if (!doc.name(r).ends_with("Routing")) continue;
    auto target = doc.path_value(r, "Target");
    if (!target) continue;
    auto routed = routed_track(*target);
    if (routed && !ids.all.count(*routed)) {
      out.push_back({"routing " + std::string(*target),
                     quoted(doc, track) + " routed to a track that isn't there (" +
                         std::string(*target) + ")"});
    }
    if (routing_in_form(*target, ids.release) != *target) {
      out.push_back({"form " + std::string(*target), quoted(doc, track) +
                                                         " routed in the words of another Live (" +
                                                         std::string(*target) + ")"});
    }
  }
}

void track_faults(const Document& doc, Node track, const TrackIds& ids,
                  std::optional<std::size_t> scenes, Faults& out) {
  auto group = doc.path_value(track, "TrackGroupId");
  if (group && *group != "-1") {
    auto id = read_id(*group);
    if (!id || !ids.groups.count(*id))
      out.push_back(
          {"group " + std::string(*group), quoted(doc, track) + " in a group that isn't there"});
  }
  routing_faults(doc, track, ids, out);
  Node sends = doc.child_at_path(track, "DeviceChain/Mixer/Sends");
  if (sends != xml::kNoNode && element_children(doc, sends) != ids.returns) {
    std::string way = std::to_string(element_children(doc, sends)) + " send(s) for " +
                      std::to_string(ids.returns) + " return track(s)";
    out.push_back({"sends " + way, quoted(doc, track) + " with " + way});
  }
  // Where Live keeps spare holders, it keeps them on every track alike.
  if (sends != xml::kNoNode && ids.holders && element_children(doc, sends) != *ids.holders) {
    std::string way = std::to_string(element_children(doc, sends)) +
                      " send(s) where the other tracks have " + std::to_string(*ids.holders);
    out.push_back({"sends " + way, quoted(doc, track) + " with " + way});
  }
  Node slots = doc.child_at_path(track, "DeviceChain/MainSequencer/ClipSlotList");
  if (scenes && slots != xml::kNoNode && element_children(doc, slots) != *scenes) {
    std::string way = std::to_string(element_children(doc, slots)) + " clip slot(s) for " +
                      std::to_string(*scenes) + " scene(s)";
    out.push_back({"slots " + way, quoted(doc, track) + " with " + way});
  }
}

// Live writes a group's members, nested groups with theirs, as the block of tracks directly
// after it; a member anywhere else is a set Live never wrote.
void block_faults(const Document& doc, Node tracks, const TrackIds& ids, Faults& out) {
  std::vector<std::uint64_t> open;  // the groups the walk is inside, outermost first
  for (Node t = doc.first_element_child(tracks); t != xml::kNoNode;
       t = doc.next_element_sibling(t)) {
    auto value = doc.path_value(t, "TrackGroupId");
    auto group = value ? read_id(*value) : std::nullopt;
    if (!group || !ids.groups.count(*group)) {
      open.clear();
    } else {
      auto at = std::find(open.begin(), open.end(), *group);
      if (at == open.end()) {
        out.push_back({"block " + std::to_string(*group),
                       quoted(doc, t) + " away from the tracks of its group"});
        open.clear();
      } else {
        open.erase(at + 1, open.end());
      }
    }
    if (doc.name(t) == "GroupTrack") {
      if (auto id = id_of(doc, t)) open.push_back(*id);
    }
  }
}

// Live 11 and later keep a file's paths as values, Live 10 and before as lists of folders; a
// reference in the other layout is one the set's Live doesn't read.
void file_ref_faults(const Document& doc, Faults& out) {
  auto layout = creator_file_ref_layout(doc.attribute_value(doc.root(), "Creator").value_or(""));
  if (!layout) return;
  const bool values = *layout == FileRefLayout::Values;
  for (Node n = 0; n < Node(doc.node_count()); ++n) {
    if (!doc.is_element(n) || doc.name(n) != "FileRef") continue;
    Node rel = doc.child_element(n, "RelativePath");
    const bool as_values =
        doc.child_element(n, "Path") != xml::kNoNode || doc.attribute_value(rel, "Value");
    const bool as_folders = doc.child_element(n, "Name") != xml::kNoNode ||
                            (rel != xml::kNoNode && doc.first_element_child(rel) != xml::kNoNode);
    if (values ? as_folders && !as_values : as_values && !as_folders) {
      out.push_back({"file reference", "a file reference in the layout of another Live"});
      return;
    }
  }
}

Faults document_faults(const Document& doc) {
  Node live = doc.child_element(doc.root(), "LiveSet");
  if (live == xml::kNoNode) return {{"", "a set without its LiveSet"}};
  Node tracks = doc.child_element(live, "Tracks");
  TrackIds ids;
  ids.release = live_release(read_set_version(doc));
  Faults out;
  for (Node t = doc.first_element_child(tracks); t != xml::kNoNode;
       t = doc.next_element_sibling(t)) {
    auto id = id_of(doc, t);
    if (!id) {
      out.push_back({"no track id", quoted(doc, t) + " without a track Id"});
      continue;
    }
    if (!ids.all.insert(*id).second)
      out.push_back(
          {"track " + std::to_string(*id), "two tracks with the Id " + std::to_string(*id)});
    if (doc.name(t) == "GroupTrack") ids.groups.insert(*id);
    if (doc.name(t) == "ReturnTrack") ++ids.returns;
    Node sends = doc.child_at_path(t, "DeviceChain/Mixer/Sends");
    if (!ids.holders && sends != xml::kNoNode) ids.holders = element_children(doc, sends);
  }
  std::optional<std::size_t> scenes = scene_count(doc, live);
  for (Node t = doc.first_element_child(tracks); t != xml::kNoNode;
       t = doc.next_element_sibling(t)) {
    track_faults(doc, t, ids, scenes, out);
  }
  block_faults(doc, tracks, ids, out);
  file_ref_faults(doc, out);
  pointee_faults(doc, live, out);
  return out;
}

Faults set_faults(std::string_view text) {
  if (auto light = Document::parse_light(text)) return document_faults(*light);
  auto doc = Document::parse(text);
  if (!doc) return {{"", "a set that doesn't read (" + doc.error() + ")"}};
  return document_faults(*doc);
}

}  // namespace

std::optional<std::string> find_set_fault(std::string_view text) {
  return find_set_fault(text, {});
}

std::optional<std::string> find_set_fault(std::string_view text, std::string_view written_over) {
  if (refusals_forced.load() > 0) return std::string("a set refused on purpose");
  Faults faults = set_faults(text);
  if (faults.empty()) return std::nullopt;
  // The set written over is read only when there is something to hold against it.
  std::set<std::string> known;
  if (!written_over.empty()) {
    for (Fault& f : set_faults(written_over)) known.insert(std::move(f.key));
  }
  for (Fault& f : faults) {
    if (f.key.empty() || !known.count(f.key)) return std::move(f.words);
  }
  return std::nullopt;
}

std::string set_fault_sentence(std::string_view set_name, std::string_view work,
                               std::string_view fault) {
  return "Dovrel stopped before writing " + std::string(set_name) + ": " + std::string(work) +
         " would leave " + std::string(fault) + ". Nothing was changed.";
}

ScopedSetCheckRefusal::ScopedSetCheckRefusal() {
  ++refusals_forced;
}
ScopedSetCheckRefusal::~ScopedSetCheckRefusal() {
  --refusals_forced;
}

}  // namespace dovrel::daw::ableton
