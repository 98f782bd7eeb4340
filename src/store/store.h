// The project store as the rest of the program uses it: this computer's settings and
// configuration folder, the scan of a project folder by content hash, turns, machine records, the
// save history, the change lines between two states of a project, and the small rules the
// project view and lines decide by. Every operation takes the settings (or a backend opened from
// them) from its caller; the store keeps no state of its own between calls. The versions of a
// project (store/versions.h) and the local journal (store/journal.h) belong to this interface:
// other modules include this header only.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/backend.h"
#include "base/result.h"
#include "daw/daw.h"
#include "platform/platform.h"
#include "records/file_entry.h"
#include "records/local_changes.h"
#include "records/machine.h"
#include "records/project_view.h"
#include "records/save.h"
#include "records/save_outline.h"
#include "records/set_summary.h"
#include "records/settings.h"
#include "records/turn.h"
#include "store/journal.h"
#include "store/versions.h"

namespace dovrel::store {

// ---- configuration folder and settings

// DOVREL_CONFIG_DIR when set, else the per-user configuration folder joined with "Dovrel". The
// folder need not exist.
std::filesystem::path config_dir();

// settings.json with the environment's overrides (DOVREL_MACHINE, DOVREL_STORE), or the defaults
// when there is none or it can't be read; a file that can't be read is first renamed aside as
// settings.unreadable-<UTC time>.json so nothing in it is lost, and whatever of it still reads
// (project entries, the install id, ...) is taken over. The install id is also kept in the file
// "install-id", which brings it back when settings.json is lost. Settings without an install id
// get one and are saved at once. Never fails.
records::Settings load_settings();

// For settings kept from one command to the next (the window's): `held` brought up to what
// settings.json holds now, as another process may have left it, keeping what changed in memory
// since they were last loaded or saved (nothing, after a save that succeeded) and the hosted
// account's token, which the file never holds. Settings that didn't come from the file, and a
// file that is missing or doesn't read, leave `held` as it is: the next save writes it back.
void reread_settings(records::Settings& held);

// Writes the settings to settings.json (creating the configuration folder when needed). Settings
// that came from load_settings write back only what changed in them since they were loaded or
// last saved, onto the file as another command may have left it meanwhile; settings made in
// other ways replace the file whole.
Status save_settings(const records::Settings& settings);

// Waits for the lock that read-change-write cycles of files in the configuration folder hold,
// creating the folder when needed. Nothing that takes it may be called while it is held.
Result<platform::FolderLock> lock_config_dir();

// Waits until no other command of this computer is changing the project (its folder or its
// entry in the settings); held for a whole command, before the settings are read.
Result<platform::FolderLock> lock_project(std::string_view project);

// "'{}' isn't set up on this computer yet" when the project has no entry (exact name).
Result<records::LocalProject> local_project(const records::Settings& settings,
                                            std::string_view project);

// ---- this installation

// The name of the records each installation keeps one of per project (turns, machines, ...):
// the install id, or the file-safe machine name when there is none.
std::string installation_record_name(const records::Settings& settings);

// A record (turn, machine, presence) is this installation's when both install ids are non-empty
// and equal, or, when either is empty, when its machine name equals the settings' machine.
bool is_this_installation(std::string_view install, std::string_view machine,
                          const records::Settings& settings);

// ---- times, as RFC 3339 text: offset always written as a sign, hours and minutes (never Z),
// seconds with no, 3, 6 or 9 fraction digits (the fewest that show the time exactly)

std::string time_text(std::chrono::system_clock::time_point at, int offset_seconds);
std::string utc_time_text(std::chrono::system_clock::time_point at);
std::string local_time_text(std::chrono::system_clock::time_point at);
std::string utc_now_text();
std::string local_now_text();
// "2024-01-31T15:45:02.5+01:00" (or with "Z", a lower-case "t" or "z", or a space between date
// and time) as a moment, so that times written with different offsets compare as moments; none
// for anything else, an impossible date included. Fraction digits past nanoseconds are dropped.
std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text);

// ---- content hashes and the project scan

// Whether a path of a project folder (relative, "/"-separated) stays out of saves: hidden names,
// the DAW's junk, the "Received stems" folder, Thumbs.db, desktop.ini and temporary files.
bool is_skipped_path(std::string_view rel, const daw::Daw& daw);

struct FolderScan {
  std::vector<records::FileEntry> files;  // sorted by path in byte order
  // Files that stay out of saves for their names, by path: the path (invalid UTF-8
  // replaced) and why, as words that follow it ("a \":\" in its name").
  std::vector<std::pair<std::string, std::string>> left_out;
};

