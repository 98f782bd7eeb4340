// Own lines: each person saves on a line of their own beside the shared version ("main"); the
// line's work enters the shared version through a three-way merge, and the shared version's work
// comes into the line the same way. Every operation takes the settings from its caller and opens
// the project's exchange place itself; only the line status's questions are kept between calls.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "backend/backend.h"
#include "base/result.h"
#include "daw/daw.h"
#include "records/arguments.h"
#include "records/file_entry.h"
#include "records/lines.h"
#include "records/save.h"
#include "records/settings.h"
#include "records/suggest.h"

namespace dovrel::lines {

inline constexpr std::string_view kMain = "main";

// Set path -> question key -> pick, as the page and the command line give them.
using Answers = records::Picks;
// Set path -> (track id on the line's side -> the same track's id on the shared version's side).
using KeyMaps = std::map<std::string, std::map<std::string, std::string>>;
// (set path, track id) -> the user who made that track.
using TrackMakers = std::map<std::pair<std::string, std::string>, std::string>;

// ---- the history, indexed once per operation

// The saves of a project (in ascending id order, as the store loads them) with an index by id,
// so that walks through parents and merges never scan the whole list per step.
class History {
 public:
  History() = default;
  explicit History(std::vector<records::Save> saves);
  History(History&&) noexcept = default;
  History& operator=(History&&) noexcept = default;

  const std::vector<records::Save>& saves() const { return saves_; }
  // The first save with that id, or null.
  const records::Save* find(std::string_view id) const;
  // The id and every id reached from it through parents and merged-in saves.
  std::set<std::string> ancestors(std::string_view id) const;
  // The newest save both a and b descend from (byte order of ids); none when there is none.
  const records::Save* merge_base(std::string_view a, std::string_view b) const;
  // The same from the two ancestor sets.
  const records::Save* merge_base(const std::set<std::string>& of_a,
                                  const std::set<std::string>& of_b) const;
  // What merge bases against one head keep between calls: the head's ancestors as views of ids,
  // and for each ancestor reached so far the newest save at or below it.
  struct HeadAncestry {
    std::unordered_set<std::string_view> ids;
    std::unordered_map<std::string_view, const records::Save*> newest_below;
    bool cyclic = false;  // parent links that loop: every walk then goes the whole way
  };
  HeadAncestry head_ancestry(std::string_view head) const;
  // The same as merge_base(head, b), for a caller that checks many versions against one head: the
  // walk from b stops where it meets the head's ancestors, whose newest save below is kept.
  const records::Save* merge_base(HeadAncestry& head, std::string_view b) const;
  // The saves of the line that still wait to enter the shared version, newest first; `in_main`
  // holds the ancestors of the shared version's newest save.
  std::vector<const records::Save*> line_saves_not_in(std::string_view line,
                                                      const std::set<std::string>& in_main) const;
  // What earlier merges between the line and the shared version recorded about track ids.
  KeyMaps collect_key_maps(std::string_view line) const;
  // The ancestors of the shared version's newest save; empty when the shared version has none.
  std::set<std::string> main_ancestors() const;
  // The save brought the shared version into a line: its message is Dovrel's, not its maker's.
  bool brings_in_main(const records::Save& save) const;

 private:
  bool only_brings_in_main(const records::Save& save, const std::set<std::string>& in_main) const;
  const records::Save* newest_below(HeadAncestry& head, std::string_view id) const;

