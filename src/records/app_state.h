// The application as the home screen shows it, asked for every few seconds, and the files of one
// version. Views: written only, every key always present (null for none).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/record.h"
#include "records/sync.h"

namespace dovrel::records {

enum class ActivityKind {
  Save,
  Taken,  // a save that took in a suggestion
  Note,   // a note or a reply
  Take,   // the current holder took the set
  Handback,
  Declined,  // "not this time" to a suggestion someone else took in at the same time
};
constexpr std::array<std::string_view, 6> enum_names(ActivityKind) {
  return {"save", "taken", "note", "take", "handback", "declined"};
}

// One line of a project's recent activity.
struct ActivityMessage {
  ActivityKind kind = ActivityKind::Save;
  std::string user;
  bool mine = false;  // done by this installation
  std::string text;   // empty for take and hand-back
  std::string time;   // as stored in the save, note or turn

  bool operator==(const ActivityMessage&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = ActivityMessage;
    return record<R>("ActivityMessage", field("kind", &R::kind), field("user", &R::user),
                     field("mine", &R::mine), field("text", &R::text), field("time", &R::time));
  }
};

// One project on the home screen.
struct ProjectSummary {
  std::string name;
  std::string daw;
  bool on_this_computer = false;
  std::optional<std::filesystem::path> path;
  std::optional<std::string> holder;
  bool own_line = false;
  std::uint64_t line_waiting = 0;
  bool turns = false;
  std::vector<std::string> suggestions;  // one user name per waiting suggestion; may repeat
  std::optional<std::string> holder_since;
  std::optional<std::string> handed_back;
  std::optional<std::string> handed_back_at;
  std::optional<std::string> last_save;  // "user · time"
  std::uint64_t open_notes = 0;
  std::optional<std::uint32_t> turn_days;
  std::vector<ActivityMessage> recent;  // newest first, at most eight
  bool on_sync = false;
  std::optional<UploadStatus> upload;
  std::optional<std::string> moved_to;  // "sync" or "folder"
  std::optional<Gone> gone;
  std::optional<std::string> sync_role;  // "owner" or "member"
  std::uint64_t size = 0;
  std::uint64_t versions = 0;
  std::vector<std::string> people;

  bool operator==(const ProjectSummary&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = ProjectSummary;
    return record<R>(
        "ProjectSummary", field("name", &R::name), field("daw", &R::daw),
        field("on_this_computer", &R::on_this_computer), field("path", &R::path),
        field("holder", &R::holder), field("own_line", &R::own_line),
        field("line_waiting", &R::line_waiting), field("turns", &R::turns),
        field("suggestions", &R::suggestions), field("holder_since", &R::holder_since),
        field("handed_back", &R::handed_back), field("handed_back_at", &R::handed_back_at),
        field("last_save", &R::last_save), field("open_notes", &R::open_notes),
        field("turn_days", &R::turn_days), field("recent", &R::recent),
        field("on_sync", &R::on_sync), field("upload", &R::upload), field("moved_to", &R::moved_to),
        field("gone", &R::gone), field("sync_role", &R::sync_role), field("size", &R::size),
        field("versions", &R::versions), field("people", &R::people));
  }
};

// A move of a project between exchange places, under way.
struct MoveProgress {
  std::string name;
  bool to_sync = false;  // false: to the shared folder
  std::uint64_t done = 0;
  std::uint64_t total = 0;

  bool operator==(const MoveProgress&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = MoveProgress;
    return record<R>("MoveProgress", field("name", &R::name), field("to_sync", &R::to_sync),
                     field("done", &R::done), field("total", &R::total));
  }
};

struct AppState {
  std::string user;
  std::string machine;
  std::string install;
  std::vector<std::string> live;  // Live installations found here
  std::vector<std::string> daws;  // installed DAWs, in byte order
  std::filesystem::path store_root;
  bool store_ok = false;  // the folder holding store_root exists
  std::uint64_t plugin_count = 0;
  std::vector<ProjectSummary> projects;
  bool can_report = false;
  bool has_tester_code = false;  // whether one is stored; the code itself never leaves settings
  bool sync_ready = false;
  bool sync_offline = false;
  // Projects here are on Dovrel Sync, but nobody is signed in (or the service turns the sign-in
  // away), so their versions wait on this computer.
  bool sync_signed_out = false;
  std::optional<std::string> account;  // e-mail of the signed-in user
  Methods sign_in;
  std::optional<MoveProgress> moving;
  std::optional<std::filesystem::path> projects_dir;

  bool operator==(const AppState&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = AppState;
    return record<R>("AppState", field("user", &R::user), field("machine", &R::machine),
                     field("install", &R::install), field("live", &R::live),
                     field("daws", &R::daws), field("store_root", &R::store_root),
                     field("store_ok", &R::store_ok), field("plugin_count", &R::plugin_count),
                     field("projects", &R::projects), field("can_report", &R::can_report),
                     field("has_tester_code", &R::has_tester_code),
                     field("sync_ready", &R::sync_ready), field("sync_offline", &R::sync_offline),
                     field("sync_signed_out", &R::sync_signed_out), field("account", &R::account),
                     field("sign_in", &R::sign_in), field("moving", &R::moving),
                     field("projects_dir", &R::projects_dir));
  }
};

// A file's change against the save's parent; Same also for every file of a first save.
enum class FileChangeKind { Same, New, Changed };
constexpr std::array<std::string_view, 3> enum_names(FileChangeKind) {
  return {"", "new", "changed"};
}

// One file of a saved version.
struct FileChange {
  std::string path;
  std::uint64_t size = 0;
  FileChangeKind change = FileChangeKind::Same;
  std::optional<std::filesystem::path> here;  // the file in the project folder, when there

  bool operator==(const FileChange&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = FileChange;
    return record<R>("FileChange", field("path", &R::path), field("size", &R::size),
                     field("change", &R::change), field("here", &R::here));
  }
};

// Compiled once, in app_state.cpp.
DOVREL_EXTERN_WRITTEN_RECORD(AppState);
DOVREL_EXTERN_RECORD(std::vector<FileChange>);

}  // namespace dovrel::records
