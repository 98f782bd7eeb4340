// Live keeps every group's members, nested groups with theirs, as the block of tracks directly
// after the group. A merge that moves a track into a group, or keeps a group's members from
// both sides, can leave a member elsewhere; the tracks are then put in that order again.
#include "daw/ableton/merge/merge.h"

namespace dovrel::daw::ableton {
namespace {

struct TrackOrder {
  std::vector<Node> tracks;
  std::vector<std::vector<std::size_t>> members;  // by the group's place
  std::vector<std::size_t> top;
};

TrackOrder read_order(const xml::Document& doc, Node tracks) {
  TrackOrder o;
  std::map<std::string, std::size_t> groups;
  for (Node t = doc.first_element_child(tracks); t != xml::kNoNode;
       t = doc.next_element_sibling(t)) {
    if (doc.name(t) == "GroupTrack") {
      if (auto id = doc.attribute_value(t, "Id")) groups.emplace(std::string(*id), o.tracks.size());
    }
    o.tracks.push_back(t);
  }
  o.members.resize(o.tracks.size());
  for (std::size_t i = 0; i < o.tracks.size(); ++i) {
    auto group = doc.path_value(o.tracks[i], "TrackGroupId");
    auto it = group ? groups.find(std::string(*group)) : groups.end();
    if (it == groups.end() || it->second == i)
      o.top.push_back(i);
    else
      o.members[it->second].push_back(i);
  }
  return o;
}

// Each top-level track in its place, each group followed by its members in their order.
std::vector<std::size_t> block_order(const TrackOrder& o) {
  std::vector<std::size_t> out;
  std::vector<std::size_t> stack(o.top.rbegin(), o.top.rend());
  std::vector<bool> seen(o.tracks.size());
  while (!stack.empty()) {
    std::size_t i = stack.back();
    stack.pop_back();
    if (seen[i]) continue;
    seen[i] = true;
    out.push_back(i);
    stack.insert(stack.end(), o.members[i].rbegin(), o.members[i].rend());
  }
  return out;
}

}  // namespace

std::optional<std::string> order_group_blocks(std::string_view text, const xml::Document& doc) {
  Node tracks = doc.child_at_path(doc.root(), "LiveSet/Tracks");
  if (tracks == xml::kNoNode) return std::nullopt;
  TrackOrder o = read_order(doc, tracks);
  std::vector<std::size_t> order = block_order(o);
  // Groups that hold each other have no order Live could write; the check of the set says so.
  if (order.size() != o.tracks.size()) return std::nullopt;
  bool same = true;
  for (std::size_t k = 0; k < order.size(); ++k) same = same && order[k] == k;
  if (same) return std::nullopt;
  // The text between tracks stays where it was, so the layout of the list is kept.
  std::string out(text.substr(0, doc.range(o.tracks.front()).begin));
  out.reserve(text.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    xml::Range moved = doc.range(o.tracks[order[k]]);
    out.append(text.substr(moved.begin, moved.end - moved.begin));
    std::size_t gap = doc.range(o.tracks[k]).end;
    std::size_t next = k + 1 < order.size() ? doc.range(o.tracks[k + 1]).begin : text.size();
    out.append(text.substr(gap, next - gap));
  }
  return out;
}

}  // namespace dovrel::daw::ableton
