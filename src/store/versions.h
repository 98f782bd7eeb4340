// The versions of a project: saving the folder as a new version, writing a version into a folder
// all or nothing, going back and forth, settling forks, creating and copying projects, comparing
// versions, moving a project to another exchange place and bringing tracks in from elsewhere.
// Every operation takes the settings from its caller and opens the project's exchange place
// itself; none keeps state between calls except the copy progress the page polls.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend.h"
#include "base/result.h"
#include "daw/daw.h"
#include "records/app_state.h"
#include "records/copy_progress.h"
#include "records/file_entry.h"
#include "records/json_value.h"
#include "records/merge_plan.h"
#include "records/project_view.h"
#include "records/record.h"
#include "records/save.h"
#include "records/settings.h"

namespace dovrel::store {

// ---- questions about loaded saves (saves as load_saves gives them, oldest first)

// The newest head of the branch; without heads its newest save that isn't a safety copy; none
// when the branch has neither. Equal ids: the later one in the list.
std::optional<records::Save> latest_on_branch(const std::vector<records::Save>& saves,
                                              std::string_view branch);
// The branch whose newest version a folder goes forward to: its own branch, but the shared
// version for an own line that has no version of its own yet, since the line starts there.
std::string branch_ahead(const std::vector<records::Save>& saves,
                         const records::LocalProject& local);
// The id and every id reached from it through parents and merged-in saves; ids without a save
// are in the answer but lead nowhere.
std::set<std::string> ancestors_of(const std::vector<records::Save>& saves, std::string_view id);

// ---- saving

// Saves the project folder as a new version on the branch given (trimmed), or on the project's
// own branch, and points the local project at it. Refuses with one sentence; the two fork
// refusals begin with "FORK: ".
Result<records::Save> save_version(records::Settings& settings, std::string_view project,
                                   std::string_view message,
                                   const std::optional<std::string>& branch, bool allow_fork);

// A new save by this computer, on top of parent: id, user, machine, install and the local time.
records::Save new_save_by(const records::Settings& settings, std::optional<std::string> parent,
                          std::string branch);
// The sentence for a save that load_saves would leave out as damaged, so that it is refused
// instead of being stored and then silently missing; none for a save that will read back.
std::optional<std::string> unstorable_save(const records::Save& save);

// Stores what is unsaved in the folder as a safety copy ("Safety copy {label}"); none when
// nothing is unsaved. The settings are not changed.
Result<std::optional<records::Save>> save_safety_copy(const records::Settings& settings,
                                                      std::string_view project,
                                                      std::string_view label);

// Makes the version the folder went back to the newest of its branch, by saving its files and
// sets again on top of the branch's latest version.
Result<records::Save> make_save_latest(records::Settings& settings, std::string_view project);

// Forgets what the line last took in from the shared version, and saves the settings.
Status clear_catch_up(records::Settings& settings, std::string_view project);

// ---- going to a version

// Writes the version into the project folder (keeping unsaved work as a safety copy first when
// discard is true, refusing otherwise) and points the local project at it.
Result<records::Save> go_to_save(records::Settings& settings, std::string_view project,
                                 std::string_view id, bool discard);

// How taking the set on an own line brings in the shared version's new work: the save it made,
// or none when it made none (a refused bring-in doesn't stop the take).
using LineBringIn = std::function<std::optional<records::Save>()>;

// Takes the set for this computer (its turn record), first bringing the folder up to date: a
// folder on the shared version, or on a branch without an own line, goes to the branch's newest
// save; on an own line whose folder lacks the shared version's newest save and has no unsaved
// changes, bring_in runs. The save gone to or brought in, if any.
Result<std::optional<records::Save>> take_set(records::Settings& settings, std::string_view project,
                                              const LineBringIn& bring_in = {});

// Continues the kept version with a new save that sets the branch's other heads aside.
Result<records::Save> resolve_fork(records::Settings& settings, std::string_view project,
                                   std::string_view keep);

// ---- how far a copy of many files has got

struct CopyCounts {
  std::uint64_t files_done = 0;
  std::uint64_t files = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes = 0;

