// Rewriting tracks of one set to fit another: fresh ids above everything the target uses,
// group links only between tracks copied together, routings reset where their track stayed
// behind, sends fitted to the target's returns, clip slots to its scenes, grooves carried into
// its pool, samples pointed at its files, and clashing names told apart.
#include "daw/ableton/merge/merge.h"
#include "daw/daw.h"

namespace dovrel::daw::ableton {
namespace {

using xml::ElementTree;
using xml::TreeNode;
using xml::TreeNodeKind;

// Works in two phases around one TrackCopyState. take_track and copy_main_track parse a track,
// draw fresh pointee ids from a shared counter and record old against new ids. copy_track and
// write_main_track then resolve references through those maps and return the track as text, so the
// maps have to cover the tracks taken along before the first one is written. Meanwhile the state
// gathers the names in use and counts of what was reset or dropped. finish_track_copy comes last
// and turns all this into report notes and text edits on the target.
constexpr const char* kNoScenes =
    "This set doesn't say how many scenes it has, so the copied tracks' clip slots can't be "
    "fitted to it. Nothing was changed.";

// Copies the direct children of that name in document order; text nodes and other elements are
// left out, and the tree itself isn't touched.
std::vector<ElementTree> element_children(const ElementTree& e, std::string_view name) {
  std::vector<ElementTree> out;
  for (const TreeNode& c : e.children) {
    if (c.kind == TreeNodeKind::Element && c.element.name == name) out.push_back(c.element);
  }
  return out;
}

void replace_children(ElementTree& e, std::vector<ElementTree> items) {
  // Everything the element held goes, text and elements of other names included; its own
  // attributes stay.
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
  // A clip is a child element of ClipSlot/Value inside the slot. A slot lacking either level
  // counts as empty.
  const ElementTree* inner = slot.child_element("ClipSlot");
  const ElementTree* value = inner ? inner->child_element("Value") : nullptr;
  if (!value) return false;
  for (const TreeNode& c : value->children) {
    if (c.kind == TreeNodeKind::Element) return true;
  }
  return false;
}

void number(std::vector<ElementTree>& items) {
  // The position gives the Id, so copies of one template, which all carry its Id, end up distinct:
  // three items get 0, 1 and 2.
  for (std::size_t i = 0; i < items.size(); ++i) items[i].set_attribute("Id", std::to_string(i));
}

// A send at the level Live gives a new one, with pointee ids of its own.
ElementTree default_send(TrackCopyState& s, const ElementTree& templ) {
  ElementTree copy = templ;
  set_tree_value(copy, "Send/Manual", "0.0003162277571");
  // The map of old to new ids is thrown away, so that automation of the template's send keeps
  // pointing at that send and not at this copy.
  std::map<std::string, std::string> discarded;
  renumber_pointees(copy, s.next_pointee_id, discarded);
  return copy;
}

// In a merge: the send to each of the target's returns is the source's send to the same return;
// for a return the source lacks, the target's own send of the track, or a new one.
std::vector<ElementTree> sends_by_return(TrackCopyState& s, const ElementTree& tree,
                                         std::vector<ElementTree> holders) {
  // One entry per return of the target, holding the source's index for the same return, or none.
  // With source sends A and B, no kept sends and the entries 1, none, 0, the result is B, a new
  // send modelled on B, then A.
  const std::vector<std::optional<std::size_t>>& sources = *s.send_sources;
  const std::string* id = tree.find_attribute("Id");
  // Kept sends are looked up by the Id the tree has now, which take_track has already changed to
  // the new one.
  auto kept = id ? s.kept_sends.find(*id) : s.kept_sends.end();
  // The last of the track's own sends is the model for new ones; the state's template steps in for
  // a track without sends.
  std::optional<ElementTree> templ;
  if (!holders.empty())
    templ = holders.back();
  else if (s.send_template)
    templ = s.send_template;
  std::vector<ElementTree> out;
  for (std::size_t j = 0; j < sources.size(); ++j) {
    std::optional<std::size_t> from = sources[j];
    // An empty entry differs from j as well, so a return that moved and one the source lacks both
    // bring up the note about matched sends.
    if (from != j) s.sends_matched = true;
    if (from && *from < holders.size())
      out.push_back(holders[*from]);
    else if (kept != s.kept_sends.end() && j < kept->second.size())
      out.push_back(kept->second[j]);
    else if (templ)
      out.push_back(default_send(s, *templ));
  }
  return out;
}

// Holders past the return tracks, where the target's own tracks have them, carry no send that
// plays: the track's own one at that place, else the target track's one in a merge, else a new one.
void add_spare_holders(TrackCopyState& s, const ElementTree& tree,
                       const std::vector<ElementTree>& own, std::vector<ElementTree>& holders) {
  const std::string* id = tree.find_attribute("Id");
  auto kept = id ? s.kept_sends.find(*id) : s.kept_sends.end();
  // Starts after the holders already fitted: with two returns and four holder ids it fills places
  // 2 and 3, and when the holders are as many as the ids it adds nothing.
  for (std::size_t j = holders.size(); j < s.send_holder_ids.size(); ++j) {
    if (kept != s.kept_sends.end() && j < kept->second.size())
      holders.push_back(kept->second[j]);
    else if (j < own.size())
      holders.push_back(own[j]);
    else if (s.send_template)
      holders.push_back(default_send(s, *s.send_template));
  }
}

void fit_sends(TrackCopyState& s, ElementTree& tree) {
  ElementTree* sends = element_at(tree, "DeviceChain/Mixer/Sends");
  if (!sends) return;
  std::size_t count = 0;
  for (const TreeNode& c : sends->children) count += c.kind == TreeNodeKind::Element;
  // The note about sends is also due when the track's number of sends differs from what the
  // target's tracks carry, spare holders counted in.
  if (count != std::max(s.return_tracks, s.send_holder_ids.size())) s.sends_matched = true;
  // The untrimmed list is kept beside the working one because add_spare_holders picks from it by
  // place, after the holders past the returns were cut.
  const std::vector<ElementTree> own = element_children(*sends, "TrackSendHolder");
  std::vector<ElementTree> holders = own;
  if (s.send_sources) {
    holders = sends_by_return(s, tree, std::move(holders));
  } else {
    // Without a mapping of returns, sends pair up by position. Three sends in a target with two
    // returns lose the third; a single send there is joined by a new one modelled on it.
    if (holders.size() > s.return_tracks) holders.resize(s.return_tracks);
    std::optional<ElementTree> templ;
    if (!holders.empty())
      templ = holders.back();
    else if (s.send_template)
      templ = s.send_template;
    while (holders.size() < s.return_tracks && templ) holders.push_back(default_send(s, *templ));
  }
  add_spare_holders(s, tree, own, holders);
  // The target's own holder ids are taken over when there are spare holders and the counts agree.
  // Otherwise the holders are numbered from 0.
  if (holders.size() == s.send_holder_ids.size() && holders.size() > s.return_tracks) {
    for (std::size_t i = 0; i < holders.size(); ++i)
      holders[i].set_attribute("Id", s.send_holder_ids[i]);
  } else {
    number(holders);
  }
  replace_children(*sends, std::move(holders));
}

Status fit_clip_slots(TrackCopyState& s, ElementTree& tree) {
  // Each sequencer has a slot list of its own, and both have to match the scene count. A list the
  // track lacks is skipped.
  for (const char* seq : {"MainSequencer", "FreezeSequencer"}) {
    ElementTree* list = element_at(tree, std::string("DeviceChain/") + seq + "/ClipSlotList");
    if (!list) continue;
    auto slots = element_children(*list, "ClipSlot");
    // A list with no slots needs no fitting, so an unknown scene count stops the copy just where
    // slots are present.
    if (!s.scenes) {
      if (slots.empty()) continue;
      return fail(kNoScenes);
    }
    // Slots are cut from the end, which leaves the earlier ones at their scenes. With five slots
    // and three scenes the last two go, and each of them that holds a clip is counted for the
    // report.
    while (slots.size() > *s.scenes) {
      if (holds_clip(slots.back())) ++s.clips_dropped;
      slots.pop_back();
    }
    ElementTree templ;
    bool found = false;
    // The model for added slots has to be an empty one; copying a filled slot would repeat its
    // clip in the new scenes.
    for (const ElementTree& slot : slots) {
      if (!holds_clip(slot)) {
        templ = slot;
        found = true;
        break;
      }
    }
    // With no empty slot to copy, a bare one is built: an outer ClipSlot around an inner one whose
    // Value has no children, the form holds_clip reads as empty.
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
    // Has to follow the padding, since added slots still carry the model's Id up to here.
    number(slots);
    replace_children(*list, std::move(slots));
  }
  return {};
}

Status fit_group_slots(TrackCopyState& s, ElementTree& tree) {
  // Tracks without Slots pass through unchanged, so copy_track can call this without asking what
  // kind of track it has.
  ElementTree* list = tree.child_element("Slots");
  if (!list) return {};
  auto slots = element_children(*list, "GroupTrackSlot");
  if (!s.scenes) {
    if (slots.empty()) return {};
    return fail(kNoScenes);
  }
  // Group slots are cut and padded without a look inside them, and the first one is the model for
  // the rest.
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
  // The user's name wins; a missing or empty one falls back to the effective name.
  auto user = tree_value(tree, "Name/UserName");
  if (user && !user->empty())
    n = *user;
  else
    n = tree_value(tree, "Name/EffectiveName").value_or("");
  std::string final_name = n;
  // Names clash regardless of case. With the suffix " copy", a second Bass becomes 'Bass copy' and
  // a third 'Bass copy 2'. Without a suffix a clash is let through.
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
  // Entered even when the name didn't change, so that tracks copied later are told apart from this
  // one too.
  s.taken_names.insert(lower_case(final_name));
  report.added.push_back(final_name);
}

FixupContext fixup(const TrackCopyState& s, const std::map<std::string, std::string>& track_ids,
                   const std::map<std::string, std::string>& pointee_ids) {
  FixupContext c;
  // The context points into the maps and the state, so it mustn't outlive them. Each track gets a
  // new one, which keeps the counts read back from it to that track.
  c.pointee_ids = &pointee_ids;
  c.track_ids = &track_ids;
  c.groove_ids = &s.groove_ids;
  c.sample_paths = s.sample_paths;
  c.target_folder = s.target_folder;
  c.release = s.release;
  c.refs = s.refs;
  return c;
}

// The reset routings are counted and their track named (by the name it came with).
void count_resets(TrackCopyState& s, const ElementTree& tree, std::uint64_t resets) {
  if (resets == 0) return;
  s.routings_reset += resets;
  auto user = tree_value(tree, "Name/UserName");
  std::string name =
      user && !user->empty() ? *user : tree_value(tree, "Name/EffectiveName").value_or("");
  // A main track without a name appears in the note as Main, under either of its element names.
  if (name.empty()) name = tree.name == "MasterTrack" || tree.name == "MainTrack" ? "Main" : "";
  s.reset_tracks.push_back(name);
}

}  // namespace

ElementTree* element_at(ElementTree& tree, std::string_view path) {
  ElementTree* e = &tree;
  // Takes one step of the path per turn and ends with null at the first missing child; an empty
  // path gives the tree itself. The pointer goes stale once a children list along its path is
  // changed.
  while (e && !path.empty()) {
    std::size_t slash = path.find('/');
    e = e->child_element(path.substr(0, slash));
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return e;
}

Result<ElementTree> take_track_numbered(const xml::Document& source, Node track,
                                        const std::string& new_id, std::uint64_t& counter,
                                        std::map<std::string, std::string>& pointee_ids) {
  // The tree is parsed from the track's raw text, so later changes to it leave the source document
  // as it was.
  auto tree = xml::parse_element_tree(source.raw(track));
  if (!tree) return fail("can't copy track: " + tree.error());
  tree->set_attribute("Id", new_id);
  // The counter belongs to the caller and moves on with each track, which keeps new ids distinct
  // across tracks as well as within one.
  renumber_pointees(*tree, counter, pointee_ids);
  return std::move(tree).value();
}

Result<ElementTree> take_track(TrackCopyState& s, const xml::Document& source, Node track,
                               const std::string& new_id,
                               std::map<std::string, std::string>& pointee_ids) {
  return take_track_numbered(source, track, new_id, s.next_pointee_id, pointee_ids);
}

Result<std::string> copy_track(TrackCopyState& s, ElementTree& tree,
                               const std::map<std::string, std::string>& track_ids,
                               const std::map<std::string, std::string>& pointee_ids,
                               const std::optional<std::string>& name_suffix,
                               records::ImportReport& report) {
  std::string g = tree_value(tree, "TrackGroupId").value_or("-1");
  // A group link survives if its group came along: with 12 mapped to 40, a track in group 12 moves
  // to group 40. If 12 stayed behind, the link becomes -1.
  auto it = track_ids.find(g);
  std::string group = it == track_ids.end() ? "-1" : it->second;
  set_tree_value(tree, "TrackGroupId", group);
  // Linked tracks and the playing slot belong to the source's state, so neither carries over.
  set_tree_value(tree, "LinkedTrackGroupId", "-1");
  set_tree_value(tree, "SavedPlayingSlot", "-1");
  // A track that lost its group can't send its output there. It goes to the main track instead,
  // under the word the target's release uses for it.
  if (group == "-1" && tree_value(tree, "DeviceChain/AudioOutputRouting/Target") ==
                           std::optional<std::string>("AudioOut/GroupTrack")) {
    std::string word(main_track_word(s.release));
    set_tree_value(tree, "DeviceChain/AudioOutputRouting/Target", "AudioOut/" + word);
    set_tree_value(tree, "DeviceChain/AudioOutputRouting/UpperDisplayString", word);
    set_tree_value(tree, "DeviceChain/AudioOutputRouting/LowerDisplayString", "");
  }
  FixupContext c = fixup(s, track_ids, pointee_ids);
  fix_routings(tree, c);
  // Has to come before rename, which may replace the name the note should show.
  count_resets(s, tree, c.routings_reset);
  s.grooves_removed += c.grooves_removed;
  rename(s, tree, name_suffix, report);
  // May draw more pointee ids for new sends, so the counter isn't final until the last track is
  // written.
  fit_sends(s, tree);
  // By now the tree, the taken names and the counts have changed, so a failure here means giving
  // up the whole copy, not just this track.
  if (auto st = fit_clip_slots(s, tree); !st) return st.failure();
  if (auto st = fit_group_slots(s, tree); !st) return st.failure();
  return xml::tree_text(tree);
}

Result<ElementTree> copy_main_track(TrackCopyState& s, const xml::Document& source, Node main,
                                    std::map<std::string, std::string>& pointee_ids) {
  auto tree = xml::parse_element_tree(source.raw(main));
  if (!tree) return fail("can't copy main track: " + tree.error());
  // Unlike in take_track, the element's own Id isn't set anew.
  renumber_pointees(*tree, s.next_pointee_id, pointee_ids);
  return std::move(tree).value();
}

Result<std::string> write_main_track(TrackCopyState& s, ElementTree& tree,
                                     const std::map<std::string, std::string>& track_ids,
                                     const std::map<std::string, std::string>& pointee_ids) {
  FixupContext c = fixup(s, track_ids, pointee_ids);
  // Routings are fixed and counted as for other tracks, but no group, name, sends or slots are
  // fitted.
  fix_routings(tree, c);
  count_resets(s, tree, c.routings_reset);
  // Live 12 renamed the main track's element with the main track.
  if (s.release > 0) tree.name = s.release >= 12 ? "MainTrack" : "MasterTrack";
  return xml::tree_text(tree);
}

Result<std::vector<TextEdit>> finish_track_copy(TrackCopyState s, const xml::Document& target,
                                                records::ImportReport& report) {
  auto& notes = report.notes;
  if (s.routings_reset > 0) {
    std::string names;
    for (const std::string& n : s.reset_tracks) names += (names.empty() ? "'" : ", '") + n + "'";
    notes.push_back(std::to_string(s.routings_reset) +
                    " routing(s) pointed at tracks that didn't come along; they now use the "
                    "default input/output: " +
                    names + ".");
  }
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
  // The edits give offsets in the target's original text, so they have to be applied in one pass,
  // as splice_edits does; applying one on its own would shift those behind it.
  std::vector<TextEdit> edits;
  Node next = target.child_element(live, "NextPointeeId");
  if (next == xml::kNoNode) return fail("no NextPointeeId in target");
  // Rewriting NextPointeeId only when ids were drawn keeps a merge that copies nothing
  // byte-identical to the target.
  if (s.next_pointee_id != s.first_pointee_id) {
    xml::Range r = target.range(next);
    edits.push_back(
        {r.begin, r.end, "<NextPointeeId Value=\"" + std::to_string(s.next_pointee_id) + "\" />"});
  }
  if (!s.groove_text.empty()) {
    Node grooves = target.child_at_path(live, "GroovePool/Grooves");
    if (grooves == xml::kNoNode) return fail("this set has no groove pool");
    xml::Range r = target.range(grooves);
    // Next to existing grooves the text is inserted at the end of their content, as an edit of
    // zero length. An empty pool may be a single self-closing element with no inside to insert
    // into, so it is written whole.
    if (target.first_element_child(grooves) != xml::kNoNode) {
      std::size_t at = target.content_range(grooves).end;
      edits.push_back({at, at, s.groove_text});
    } else {
      edits.push_back({r.begin, r.end, "<Grooves>" + s.groove_text + "</Grooves>"});
    }
  }
  return edits;
}

}  // namespace dovrel::daw::ableton