  std::vector<records::Save> saves_;
  std::unordered_map<std::string_view, const records::Save*> by_id_;
  std::set<std::string> set_aside_;
};

// The project's saves as outlines (no file lists or summaries), indexed.
History load_history(backend::Backend& backend);

// ---- own lines

// "the shared version" for "main"; any other branch as it is named.
std::string branch_label(std::string_view branch);
// Projects whose branch is "main" and which were never put on their own line, in name order.
std::vector<std::string> projects_on_main(const records::Settings& settings);
// Puts the project on its user's own line when its DAW's sets can be merged; the branch it works
// on afterwards.
Result<std::string> start_own_line(records::Settings& settings, std::string_view project);
// The line a user's work goes on: "{user}'s line".
std::string line_of(std::string_view user);
// Whether another installation already saves in the project under this computer's user name.
bool name_taken_elsewhere(const records::Settings& settings, std::string_view project);
// start_own_line for a project that just arrived or was found on "main" at start-up; while
// another installation saves under this computer's name the project stays on "main", so that
// the name clash is said (and the name changed) before a line could be shared by two people.
// The user can still start the line on purpose: one person on two computers keeps one line.
Result<std::string> start_own_line_if_free(records::Settings& settings, std::string_view project);
// Start-up: offers every project still on "main" to start_own_line_if_free, ignoring every
// outcome.
void start_lines_on_main(records::Settings& settings);

// ---- suggestions: who suggests (records of kind "roles") and what each installation saved as
// a suggestion and answered (records of kind "suggest"); suggest/ builds on these

// This installation's record of kind "suggest": empty when it is missing or doesn't read.
records::Mine load_mine(backend::Backend& backend, const records::Settings& settings);
// Writes the record under this installation's name, with the settings' user as its writer.
Status write_mine(backend::Backend& backend, const records::Settings& settings, records::Mine mine);

// What every installation's record says: the saves made as suggestions, and per head save the
// newest answer anyone gave (the first one read wins equal times).
struct AllMine {
  std::set<std::string> suggested;
  std::map<std::string, records::Answer> answers;
  // Per head, every "not this time" anyone gave, in the order read: one given on one computer
  // while another took the suggestion in stays to be told beside the take-in.
  std::map<std::string, std::vector<records::Answer>> declined;
};
AllMine load_all_mine(backend::Backend& backend);

// The project's first version: of the saves with neither parent nor merge, the smallest id (the
// first in the list on equal ids). None when there is none.
const records::Save* first_version(const std::vector<records::Save>& saves);
// The rule by which two installations are one: their install ids when both have one, else their
// machine names.
bool same_installation(std::string_view install_a, std::string_view machine_a,
                       std::string_view install_b, std::string_view machine_b);
// Whether this installation made the first version.
bool is_sharer(const records::Settings& settings, const records::Save& first);
// The roles in force: the newest record of the sharer's installation (the later one read wins
// equal times), else the default roles.
records::Roles load_roles(backend::Backend& backend, const std::vector<records::Save>& saves);
// Whether the roles make this user a suggester: everyone suggests, or the user is named.
bool suggests_by_role(const records::Roles& roles, std::string_view user);

// Whether work on this computer's line waits as a suggestion: the roles say so, or a waiting
// save of the line was saved as a suggestion. False on "main", for a project not set up here,
// and whenever the records can't say.
bool is_suggesting(const records::Settings& settings, std::string_view project);
// The same with the project's saves already loaded (outlines suffice).
bool is_suggesting(const records::Settings& settings, std::string_view project,
                   backend::Backend& backend, const History& history);

// ---- merging

// What the merge checks read of a project before they look at any one version: the opened
// exchange place, the outlines of its saves and, once asked for, who made the tracks of a head.
// The suggestions view checks many versions against one shared version; reading the project
// once for all of them is what keeps its first build after a new save short.
class MergeSource {
 public:
  // Opens the project's exchange place and reads the outlines, with the tracks of every save's
  // sets when `with_tracks` (only a merge into the shared version asks who made them).
  MergeSource(const records::Settings& settings, std::string_view project, bool with_tracks);
  // From outlines the caller read already in this build; the tracks are read when first asked.
  MergeSource(const records::Settings& settings, std::string_view project,
              std::shared_ptr<const History> history);
  MergeSource(MergeSource&&) noexcept;
  MergeSource& operator=(MergeSource&&) noexcept;
  ~MergeSource();