  bool operator==(const CopyCounts&) const = default;
};

// Where a copy of many files (writing a version into a folder, moving a project) reports how
// far it has got: once with nothing done before the first file, then after each file, from one
// thread at a time. Whoever shows the progress makes the sink: the copy down the page polls,
// the move the state view shows, the command line's counter. An empty sink drops the reports.
class ProgressSink {
 public:
  ProgressSink() = default;
  ProgressSink(std::nullptr_t) {}  // NOLINT: shows nothing
  template <class F>
  requires(!std::same_as<F, ProgressSink> && std::invocable<F&, const CopyCounts&>)
      ProgressSink(F report)
      : report_(std::move(report)) {}  // NOLINT
  // A display that counts files only: it is told (files done, files in all).
  template <class F>
  requires(!std::same_as<F, ProgressSink> && std::invocable<F&, std::uint64_t, std::uint64_t>)
      ProgressSink(F files)  // NOLINT
      : report_([files = std::move(files)](const CopyCounts& counts) mutable {
          files(counts.files_done, counts.files);
        }) {}

  void operator()(const CopyCounts& counts) const {
    if (report_) report_(counts);
  }

 private:
  std::function<void(const CopyCounts&)> report_;
};

// The copy that copy_project_down is running, for the page to poll; none when none runs.
std::optional<records::CopyProgress> copy_progress();
// Called as downloaded bytes arrive; never lets bytes_done pass bytes.
void advance_copy_progress(std::uint64_t n);
// The sink that keeps copy_progress() current; it drops the reports while no copy down runs.
const ProgressSink& copy_down_progress();

// ---- writing a save into a folder

// Makes the folder hold exactly these files, all or nothing: after a failure the folder is as
// it was and no staging folder is left. Files the scan skips (hidden names, the DAW's junk) are
// never touched. The fetching of the files reports to progress.
Status materialize_save(backend::Backend& backend, const std::filesystem::path& folder,
                        const std::vector<records::FileEntry>& files,
                        const ProgressSink& progress = copy_down_progress());

// What the caller found in the folder when its work began, and that work in a few words ("the
// merge was going in").
struct FoundFiles {
  const std::vector<records::FileEntry>* was = nullptr;  // none: not known
  std::string doing = "the version was going in";
};
// The same, refusing with one sentence, before anything changes, when a file the write would
// replace or remove is no longer as `found` lists it: the DAW saved over it meanwhile.
Status materialize_save_over(backend::Backend& backend, const std::filesystem::path& folder,
                             const std::vector<records::FileEntry>& files, const FoundFiles& found);

// Completes or undoes a write of a version into the project's folder that was cut short (the
// process ended part-way), as the journal in its staging folder says: completed when the
// settings already name that version, else every file is put back where it was. The sentence
// that tells the user which, or none when there was nothing to settle; a sentence as the failure
// when it can't be settled yet.
Result<std::optional<std::string>> settle_interrupted_write(const records::Settings& settings,
                                                            std::string_view project);
// The same for commands that take the folder as it is (saving, taking the set): they also refuse
// while files that an unfinished write put aside lie in the staging folder.
Status check_folder_settled(const records::Settings& settings, std::string_view project);

// The folder joined with a stored path, refusing paths that leave the folder and folders on the
// way that are links. The last component is not examined.
Result<std::filesystem::path> check_save_path(const std::filesystem::path& folder,
                                              std::string_view stored);

// A path component Windows refuses: one of ? * < > | ", a trailing space or dot, or a device
// name (con, prn, aux, nul, com1-9, lpt1-9) before the first dot.
bool is_unusable_on_windows(std::string_view component);

// ---- creating and copying projects

// Registers a DAW project folder of this computer as a new shared project and saves "Start".
Result<records::Save> create_project(records::Settings& settings, std::string_view name,
                                     const std::filesystem::path& folder);
// The projects that could be copied down, in byte order.
std::vector<std::string> list_shared_projects(const records::Settings& settings);
// Makes a new folder under parent and writes the project's newest version into it.
Result<records::Save> copy_project_down(records::Settings& settings, std::string_view name,
                                        const std::filesystem::path& parent);

// ---- comparing versions

// One side of a comparison: "local" (the project folder now) or a save id.
struct ComparisonSide {
  std::string label;  // "your current version", or "{user}: \"{message}\""
  std::vector<records::FileEntry> files;
  daw::SetSummaries sets;
};
Result<ComparisonSide> comparison_side(const records::Settings& settings, std::string_view project,
                                       std::string_view which);
Result<records::Comparison> compare_saves(const records::Settings& settings,
                                          std::string_view project, std::string_view first,
                                          std::string_view second);

// The set summaries of one version; the page's set views show them.
struct SaveSets {
  std::string id;
  std::map<std::string, records::SetSummary> sets;

