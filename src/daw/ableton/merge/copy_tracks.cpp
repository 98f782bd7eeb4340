// Copying chosen tracks of one set into another: choosing them (a group brings its members),
// listing the samples they need, and the copy itself, spliced in before the return tracks.
#include "daw/ableton/file_refs.h"
#include "daw/ableton/merge/merge.h"

namespace dovrel::daw::ableton {
namespace {

// A track without an Id gives an empty string here rather than a failure.
std::string id_of(const xml::Document& doc, Node track) {
  return std::string(doc.attribute_value(track, "Id").value_or(""));
}

}  // namespace

bool is_copyable_kind(std::string_view name) {
  return name == "AudioTrack" || name == "MidiTrack" || name == "GroupTrack";
}

// Returns the requested tracks plus everything inside requested groups, in set order whatever the
// order of ids. Repeated ids, and ids the set does not have, drop out without an error.
Result<std::vector<std::string>> list_copyable_tracks(std::string_view set,
                                                      const std::vector<std::string>& ids) {
  auto doc = parse_set_xml(set);
  if (!doc) return doc.failure();
  auto tracks = find_tracks(*doc);
  if (!tracks) return tracks.failure();
  std::set<std::string> wanted(ids.begin(), ids.end());
  // Nested groups can need several passes: with ids {5}, group 6 inside 5 and track 7 inside 6, a
  // walk that meets 7 before 6 adds only 6, and the next one adds 7. insert reports true just for
  // a new id, so the loop ends after the first pass that adds nothing.
  for (bool grew = true; grew;) {
    grew = false;
    for (Node t = doc->first_element_child(*tracks); t != xml::kNoNode;
         t = doc->next_element_sibling(t)) {
      auto group = path_value(*doc, t, "TrackGroupId");
      if (group && wanted.count(*group) && wanted.insert(id_of(*doc, t)).second) grew = true;
    }
  }
  std::vector<std::string> out;
  for (Node t = doc->first_element_child(*tracks); t != xml::kNoNode;
       t = doc->next_element_sibling(t)) {
    // The kind is tested only now, so a requested return track stays in wanted but is not listed.
    if (is_copyable_kind(doc->name(t)) && wanted.count(id_of(*doc, t)))
      out.push_back(id_of(*doc, t));
  }
  if (out.empty())
    return fail("None of those tracks can be copied (only audio, MIDI and group tracks).");
  return out;
}

// Looks at exactly the ids given, so the members of a group must already be among them, as
// list_copyable_tracks returns them. Paths come back sorted and without repeats; tracks that use
// no samples give an empty list, not a failure.
Result<std::vector<std::string>> track_sample_files(std::string_view set,
                                                    const std::vector<std::string>& ids) {
  auto doc = parse_set_xml(set);
  if (!doc) return doc.failure();
  auto tracks = find_tracks(*doc);
  if (!tracks) return tracks.failure();
  std::set<std::string> chosen(ids.begin(), ids.end());
  std::set<std::string> paths;
  for (Node t = doc->first_element_child(*tracks); t != xml::kNoNode;
       t = doc->next_element_sibling(t)) {
    auto id = doc->attribute_value(t, "Id");
    if (!id || !chosen.count(std::string(*id))) continue;
    // The nodes of a subtree are numbered in one run, so this reaches file references at any depth
    // without recursion. The run also holds nodes that are not elements, hence the test.
    for (Node n = t + 1; n < doc->descendants_end(t); ++n) {
      if (!doc->is_element(n) || doc->name(n) != "FileRef") continue;
      auto rel = read_file_ref(*doc, n).rel;
      if (!rel || rel->empty()) continue;
      std::string path = std::move(*rel);
      // With one separator, Samples\Kick.wav and Samples/Kick.wav count as the same file in the
      // set below.
      for (char& c : path) {
        if (c == '\\') c = '/';
      }
      paths.insert(std::move(path));
    }
  }
  return std::vector<std::string>(paths.begin(), paths.end());
}

namespace {

// Copied tracks go in just before the first return track, or last inside Tracks.
TracksInsertion before_returns(const xml::Document& doc, Node tracks) {
  // The start of the return track serves as both ends of the edit, so the insertion replaces no
  // text.
  for (Node t = doc.first_element_child(tracks); t != xml::kNoNode;
       t = doc.next_element_sibling(t)) {
    if (doc.name(t) == "ReturnTrack") return {doc.range(t).begin, doc.range(t).begin, "", ""};
  }
  return tracks_end(doc, tracks);
}

// The chosen source tracks rewritten for the target, in set order, one a line. Every chosen
// track has its new id before any is rewritten, so group links between them can be kept.
Result<std::string> write_chosen_tracks(TrackCopyState& state, const xml::Document& source,
                                        const std::vector<Node>& chosen,
                                        const std::optional<std::string>& name_suffix,
                                        records::ImportReport& report) {
  std::map<std::string, std::string> new_ids, pointee_ids;
  // With next_track_id at 40, chosen tracks 12 and 15 become 40 and 41, and the counter is left at
  // 42.
  for (Node t : chosen) new_ids[id_of(source, t)] = std::to_string(state.next_track_id++);
  std::vector<xml::ElementTree> taken;
  // take_track runs for all the tracks before the first copy_track, so both id maps are complete
  // by the time a link from one copied track to another is rewritten.
  for (Node t : chosen) {
    auto tree = take_track(state, source, t, new_ids[id_of(source, t)], pointee_ids);
    if (!tree) return tree.failure();
    taken.push_back(std::move(tree).value());
  }
  std::string joined;
  for (xml::ElementTree& tree : taken) {
    auto text = copy_track(state, tree, new_ids, pointee_ids, name_suffix, report);
    if (!text) return text.failure();
    joined += *text;
    joined += '\n';
  }
  return joined;
}

}  // namespace

// Builds a new set text and leaves target as it was. Tracks are picked by id alone, so the caller
// passes ids that list_copyable_tracks has already widened and filtered.
Result<CopiedTracks> copy_tracks_into_set(std::string_view target, std::string_view source,
                                          const std::vector<std::string>& track_ids,
                                          const std::map<std::string, std::string>& sample_paths,
                                          const std::filesystem::path& target_folder,
                                          const std::optional<std::string>& name_suffix) {
  auto target_doc = parse_set_xml(target);
  if (!target_doc) return target_doc.failure();
  const xml::Document* tdoc = &*target_doc;
  // Cloning a track inside one set passes the same text twice; it is read once.
  std::optional<xml::Document> source_doc;
  const xml::Document* sdoc = tdoc;
  // Compares address and length, not content: an equal text held in another buffer is simply
  // parsed again.
  if (source.data() != target.data() || source.size() != target.size()) {
    auto parsed = parse_set_xml(source);
    if (!parsed) return parsed.failure();
    source_doc = std::move(parsed).value();
    // source_doc is declared outside this block so that the pointer stays good for the rest of the
    // function.
    sdoc = &*source_doc;
  }
  auto ttracks = find_tracks(*tdoc);
  if (!ttracks) return ttracks.failure();
  auto state = prepare_track_copy(*tdoc, *sdoc, track_ids, sample_paths, target_folder);
  if (!state) return state.failure();
  // Tracks of a later Live are written as that Live writes them, and the set says it is of it.
  const SetVersion from = read_set_version(*sdoc), into = read_set_version(*tdoc);
  const bool raises = is_later_version(from, into);
  // This has to be settled before write_chosen_tracks, which hands state to the code that writes
  // each track. A source of the same or an earlier version leaves state as it was prepared.
  if (raises) {
    state->release = live_release(from);
    state->refs =
        creator_file_ref_layout(sdoc->attribute_value(sdoc->root(), "Creator").value_or(""));
  }
  TracksInsertion at = before_returns(*tdoc, *ttracks);
  auto stracks = find_tracks(*sdoc);
  if (!stracks) return stracks.failure();
  std::set<std::string> requested(track_ids.begin(), track_ids.end());
  std::vector<Node> chosen;
  for (Node t = sdoc->first_element_child(*stracks); t != xml::kNoNode;
       t = sdoc->next_element_sibling(t)) {
    auto id = sdoc->attribute_value(t, "Id");
    if (id && requested.count(std::string(*id))) chosen.push_back(t);
  }
  CopiedTracks out;
  auto joined = write_chosen_tracks(*state, *sdoc, chosen, name_suffix, out.report);
  if (!joined) return joined.failure();
  // Takes state over, so it comes after the last track is written.
  auto edits = finish_track_copy(std::move(state).value(), *tdoc, out.report);
  if (!edits) return edits.failure();
  // All the copied tracks go in as a single edit. With none chosen there is no insertion, and the
  // version is not raised either.
  if (!chosen.empty()) edits->push_back({at.start, at.end, at.open + *joined + at.close});
  if (raises && !chosen.empty()) {
    raise_set_edits(*tdoc, *sdoc, *edits);
    std::string_view name = from.creator;
    // The prefix is 13 characters long, so "Ableton Live 12.1" is reported as "12.1"; a creator
    // without it is shown whole.
    if (name.starts_with("Ableton Live ")) name.remove_prefix(13);
    out.report.notes.push_back("This set now needs Live " + std::string(name) +
                               " or later, as the tracks brought in do.");
  }
  // The edits hold positions in the target as it was parsed, so they must be applied to that same
  // text, and all at once.
  auto text = splice_edits(target, std::move(edits).value());
  if (!text) return text.failure();
  // The finished text is read back before it is handed out: it must parse, pass the pointee id
  // check against the target and still have its tracks, or the caller gets a failure instead of a
  // set.
  auto edited = parse_set_xml(*text);
  if (!edited) return edited.failure();
  if (auto st = check_pointee_ids(*tdoc, *edited); !st) return st.failure();
  if (auto live = find_tracks(*edited); !live) return live.failure();
  out.text = std::move(text).value();
  return out;
}

}  // namespace dovrel::daw::ableton