  // The sentence for a project that moved to another exchange place; none when it didn't.
  const std::optional<std::string>& moved() const { return moved_; }
  const std::shared_ptr<backend::Backend>& backend() const { return backend_; }
  const std::shared_ptr<const History>& history() const { return history_; }
  // The newest save of the branch (latest_on_branch), looked up once per branch; null for none.
  const records::Save* latest_on(std::string_view branch);
  // For a caller that found the branch's newest save in this source's history already.
  void know_latest(std::string_view branch, const records::Save* save);
  // The head's ancestry (History::head_ancestry), built once per head.
  History::HeadAncestry& head_ancestry(const std::string& head);
  // Who made each track of the sets of the save `head`, walked once per head.
  const TrackMakers& makers(const std::string& head);
  // The saves of these ids read whole and checked, each read once for all callers.
  std::vector<records::Save> whole_saves(const std::vector<std::string>& ids);
  // A set as read_saved_set reads it, kept by its hash for the source's life (up to a bound on
  // the bytes kept), for the sides many checks share: the head's and the base's.
  Result<std::string> shared_set(const records::Save& save, std::string_view set);

 private:
  struct Tracks;
  std::shared_ptr<backend::Backend> backend_;
  std::optional<std::string> moved_;
  std::shared_ptr<const History> history_;
  std::unique_ptr<Tracks> tracks_;  // the outlines with their tracks, read once when needed
  std::map<std::string, const records::Save*, std::less<>> latest_;
  std::map<std::string, History::HeadAncestry, std::less<>> ancestry_;
  std::map<std::string, TrackMakers, std::less<>> makers_;
  std::map<std::string, std::optional<records::Save>, std::less<>> whole_;
  std::map<std::string, std::string, std::less<>> set_texts_;  // by the stored file's hash and size
  std::size_t set_bytes_ = 0;
};

// What the merge checks hand the merge: the three saves (whole), the line involved and the
// opened exchange place.
struct MergeContext {
  records::Save target;    // the head of the branch merged into
  records::Save incoming;  // the version merged in
  records::Save base;      // their newest common ancestor
  std::string line;
  std::shared_ptr<backend::Backend> backend;
  KeyMaps key_maps;
  TrackMakers makers;                      // only when merging into "main"
  std::shared_ptr<const History> history;  // outlines of every save, loaded once
  // For a side on another branch than the base: the save of that branch, among the side's
  // ancestors, that merged the base in (whole). What it wrote to fit the base's tracks into its
  // sets is nobody's change, so that side's changes are read against it.
  std::optional<records::Save> target_intake, incoming_intake;
  // Set path -> incoming track id -> the key it goes by: tracks that carry an id of a different
  // track on the target's side, which must not pair with it.
  KeyMaps incoming_keys;
};

// The checks every merge and preview starts with; the first refusal as a sentence.
Result<MergeContext> check_merge(const records::Settings& settings, std::string_view project,
                                 std::string_view from, std::string_view into);
// The same from a project read already. Without `with_makers` the context's makers stay empty,
// for a caller that asks the source for them only when a plan can use them.
Result<MergeContext> check_merge(MergeSource& source, const records::Settings& settings,
                                 std::string_view project, std::string_view from,
                                 std::string_view into, bool with_makers = true);

// The track keys of one set: a track keeps one key on both sides of a line.
daw::ableton::TrackKeys merge_keys(const MergeContext& context, std::string_view set);
std::map<std::string, std::string> keys_for_save(const records::Save& save, std::string_view line,
                                                 std::string_view set, const KeyMaps& key_maps);
// What each side took the base in with, for one set, read through `read` (read_saved_set or a
// cache of it) and held as models only; a side whose intake lacks the set is read against the
// base.
using SetReader = std::function<Result<std::string>(const records::Save&, std::string_view)>;
Result<daw::ableton::SideBases> read_side_bases(const MergeContext& context, std::string_view set,
                                                const SetReader& read);
// The sets that go through the three-way merge, in byte order.
std::vector<std::string> sets_to_merge(const MergeContext& context);

struct MergedFiles {
  std::vector<records::FileEntry> files;  // every path but the sets of sets_to_merge
  std::vector<std::string> notes;
};
// The file-by-file merge of everything but the merged sets, and what it tells the user.
MergedFiles merge_notes(const MergeContext& context,
                        const std::map<std::string, std::string>& copy_names,
                        const std::vector<std::string>& merged_texts);
// Whether a merged set still refers to the file by its path.
bool set_uses_file(const std::vector<std::string>& merged_texts, std::string_view path);
// The name under which the incoming version of a file both sides changed is kept.
std::string copy_name(std::string_view path, std::string_view user,
                      const std::set<std::string_view>& taken);

// The XML text of one set of a save, read from the exchange place.
// The entry of that set among the save's files; null when the save has none.
const records::FileEntry* saved_set_entry(const records::Save& save, std::string_view set);
Result<std::string> read_saved_set(backend::Backend& backend, const records::Save& save,
                                   std::string_view set);

// The caller's message for the merge save, and one more change line when the note isn't empty.
struct MergeMessage {
  std::string message;
  std::string note;
};

// Merges the version into the branch and stores the result as a new save on it; a merge into
// the branch this computer works on also writes the folder and moves the project onto it.
Result<records::Save> merge_into(records::Settings& settings, std::string_view project,
                                 std::string_view from, std::string_view into,
                                 const Answers& answers,
                                 const std::optional<MergeMessage>& message = std::nullopt);

// merge_into for a context made and checked already: into the folder too when `local`.
Result<records::Save> merge_checked(records::Settings& settings, std::string_view project,
                                    MergeContext& context, std::string_view into,
                                    const Answers& answers,
                                    const std::optional<MergeMessage>& message, bool local);

// The shared version's newest versions, when two or more were made at once on computers whose
// folders had not synced yet: each merged a line or a take-in into the same save. Empty when it
// has one, or when its heads are plain saves (a fork its users settle by picking one).
std::vector<const records::Save*> shared_merge_heads(const History& history);
// Brings such newest versions of the shared version together in one save of the shared
// version, asking only where the same track differs; none when there was nothing to bring
// together. Sharing, taking in and bringing in call it first, so nothing either of them put in
// is dropped.
Result<std::optional<records::Save>> join_shared_heads(records::Settings& settings,
                                                       std::string_view project,
                                                       const Answers& answers);

// What a merge would do, writing nothing.
Result<records::LinePlan> merge_preview(const records::Settings& settings, std::string_view project,
                                        std::string_view from, std::string_view into);
// The same from a project read already: previews of several versions share one source and each
// answers what it would answer alone.
Result<records::LinePlan> merge_preview(MergeSource& source, const records::Settings& settings,
                                        std::string_view project, std::string_view from,
                                        std::string_view into);

// ---- saving, sharing, bringing in and taking the set on a line

// A save, and the save of the shared version that sharing it made, if any.
struct LineSave {
  records::Save save;
  std::optional<records::Save> shared;
};

// Saves as the store does, then shares the line's work unless it counts as a suggestion; a
// failed share leaves the save standing.
Result<LineSave> save_on_line(records::Settings& settings, std::string_view project,
                              std::string_view message, const std::optional<std::string>& branch,
                              bool allow_fork);
// Makes the version the folder went back to the newest of its branch again, and on an own line
// shares that new save as save_on_line does.
Result<LineSave> make_latest_on_line(records::Settings& settings, std::string_view project);
// Merges the line's newest save into the shared version with the answers given.
Result<records::Save> share_line_work(records::Settings& settings, std::string_view project,
                                      const Answers& answers);
// Merges the shared version's newest save into the line this computer works on.
Result<records::Save> bring_in_shared(records::Settings& settings, std::string_view project);
// Takes the set for this computer after bringing the folder up to date: to the branch's newest
// save, or on an own line by bringing in the shared version's new work. The save gone to or
// brought in, if any.
Result<std::optional<records::Save>> take_set(records::Settings& settings,
                                              std::string_view project);

// ---- where a line stands

// None when the project isn't on this computer or works on "main".
std::optional<records::LineStatus> line_status(const records::Settings& settings,
                                               std::string_view project);
// The same from the outlines the caller read already in this refresh (as load_save_outlines
// gives them).
std::optional<records::LineStatus> line_status(const records::Settings& settings,
                                               std::string_view project,
                                               const std::vector<records::Save>& saves);
// How many saves of the line wait to enter the shared version; 0 whenever that can't be judged.
std::uint64_t line_waiting(const records::Settings& settings, std::string_view project);
// The same from saves the caller loaded already (outlines suffice).
std::uint64_t line_waiting(const records::Settings& settings, std::string_view project,
                           const std::vector<records::Save>& saves);

}  // namespace dovrel::lines