  bool operator==(const SaveSets&) const = default;

  static constexpr auto describe() {
    using R = SaveSets;
    return records::record<R>("SaveSets", records::field("id", &R::id),
                              records::field("sets", &R::sets));
  }
};
// id is a save id, or "latest" for the newest version of "main" (else of any branch).
Result<SaveSets> get_save_sets(const records::Settings& settings, std::string_view project,
                               std::string_view id);

// One row per file of a version, with its change against the version's parent and where it
// lies in the project folder; sorted by path, case-insensitively.
Result<std::vector<records::FileChange>> list_version_files(const records::Settings& settings,
                                                            std::string_view project,
                                                            std::string_view id);

// ---- moving a project between exchange places

// What a move needs of the hosted service. The hosted client supplies the real one.
class HostedService {
 public:
  virtual ~HostedService() = default;
  // Makes a hosted project of that name; its id, or a sentence. Changes no settings.
  virtual Result<std::string> create_project(const records::SyncAccount& account,
                                             std::string_view name) = 0;
  // The exchange place of a hosted project, whose record writes count as imports.
  virtual std::unique_ptr<backend::Backend> open_project(const records::SyncAccount& account,
                                                         std::string_view id,
                                                         std::string_view install) = 0;
  // Sends what the move left waiting for the project and fails, saying what still waits, unless
  // the service now holds every file and record of it.
  virtual Status finish_sending(const records::SyncAccount& account, std::string_view id,
                                std::string_view install) = 0;
};

// The record kinds that travel with a move, in the order they are copied.
const std::vector<std::string_view>& move_kinds();

// Copies the project's records and files to the other kind of exchange place, leaves a moved
// marker on both sides and switches the settings over. hosted may be null while there is no
// hosted client; a move to the service is then refused.
// Save records the old place's history leaves out as damaged, and those that give a file another
// size than its bytes have, stay behind; their names go to left_out when it is given.
Status move_to_backend(records::Settings& settings, std::string_view name, bool to_sync,
                       const ProgressSink& progress, HostedService* hosted,
                       std::vector<std::string>* left_out = nullptr);
// The same from an exchange place the caller opened.
Status move_from(records::Settings& settings, std::string_view name, backend::Backend& old_place,
                 bool to_sync, const ProgressSink& progress, HostedService* hosted,
                 std::vector<std::string>* left_out = nullptr);
// Lets this computer follow a project another one moved into the shared folder.
Status follow_moved_project(records::Settings& settings, std::string_view name);
// The same for the place the caller opened.
Status follow_from(records::Settings& settings, std::string_view name, backend::Backend& place);
// What the views say of a move of the project to Dovrel Sync that didn't finish on this
// computer (it was stopped, or its uploads wait); none when there is no such move.
std::optional<std::string> unfinished_move_notice(const records::Settings& settings,
                                                  std::string_view name);
// Every {hash, size} object anywhere inside the value: hash -> size.
void collect_file_refs(const records::JsonValue& value, std::map<std::string, std::uint64_t>& out);

// ---- bringing in tracks

// Copies tracks of a set stored in any version of any project into a set of this project's
// folder, with the sample and freeze files they use. Refused for a DAW without a track copier.
Result<records::ImportReport> bring_in_tracks(const records::Settings& settings,
                                              std::string_view name, std::string_view into_set,
                                              std::string_view from_project,
                                              std::string_view from_save, std::string_view from_set,
                                              const std::vector<std::string>& track_ids);

// bring_in_tracks with the copier given in place of the DAW's own.
Result<records::ImportReport> bring_in_tracks_with(
    const daw::TrackCopier& copier, const records::Settings& settings, std::string_view name,
    std::string_view into_set, std::string_view from_project, std::string_view from_save,
    std::string_view from_set, const std::vector<std::string>& track_ids);

// ---- project bindings

// The project's hosted id, or none when it lives in the shared folder.
std::optional<std::string> hosted_project_id(const records::Settings& settings,
                                             std::string_view name);
// Points the project at another folder of this computer that holds its DAW project.
Status relink_project(records::Settings& settings, std::string_view name,
                      const std::filesystem::path& folder);
// Writes this computer's turn saying it no longer holds the set.
Status hand_back_set(const records::Settings& settings, std::string_view name);

}  // namespace dovrel::store