// The project folder's files, and those left out because their names can't be stored (a ":" or
// "\\", control characters, invalid UTF-8). Links are neither listed nor followed. Files whose
// size and modification time match the hash cache are not read again; the others are hashed on
// several threads.
// How a save reads the files the hash cache doesn't know: those is_new picks are put into the
// place while they are hashed, so each is read once. The place must take files on several
// threads at once.
struct PutWhileHashing {
  backend::Backend* place = nullptr;
  std::function<bool(const records::FileEntry& listed)> is_new;
  // Asked once the folder is listed, before any file is read or put: a refusal ends the scan.
  std::function<std::optional<std::string>(const std::vector<records::FileEntry>& listed)> refuse;
};
// `listed`, when given, is asked once the folder is listed, before any file is read or the hash
// cache written: its failure ends the scan, ahead of any failure of the listing.
Result<FolderScan> scan_folder(const std::filesystem::path& folder, const PutWhileHashing& put = {},
                               const std::function<Status()>& listed = {});
// The files of scan_folder alone.
Result<std::vector<records::FileEntry>> scan_project(const std::filesystem::path& folder);

// The sentence that names files left out for their names (the first few and how many) and says
// why; none when there are none.
std::optional<std::string> describe_left_out(
    const std::vector<std::pair<std::string, std::string>>& left_out);
// The refusal of a save holding files whose names Windows can't use, naming them; none when
// every name can be used everywhere.
std::optional<std::string> windows_name_refusal(const std::vector<records::FileEntry>& files);

// The entries (in their order) whose content the exchange place lacks.
std::vector<records::FileEntry> find_missing_entries(backend::Backend& backend,
                                                     const std::vector<records::FileEntry>& files);

// Puts each missing content once; the first failure ends the upload and is returned.
Status upload_files(backend::Backend& backend, const std::filesystem::path& folder,
                    const std::vector<records::FileEntry>& files);

// Records in the hash cache the files of a version just written into the folder whose content
// copy_verified checked on the way, so that the next scan need not read them again. A file
// changed since it was written is left for the scan to read.
void remember_written_hashes(const std::filesystem::path& folder,
                             const std::vector<records::FileEntry>& files);

// Copies a stored file to target, hashing it on the way; a file whose hash differs is removed
// again and refused with "{} arrived damaged; wait for it to finish syncing".
Status copy_verified(backend::ByteReader& reader, const std::filesystem::path& target,
                     std::string_view expected_hash);

// ---- turns

// Who holds the set: the newest holding turn, old-style records superseded by the same machine's
// newer record with an install id left out. None when nobody does.
std::optional<records::Turn> current_holder(backend::Backend& backend);
// The newest hand-back while nobody holds the set.
std::optional<records::Turn> last_hand_back(backend::Backend& backend);
// Both of the above from one reading of the turn records, for the views.
struct SetTurn {
  std::optional<records::Turn> holder;
  std::optional<records::Turn> handed_back;
  // This installation's take, when another installation took the set at the same moment and
  // that take counts.
  std::optional<records::Turn> passed_over;
  // Files of turn records a sync client copied, whose computer's own record isn't there.
  std::vector<std::string> strays;
};
SetTurn read_set_turn(backend::Backend& backend, const records::Settings& settings);
// Refuses while another installation holds the set, and while a hand-back names a save that
// hasn't arrived yet ("Waiting for {}'s last save to sync. Try again in a bit.").
Status check_holder(const records::Settings& settings, backend::Backend& backend);
// Takes the set (holding) or hands it back, as this installation's turn record.
Status write_turn(const records::Settings& settings, backend::Backend& backend, bool holding);
// Hands the set back, naming the newest save this installation made on the shared version while
// it held the set. Refused with one sentence when this installation doesn't hold it; a take that
// another take made at the same moment outranks is withdrawn on the way.
Status hand_back(const records::Settings& settings, backend::Backend& backend);
// Takes the set for this installation: refuses while another installation holds it, writes the
// holding turn and reads the turns back. When another installation took the set at the same
// moment, this take hands its turn back again and answers "{} took the set at the same moment,
// ...", unless it wins by the turn rules and the rival hands its turn back within a moment (a rival
// that read the turns before this take was written believes it has the set).
Status claim_turn(const records::Settings& settings, backend::Backend& backend);
// A holding turn that isn't the current holder's own, so isn't worth copying when a project moves.
bool is_stale_holding_turn(const std::optional<records::Turn>& holder, const records::Turn& turn);

// ---- machine records

records::Machine build_machine_record(const records::Settings& settings,
                                      const std::vector<std::string>& plugin_files,
                                      const std::vector<std::string>& live);
// Publishes the record unless the stored one already says the same in the keys that matter.
Status put_machine(backend::Backend& backend, const records::Machine& machine);
// The readable records, old ones without an install id hidden behind their machine's new one.
std::vector<records::Machine> load_machines(backend::Backend& backend);

// ---- records on their way

