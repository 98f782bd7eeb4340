// The bodies of the command table's rows, grouped by file. Each takes the leading parameters of
// its row's lock pattern (see commands.h), then its arguments in the order of the row's keys.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "base/result.h"
#include "commands/commands.h"
#include "records/app_state.h"
#include "records/arguments.h"
#include "records/copy_progress.h"
#include "records/merge_plan.h"
#include "records/naming.h"
#include "records/notes.h"
#include "records/presence.h"
#include "records/project_view.h"
#include "records/settings.h"
#include "records/stems_view.h"
#include "records/workflow.h"
#include "store/store.h"

namespace dovrel::commands {

// folders.cpp: pickers and showing things of this computer's disk
Result<std::optional<std::filesystem::path>> pick_folder(Frame& frame,
                                                         std::optional<std::string> near);
Status reveal(Frame& frame, records::Settings& settings, std::string name);
Status reveal_store(Frame& frame, records::Settings& settings);
Status open_set(Frame& frame, records::Settings& settings, std::string name, std::string set);
Status reveal_file(Frame& frame, records::Settings& settings, std::filesystem::path path);
// Scans the plug-in folders again, without App; answers how many plug-ins it found.
Result<std::uint64_t> rescan_plugins(Frame& frame);

// projects.cpp: the application's state, this computer's identity, registering projects and
// the view and saves of one
Result<records::AppState> state(Frame& frame, const records::Settings& copy);
Result<records::AppState> set_identity(Frame& frame, records::Settings& live, std::string user,
                                       std::string store_root);
Status add_project(Frame& frame, records::Settings& live, std::string name, std::string path,
                   bool on_sync);
Status import_project(Frame& frame, records::Settings& copy, app::App& app, std::string name,
                      std::string parent);
// The view of the project; with `have` (the tag of the answer the page holds, empty for none),
// only what changed since that answer, as records::ProjectChanges.
Result<JsonText> project(Frame& frame, records::Settings& copy, std::string name,
                         std::optional<std::string> have);
Status save(Frame& frame, records::Settings& live, std::string name, std::string message,
            std::optional<std::string> branch, bool allow_fork);

// versions.cpp: the store's versions and turns
Result<std::optional<records::CopyProgress>> copy_progress();  // answered at once
Status restore(Frame& frame, records::Settings& live, std::string name, std::string id,
               bool discard);
Status resolve(Frame& frame, records::Settings& live, std::string name, std::string keep);
Status keep_removal(Frame& frame, records::Settings& live, std::string name);
Status relink(Frame& frame, records::Settings& live, std::string name, std::string path);
Result<records::Comparison> compare(Frame& frame, records::Settings& settings, std::string name,
                                    std::string a, std::string b);
Result<store::SaveSets> save_sets(Frame& frame, records::Settings& settings, std::string project,
                                  std::string id);
Status hand_back(Frame& frame, records::Settings& settings, std::string name);
Status make_latest(Frame& frame, records::Settings& live, std::string name);
Status take(Frame& frame, records::Settings& live, std::string name);
Result<records::ImportReport> import_tracks(Frame& frame, records::Settings& settings,
                                            std::string name, std::string into_set,
                                            std::string from_project, std::string from_save,
                                            std::string from_set,
                                            std::vector<std::string> track_ids);
Result<std::vector<records::FileChange>> version_files(Frame& frame,
                                                       const records::Settings& settings,
                                                       std::string name, std::string id);
Status follow_move(Frame& frame, records::Settings& live, std::string name);
// Moves the project on the copy, showing its progress; then only the hosted account's changes
// travel into the live settings.
Status move_project(Frame& frame, records::Settings& copy, app::App& app, std::string name,
                    bool to_sync);

// lines.cpp: the project's own line
Result<std::string> start_line(Frame& frame, records::Settings& live, std::string name);
Status share_line(Frame& frame, records::Settings& live, std::string name, records::Picks answers);
Status bring_in(Frame& frame, records::Settings& live, std::string name);

// suggestions.cpp: saving, declining and taking in suggestions, and who suggests
Status save_suggestion(Frame& frame, records::Settings& live, std::string name,
                       std::string message);
Status take_in(Frame& frame, records::Settings& live, std::string name, std::string head,
               records::Picks picks);
Status not_this_time(Frame& frame, records::Settings& copy, std::string name, std::string head,
                     std::string note);
Status set_roles(Frame& frame, records::Settings& copy, std::string name, bool everyone,
                 std::vector<std::string> suggest, std::uint32_t wait_days);

// hosted.cpp: projects on Dovrel Sync
Result<std::string> sync_invite(Frame& frame, const records::Settings& copy, std::string name);
Status sync_billing(Frame& frame, records::Settings& copy);
Result<records::JsonValue> sync_read_invite(Frame& frame, const records::Settings& copy,
                                            std::string link);
Result<std::string> sync_join(Frame& frame, records::Settings& live, std::string link,
                              std::string parent);
Result<records::JsonValue> sync_delete(Frame& frame, records::Settings& copy, std::string name,
                                       std::string confirm, bool now);
Status sync_restore(Frame& frame, records::Settings& copy, std::string name);
Status sync_leave(Frame& frame, records::Settings& copy, app::App& app, std::string name);
Status sync_forget(Frame& frame, records::Settings& live, std::string name);

// links.cpp: the join link the program was opened with
Result<std::optional<std::string>> take_join_link(Frame& frame);

// sign_in.cpp: signing in to Dovrel Sync and out again
Status send_code(Frame& frame, std::string email);
// Checks the code without App, then points the live settings' account at the service.
Result<records::AppState> check_code(Frame& frame, records::Settings& copy, app::App& app,
                                     std::string email, std::string code);
Status sign_in_with(Frame& frame, std::string provider);
Result<records::AppState> sign_out(Frame& frame, records::Settings& copy, app::App& app);

// report.cpp: problem reports to the maker's hub
Status report_problem(Frame& frame, records::Settings& live, records::Input input);

// together.cpp: the story of a project, its workflow and the parts people claim
Result<records::StoryView> story(Frame& frame, records::Settings& settings, std::string name);
Result<records::Doc> workflow_template(Frame& frame, records::Settings& settings, std::string name,
                                       std::string template_name);
Status agree_workflow(Frame& frame, records::Settings& settings, std::string name,
                      records::Doc doc);
Status claim_parts(Frame& frame, records::Settings& settings, std::string name,
                   std::vector<std::string> tracks);
// naming.cpp: a project's naming rules
Result<records::Rules> set_rules(Frame& frame, records::Settings& settings, std::string name,
                                 std::vector<std::string> prefixes);

// listening.cpp: attached audio, the listen view, timed notes, playback and waveforms
Result<records::ListenView> listen(Frame& frame, records::Settings& settings, std::string name,
                                   std::string save);
Result<std::vector<records::ProjectNotes>> all_notes(Frame& frame, records::Settings& settings);
// Opens the file picker first; none when it was cancelled, else the files newly attached and
// the names of those attached already.
Result<std::optional<records::Attached>> attach_audio(Frame& frame, records::Settings& settings,
                                                      std::string name, std::string save,
                                                      std::string kind);
Status detach_audio(Frame& frame, records::Settings& settings, std::string name, std::string save,
                    std::string hash);
Result<records::Note> add_note(Frame& frame, records::Settings& settings, std::string name,
                               std::string save, double at, std::optional<std::string> stem,
                               std::optional<std::string> reply_to, std::string text);
Status set_note_done(Frame& frame, records::Settings& settings, std::string name, std::string note,
                     bool done, std::optional<std::string> save);
Result<records::Peaks> audio_peaks(Frame& frame, records::Settings& settings, std::string name,
                                   std::string hash);
Result<RawBytes> audio_bytes(Frame& frame, records::Settings& settings, std::string name,
                             std::string hash);

// stems.cpp: the stems view, the contract, bouncing, touched parts and receiving
Result<records::StemsView> stems(Frame& frame, records::Settings& settings, std::string name);
Result<records::ContractVersion> stems_set_contract(Frame& frame, records::Settings& settings,
                                                    std::string name, records::Contract contract);
// Opens the file picker first; none when it was cancelled.
Result<std::optional<std::vector<records::BounceCheck>>> stems_bounce(
    Frame& frame, records::Settings& settings, std::string name, std::optional<std::string> part);
Status stems_touch(Frame& frame, records::Settings& settings, std::string name,
                   std::vector<std::string> parts);
// With pick, the folder picker first; none when it was cancelled.
Result<std::optional<records::ReceiveReport>> stems_receive(Frame& frame,
                                                            records::Settings& settings,
                                                            std::string name, bool pick);
Status stems_open(Frame& frame, records::Settings& settings, std::string name, std::string what);

// paths.cpp: the page's paths are outside input
// folder/rel when rel is a safe relative path and no part of it on disk is a link; the failure
// is `refusal`.
Result<std::filesystem::path> path_in_folder(const std::filesystem::path& folder,
                                             std::string_view rel, std::string_view refusal);
// The start folder of a picker asked to open near `near`: near itself, else its nearest
// ancestor that exists as a folder (a link to a folder counts); none when there is none.
std::optional<std::filesystem::path> nearest_folder(const std::filesystem::path& near);

}  // namespace dovrel::commands
