// Merging Live sets: the three-way merge of two versions of a set against their common base,
// its plan of questions, and copying chosen tracks from one set into another. All of them work
// on set XML text and read or write no file, except read_set_text for the command line. The
// entry points other modules call (plan_merge, three_way_merge, read_set_text) are declared in
// daw/daw.h.
//
// A set is never rebuilt from a tree: every change is a TextEdit spliced into the text Live
// wrote, so every byte outside an edit stays as it was. Only the elements that change inside
// (copied tracks, grooves, the main track, added locators) are read into element trees.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "daw/ableton/file_refs.h"
#include "daw/daw.h"
#include "records/arguments.h"
#include "records/merge_plan.h"
#include "xml/xml.h"

namespace dovrel::daw::ableton {

struct CopiedTracks {
  std::string text;  // the new target set
  records::ImportReport report;
};

// ---- the entry points

// Copies the tracks with these Live Ids from source into target; sample_paths maps a sample's
// path in the source project to where it was placed in the target project.
Result<CopiedTracks> copy_tracks_into_set(std::string_view target, std::string_view source,
                                          const std::vector<std::string>& track_ids,
                                          const std::map<std::string, std::string>& sample_paths,
                                          const std::filesystem::path& target_folder,
                                          const std::optional<std::string>& name_suffix);

// Audio, MIDI and group tracks: the kinds of track that can be copied.
bool is_copyable_kind(std::string_view name);
// The requested tracks with the members of requested groups, audio, MIDI and group tracks only,
// in set order; "None of those tracks can be copied (only audio, MIDI and group tracks)."
Result<std::vector<std::string>> list_copyable_tracks(std::string_view set,
                                                      const std::vector<std::string>& ids);
// The relative sample paths ("/"-separated) those tracks refer to, sorted, without repeats.
Result<std::vector<std::string>> track_sample_files(std::string_view set,
                                                    const std::vector<std::string>& ids);

// ---- the parsed set and its lookups

using Node = xml::NodeId;

// "can't read set: {}" with the reader's description.
Result<xml::Document> parse_set_xml(std::string_view text);
// The root element's child "LiveSet"; "no LiveSet in set".
Result<Node> find_live_set(const xml::Document& doc);
// LiveSet/Tracks; "no Tracks in set".
Result<Node> find_tracks(const xml::Document& doc);
// Groove Id -> groove name of LiveSet/GroovePool/Grooves; empty when any step is missing.
std::map<std::string, std::string> groove_pool(const xml::Document& doc);
// The "Value" attribute of the element along the path, copied.
std::optional<std::string> path_value(const xml::Document& doc, Node element,
                                      std::string_view path);
// The same walk; the name of the lookup the editing code uses.
std::optional<std::string> child_value(const xml::Document& doc, Node element,
                                       std::string_view path);
// The number of scenes: LiveSet/Scenes' children, or SceneNames' in sets older than Live 11;
// none when the set has neither.
std::optional<std::size_t> scene_count(const xml::Document& doc, Node live_set);
// A whole Id as Live writes it: an optional "+", then decimal digits only.
std::optional<std::uint64_t> read_id(std::string_view text);

// ---- fingerprints and models

using Digest = std::array<unsigned char, 32>;

struct FingerprintContext {
  const std::map<std::string, std::string>* ids = nullptr;  // Live track Id -> stable key
  std::size_t return_tracks = 0;
  std::size_t scenes = 0;
  std::map<std::string, std::string> grooves;  // groove Id -> name
  bool with_fit = false;                       // also read each track's FitPrint
};

// What fitting a track into another set leaves alone: the track without its sends, routings and
// clip slots, and each list of clip slots slot by slot (the fitting cuts or pads a list at its
// end). Two tracks that print alike are one version of the track, in two sets' layouts.
struct FitPrint {
  Digest rest{};  // the core print: stored plug-in state aside
  std::vector<std::vector<Digest>> slots;
};
bool fits_alike(const FitPrint& a, const FitPrint& b);

struct TrackModel {
  std::string id;
  std::string key;
  std::string kind;
  std::string name;
  std::string group_key;  // the key of the group it is in; empty at the top
  Node element = xml::kNoNode;
  Digest core_fingerprint{};
  Digest full_fingerprint{};
  std::optional<FitPrint> fit;  // only when the context asks for it
};

struct LocatorModel {
  std::string time;
  std::string name;
  Node element = xml::kNoNode;
};

struct MainModel {
  Node element = xml::kNoNode;
  Digest core_fingerprint{};
  Digest full_fingerprint{};
  std::optional<FitPrint> fit;
};

// The version of Live that wrote a set, from its root element's attributes (empty when absent).
struct SetVersion {
  std::string minor_version, schema_changes, creator, revision;
};
// The version its root element names.
SetVersion read_set_version(const xml::Document& doc);
// The release of Live a version names: 12 for MinorVersion "12.0_12203"; 0 when it names none.
int live_release(const SetVersion& v);
// "Master" before Live 12, else "Main": the main track's name in routings.
std::string_view main_track_word(int release);
// A routing target in the words of that release of Live (none, 0: as it is): the main track as
// it names it, and the main track's output taken as input, which Live 10 and before name
// "AudioIn/Track.-1/TrackOut".
std::string routing_in_form(std::string_view target, int release);
// The same for a routing element, with the name it shows.
void write_routing_in_form(xml::ElementTree& routing, int release);
// The track number a routing target names ("12" of "AudioIn/Track.12/TrackOut"); none for the
// main track, the outside inputs and outputs, and the other fixed names.
std::optional<std::uint64_t> routed_track(std::string_view target);
struct RoutingReset {
  std::string target, display;
};
// What a routing of that element and kind ("AudioOut", "MidiIn", ...) is reset to when its track
// is gone, in the words of that release of Live.
RoutingReset default_routing(std::string_view kind, std::string_view element, int release);
// Whether a set of version `a` is of a later Live than one of version `b`.
bool is_later_version(const SetVersion& a, const SetVersion& b);
// "The merged set needs Live {version} or later." with the version Creator names.
std::string needs_version_note(const SetVersion& v);

struct SetModel {
  SetVersion version;
  std::vector<TrackModel> tracks;
  std::vector<LocatorModel> locators;
  std::optional<std::string> tempo;
  std::optional<std::string> time_signature;
  std::optional<MainModel> main;
};

// Both fingerprints of an element's canonical text; extra names are left out like view state.
std::pair<Digest, Digest> fingerprint(const xml::Document& doc, Node element,
                                      const FingerprintContext& context,
                                      const std::vector<std::string_view>& extra_names = {});
FitPrint fit_print(const xml::Document& doc, Node element, const FingerprintContext& context,
                   const std::vector<std::string_view>& extra_names = {});
Result<SetModel> read_set_model(const xml::Document& doc, const FingerprintContext& context);

struct SetModels {
  SetModel base, target, incoming;
  // The sets each side took the base in with (SideBases), when it has one.
  std::optional<SetModel> target_base, incoming_base;
};

// What a merge needs of its base once the base's text and parse are gone: its model and the
// numbers of return tracks and scenes that every side's fingerprints are read against. The
// model's elements named nodes of that parse and are cleared. A base that reads but gives no
// model keeps its fault, which the merge tells after the other two sets' reading faults.
struct MergeBase {
  std::optional<SetModel> model;
  std::string fault;
  std::size_t return_tracks = 0;
  std::size_t scenes = 0;
};
MergeBase merge_base_of(const xml::Document& base, const TrackKeys& keys, bool with_fit = false);

// The sets of a merge, each read once so that a caller that plans and then merges reads nothing
// twice. The base is read first and only its model kept, so that no more than two sets are ever
// held parsed; the target and the incoming set are then read side by side. The documents borrow
// the texts, which must outlive them.
struct MergeSets {
  MergeBase base;
  xml::Document target, incoming;
  SideBases sides;
};
Result<MergeSets> read_merge_sets(std::string_view base, std::string_view target,
                                  std::string_view incoming, const TrackKeys& keys,
                                  const SideBases& sides = {});
Result<MergeSets> read_merge_sets(MergeBase base, std::string_view target,
                                  std::string_view incoming, const SideBases& sides = {});
Result<records::SetPlan> plan_merge(const MergeSets& sets, const TrackKeys& keys);
// The merge of request's target and incoming texts, which `sets` holds read, against the base
// in `sets`; it lets go of the incoming document once it is no longer needed.
Result<MergedSet> three_way_merge(const MergeRequest& request, MergeSets sets);
Result<SetModels> prepare_set_models(const xml::Document& base, const xml::Document& target,
                                     const xml::Document& incoming, const TrackKeys& keys);
Result<SetModels> prepare_set_models(const MergeBase& base, const xml::Document& target,
                                     const xml::Document& incoming, const TrackKeys& keys,
                                     const SideBases& sides = {});

// ---- planning

using MergePlan = records::SetPlan;
MergePlan classify_tracks(const SetModel& base, const SetModel& target, const SetModel& incoming,
                          const std::set<std::string>& ask_on_removal);
// The same with each side read against the set it took the base in with, when it has one.
MergePlan classify_tracks(const SetModels& models, const std::set<std::string>& ask_on_removal);

// ---- element trees and reference fix-up

// Names whose "Id" is drawn from the set's one running number (NextPointeeId).
bool is_pointee_element(std::string_view name);
void renumber_pointees(xml::ElementTree& tree, std::uint64_t& counter,
                       std::map<std::string, std::string>& pointee_ids);
// The ids the element's pointees get when its tree is renumbered from `counter`, read from the
// document without building the tree.
void renumber_pointees(const xml::Document& doc, Node element, std::uint64_t& counter,
                       std::map<std::string, std::string>& pointee_ids);

struct FixupContext {
  const std::map<std::string, std::string>* pointee_ids = nullptr;
  const std::map<std::string, std::string>* track_ids = nullptr;
  const std::map<std::string, std::string>* groove_ids = nullptr;
  const std::map<std::string, std::string>* sample_paths = nullptr;
  std::filesystem::path target_folder;
  int release = 0;  // of the Live the written set declares: routings are written in its words
  std::optional<FileRefLayout> refs;  // and file references in its layout (none: as they are)
  std::uint64_t routings_reset = 0;
  std::uint64_t grooves_removed = 0;
};
// Re-links or resets every reference of a copied element that points outside it, and disarms it.
void fix_routings(xml::ElementTree& tree, FixupContext& context);

// The element reached from `tree` by the child names of a "A/B/C" path; none when one is absent.
xml::ElementTree* element_at(xml::ElementTree& tree, std::string_view path);

// ---- text edits

struct TextEdit {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string text;
};

// Edits that make the target declare the Live of the source's root element, with its own
// routings and file references in that Live's words and layout; what `edits` already replace is
// left to them, which write it so themselves.
void raise_set_edits(const xml::Document& target, const xml::Document& source,
                     std::vector<TextEdit>& edits);
// Pointee Id -> how many pointee-id elements carry it.
std::map<std::string, std::size_t> count_pointee_ids(const xml::Document& doc);
// The text with the edits spliced in (sorted by start, then end, stably). Edits that overlap or
// fall outside the text are refused as an internal error rather than spliced into broken XML.
Result<std::string> splice_edits(std::string_view text, std::vector<TextEdit> edits);
// "internal error: id {} used twice after copying; nothing was changed" when an Id is repeated
// in the edited set more often than in the original.
Status check_pointee_ids(const xml::Document& original, const xml::Document& edited);
// The same against the counts of the original, taken before it was let go of.
Status check_pointee_ids(const std::map<std::string, std::size_t>& before,
                         const xml::Document& edited);
// Splices the edits and checks the Ids of the result.
Result<std::string> renumber_ids(std::string_view text, std::vector<TextEdit> edits);

// The set's text with its tracks in the order Live keeps them, each group directly followed by
// its members; none when they already are (or groups hold each other, which no order mends).
std::optional<std::string> order_group_blocks(std::string_view text, const xml::Document& doc);

// Where new tracks go when they go last inside Tracks: an insertion just before its closing
// tag, or for a Tracks written as one empty-element tag, a replacement of the whole element.
struct TracksInsertion {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string open, close;  // wrapped around the inserted text
};
TracksInsertion tracks_end(const xml::Document& doc, Node tracks);

// ---- copying tracks between sets

struct TrackCopyState {
  std::optional<xml::ElementTree> send_template;
  std::string groove_text;
  std::vector<std::string> groove_names;
  const std::map<std::string, std::string>* sample_paths = nullptr;
  std::filesystem::path target_folder;
  std::uint64_t next_pointee_id = 1;
  std::uint64_t first_pointee_id = 1;  // where next_pointee_id started
  std::uint64_t next_track_id = 1;
  int release = 0;                    // of the Live the written set declares
  std::optional<FileRefLayout> refs;  // the file reference layout it reads
  std::size_t return_tracks = 0;
  // The Ids of the send holders of the target's own tracks, in order. Live keeps more holders
  // than return tracks in some sets; a copied track gets as many as the target's tracks have.
  std::vector<std::string> send_holder_ids;
  std::optional<std::size_t> scenes;  // none: the set doesn't say
  std::map<std::string, std::string> groove_ids;
  std::set<std::string> taken_names;
  std::uint64_t routings_reset = 0;
  std::vector<std::string> reset_tracks;  // the names of the tracks whose routings were reset
  std::uint64_t grooves_removed = 0;
  std::uint64_t clips_dropped = 0;
  bool sends_matched = false;
  // In a merge, sends follow the return they went to rather than its place: for each of the
  // target's returns, the place of the same return among the source's (none: the source lacks
  // it). Without it, sends are fitted by place.
  std::optional<std::vector<std::optional<std::size_t>>> send_sources;
  // The target's own sends of the tracks taken over, by track Id: what a return the source lacks
  // keeps for that track.
  std::map<std::string, std::vector<xml::ElementTree>> kept_sends;
};

Result<TrackCopyState> prepare_track_copy(const xml::Document& target, const xml::Document& source,
                                          const std::vector<std::string>& track_ids,
                                          const std::map<std::string, std::string>& sample_paths,
                                          const std::filesystem::path& target_folder);
// The track's tree with its new Id and fresh pointee ids drawn from `counter`.
Result<xml::ElementTree> take_track_numbered(const xml::Document& source, Node track,
                                             const std::string& new_id, std::uint64_t& counter,
                                             std::map<std::string, std::string>& pointee_ids);
Result<xml::ElementTree> take_track(TrackCopyState& state, const xml::Document& source, Node track,
                                    const std::string& new_id,
                                    std::map<std::string, std::string>& pointee_ids);
Result<std::string> copy_track(TrackCopyState& state, xml::ElementTree& tree,
                               const std::map<std::string, std::string>& track_ids,
                               const std::map<std::string, std::string>& pointee_ids,
                               const std::optional<std::string>& name_suffix,
                               records::ImportReport& report);
Result<xml::ElementTree> copy_main_track(TrackCopyState& state, const xml::Document& source,
                                         Node main,
                                         std::map<std::string, std::string>& pointee_ids);
Result<std::string> write_main_track(TrackCopyState& state, xml::ElementTree& tree,
                                     const std::map<std::string, std::string>& track_ids,
                                     const std::map<std::string, std::string>& pointee_ids);
Result<std::vector<TextEdit>> finish_track_copy(TrackCopyState state, const xml::Document& target,
                                                records::ImportReport& report);

// Values spliced into a set as text go through the one escaper of Live values.
using xml::escape_xml;

}  // namespace dovrel::daw::ableton