// How long a sync client may take to bring a whole record: a stored record that doesn't read and
// hasn't changed for longer (its size, its time and the system's change time) is damaged rather
// than still arriving.
inline constexpr std::chrono::minutes kSyncTime{10};
// Whether something last changed at that moment may still be on its way: less than kSyncTime
// before platform::now(), or later.
bool within_sync_time(std::chrono::system_clock::time_point changed);
// The same for a file of this computer, by the system's change time.
bool may_still_be_arriving(const platform::FileStamp& stamp);

// ---- save history

// The stored records a reading of the history left out, sorted by whether they may still be on
// their way.
struct UnreadRecords {
  // Records that may still be arriving: changed within kSyncTime, or in a place that can't tell.
  std::size_t arriving = 0;
  std::vector<std::string> damaged;  // the names of the others, damaged for good, by name
  bool unlisted = false;  // the records' folder is there but can't be listed: nothing is known
  // Whether the history may lack versions still to come, so nothing should be decided by it
  // that a newer version would change.
  bool incomplete() const { return arriving > 0 || unlisted; }
};

struct SaveHistory {
  std::vector<records::Save> saves;  // by id, ascending; equal ids in the backend's order
  std::size_t damaged = 0;           // stored records that didn't read or weren't valid
  // Files of records under names that aren't their ids (a sync client's copies), other than
  // copies of a save that is there: none of them is a version, and none counts as damaged.
  std::vector<std::string> strays;
  UnreadRecords on_the_way;  // those records, sorted
};

// Larger records, or ones listing more files, count as damaged: they come from other computers.
inline constexpr std::uint64_t kMaxSaveRecordBytes = std::uint64_t(64) << 20;
inline constexpr std::size_t kMaxSaveEntries = 1'000'000;

// Every record of kind "saves" read and checked; a record counts as damaged when it doesn't read
// as a save, when it is too large, or when is_valid_save refuses it. One under a name that isn't
// its id is a stray (see SaveHistory).
SaveHistory load_saves(backend::Backend& backend);
// The save of that id read whole and checked as load_saves checks it; none when it isn't there
// or doesn't pass (any more).
std::optional<records::Save> load_whole_save(backend::Backend& backend, std::string_view id);
// The same, or the sentence find_save gives for a version that hasn't arrived: for commands that
// use one save of a history and nothing else of it.
Result<records::Save> load_one_save(backend::Backend& backend, std::string_view id);
// The bytes of the files of the save of that id, each content once however many paths hold it
// (the size its last entry gives); none when load_whole_save would give no save.
std::optional<std::uint64_t> load_distinct_bytes(backend::Backend& backend, std::string_view id);
// The same for several ids, each read once: the saves that load, in the order of their ids.
std::vector<records::Save> load_whole_saves(backend::Backend& backend,
                                            const std::vector<std::string>& ids);

// What the views and saving read of every save: its outline (the save with its files and set
// summaries left empty) and what the version rows show of those.
struct OutlineFacts {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::uint64_t waiting = 0;  // files the place lacks, when they were counted
  records::SetCounts counts;
  records::SetTracks tracks;  // when they were kept
  // load_distinct_bytes of this save, when it was asked for and this is the save of the newest
  // record.
  std::optional<std::uint64_t> distinct_bytes;
  std::string daw;  // the name of the DAW its files point to (Live when none does)
};
struct SaveOutlines {
  std::vector<records::Save> saves;  // as load_saves gives them, files and sets left empty
  std::vector<OutlineFacts> facts;   // one per save, in the same order
  std::size_t damaged = 0;
  std::vector<std::string> strays;  // as SaveHistory's
  UnreadRecords on_the_way;
  std::vector<std::string> damaged_names;  // the names of those records, in name order
  // Why the place couldn't say which records it holds: the saves are then only what this
  // computer knew, and no history is to be taken for empty.
  std::optional<std::string> unread;
};
// Every record read and checked exactly as load_saves does, without keeping any file list or
// set summary; with count_waiting, each save's files that the place lacks are counted, with
// keep_tracks the tracks of its sets are kept, and with newest_bytes the distinct bytes of the
// save of the newest record (the last in id order) are counted while its record is at hand.
SaveOutlines load_save_outlines(backend::Backend& backend, bool count_waiting,
                                bool keep_tracks = false, bool newest_bytes = false);

bool is_valid_save_id(std::string_view id);
// The id and links are ids, the branch has a name, and every file has a safe path the scan would
// list, a content hash and no case twin.
bool is_valid_save(const records::Save& save);
// Saves that are not safety copies and that no save of the same branch continues.
std::vector<const records::Save*> history_tips(const std::vector<records::Save>& saves);
// The tips of a branch that no save sets aside, in list order; more than one is a fork.
std::vector<const records::Save*> branch_heads(const std::vector<records::Save>& saves,
                                               std::string_view branch);
// The newest save this installation made on the branch on top of the version the settings name,
// since this computer last brought the folder to a version: a save cut short after its record
// went out and before the settings named it, which the folder is on whatever it holds now. None
// when there is none.
const records::Save* cut_short_save(const records::Settings& settings, std::string_view project,
                                    const records::LocalProject& local, std::string_view branch,
                                    const std::vector<records::Save>& history);
// Notes that this computer has just brought the project's folder to a version (went to one,
// back to one, or took the set), so that no save of its own from before counts as the folder's.
Status note_went_to_version(const records::Settings& settings, std::string_view project);
// Makes that save the version the folder is on, as the save would have.
Status take_cut_short_save(records::Settings& settings, std::string_view project,
                           const records::Save& save);
// The first save with that id, or the sentence for a version that hasn't arrived.
Result<const records::Save*> find_save(const std::vector<records::Save>& saves,
                                       std::string_view id);
Status put_save(backend::Backend& backend, std::string_view id, const records::Save& save);
// "Dovrel can't read one saved version in the shared folder yet, so it {didn't}: it may still be
// syncing, ..." for a history that may lack versions still to come; none for one that can't.
// `didnt` says what waits ("didn't take the set").
std::optional<std::string> unread_history_sentence(backend::Backend& backend,
                                                   const UnreadRecords& unread,
                                                   std::string_view didnt);

// ---- project folder state and change lines

// Refuses a project folder inside the store root, or one that holds it.
Status check_not_in_store(const std::filesystem::path& store_root,
                          const std::filesystem::path& folder);

struct SetReadings {
  daw::SetSummaries sets;
  std::vector<std::pair<std::string, std::string>> failures;  // (set path, error), in file order
  // How many sets were read from their files, rather than known from an earlier reading of the
  // same file unchanged since.
  std::size_t read_anew = 0;
};
SetReadings read_set_summaries(const std::filesystem::path& folder,
                               const std::vector<records::FileEntry>& files);
// The summaries, or the sentence for the first set that can't be read.
Result<daw::SetSummaries> require_readable_sets(const std::filesystem::path& folder,
                                                const std::vector<records::FileEntry>& files);

std::vector<std::string> list_set_changes(const daw::SetSummaries& before,
                                          const daw::SetSummaries& after);
// "3 new file(s), 1 file(s) removed" over the paths that are not sets; none when there are none.
std::optional<std::string> describe_file_changes(const records::LocalChanges& changes);
std::vector<std::string> describe_changes(const records::Save& previous, const records::Save& save);
// added / modified / removed between two file lists, each in byte order of the paths.
records::LocalChanges diff_files(const std::vector<records::FileEntry>& earlier,
                                 const std::vector<records::FileEntry>& later);
// What changed in the project folder since its base save.
Result<records::LocalChanges> local_changes(const records::Settings& settings,
                                            std::string_view project);
// The same against the save of this folder that was cut short before the settings named it, when
// there is one (see cut_short_save), without writing the settings.
Result<records::LocalChanges> local_changes_since_own_save(const records::Settings& settings,
                                                           std::string_view project);
// The same with the project's saves already loaded (as load_saves gives them), for callers that
// read the history once for several steps.
Result<records::LocalChanges> local_changes(const records::Settings& settings,
                                            std::string_view project,
                                            const std::vector<records::Save>& saves);
// The same with the folder already scanned in this command, so that it is listed only once.
Result<records::LocalChanges> local_changes(const records::Settings& settings,
                                            std::string_view project,
                                            const std::vector<records::Save>& saves,
                                            const FolderScan& scan);

// ---- store rules

// Two tracks are the same when their JSON values are equal.
bool is_same_track(const records::Track& a, const records::Track& b);
// Whether a track that came in when the line caught up (id, name) counts as overwritten by what
// the folder holds now.
bool is_track_overwritten(std::string_view set_path,
                          const std::pair<std::string, std::string>& track,
                          const daw::SetSummaries& current, const std::vector<records::Save>& saves,
                          const records::CatchUp& catch_up);
// The names of the caught-up tracks when every one of them counts as overwritten; else empty.
std::vector<std::string> find_overwritten_tracks(const records::CatchUp& catch_up,
                                                 const daw::SetSummaries& current,
                                                 const std::vector<records::Save>& saves);
// The least detail among the sets of the reference version (the base save, else the newest
// save that isn't a safety copy); the adapter's own detail when there are no such sets.
records::Detail representative_detail(const std::vector<records::Save>& saves,
                                      const std::optional<std::string>& base, const daw::Daw& daw);
// How ready one collaborator's computer (machine) is to take the project, seen from this one.
records::MachineCheck machine_check(const daw::Daw& daw, const records::Machine& machine,
                                    const records::Machine& this_machine,
                                    const daw::SetSummaries& base_sets);

}  // namespace dovrel::store
