// What the project page shows about one project, and two versions compared. These are views:
// built afresh for one answer, written in the compact layout (page) or the value layout (command
// line), never stored or read back. Every key is always written, null for none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/check.h"
#include "records/journal.h"
#include "records/json_value.h"
#include "records/lines.h"
#include "records/local_changes.h"
#include "records/machine.h"
#include "records/naming.h"
#include "records/presence.h"
#include "records/record.h"
#include "records/set_summary.h"
#include "records/suggest.h"
#include "records/turn.h"
#include "records/workflow.h"

namespace dovrel::records {

// One version as the project page lists it.
struct SaveView {
  std::string id;
  std::optional<std::string> parent;
  std::string branch;
  std::string user;
  std::string machine;
  std::string time;
  std::string message;
  std::vector<std::string> changes;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  bool is_base = false;
  bool is_head = false;
  std::uint64_t waiting_files = 0;  // files whose content has not arrived yet
  bool mine = false;
  bool aside = false;
  bool safety = false;
  // Set path -> (tracks other than the main track, plug-in uses).
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> counts;
  std::uint64_t audio = 0;
  std::uint64_t open_notes = 0;
  std::optional<std::string> merged_from;

  bool operator==(const SaveView&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = SaveView;
    return record<R>(
        "SaveView", field("id", &R::id), field("parent", &R::parent), field("branch", &R::branch),
        field("user", &R::user), field("machine", &R::machine), field("time", &R::time),
        field("message", &R::message), field("changes", &R::changes), field("files", &R::files),
        field("bytes", &R::bytes), field("is_base", &R::is_base), field("is_head", &R::is_head),
        field("waiting_files", &R::waiting_files), field("mine", &R::mine),
        field("aside", &R::aside), field("safety", &R::safety), field("counts", &R::counts),
        field("audio", &R::audio), field("open_notes", &R::open_notes),
        field("merged_from", &R::merged_from));
  }
};

// One plug-in (by name and format) that the version's sets use.
struct PluginNeed {
  std::string name;
  std::string format;
  std::string vendor;
  std::vector<std::string> tracks;
  std::vector<std::string> unfrozen_tracks;
  std::vector<std::string> have;  // per entry of `machines`: "yes", "no" or the other formats

  bool operator==(const PluginNeed&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = PluginNeed;
    return record<R>("PluginNeed", field("name", &R::name), field("format", &R::format),
                     field("vendor", &R::vendor), field("tracks", &R::tracks),
                     field("unfrozen_tracks", &R::unfrozen_tracks), field("have", &R::have));
  }
};

// Whether one collaborator's computer is ready to take the project over.
struct MachineCheck {
  std::string machine;
  bool me = false;
  std::string user;
  std::string os;
  std::optional<std::string> live;         // the first Live installation listed
  std::optional<std::string> daw_version;  // the project's DAW on that computer
  std::vector<Check> checks;

  bool operator==(const MachineCheck&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = MachineCheck;
    return record<R>("MachineCheck", field("machine", &R::machine), field("me", &R::me),
                     field("user", &R::user), field("os", &R::os), field("live", &R::live),
                     field("daw_version", &R::daw_version), field("checks", &R::checks));
  }
};

// One set of two compared versions; a side that lacks the set is none.
struct SetComparison {
  std::string path;
  std::optional<SetSummary> a;
  std::optional<SetSummary> b;
  std::vector<std::string> lines;

  bool operator==(const SetComparison&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = SetComparison;
    return record<R>("SetComparison", field("path", &R::path), field("a", &R::a), field("b", &R::b),
                     field("lines", &R::lines));
  }
};

// Two versions of a project compared.
struct Comparison {
  std::string a;  // labels of the two versions
  std::string b;
  std::vector<SetComparison> sets;
  std::vector<std::string> plugins_added;
  std::vector<std::string> plugins_removed;
  std::vector<std::string> samples_added;
  std::vector<std::string> samples_removed;
  std::uint64_t bytes_added = 0;

  bool operator==(const Comparison&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Comparison;
    return record<R>(
        "Comparison", field("a", &R::a), field("b", &R::b), field("sets", &R::sets),
        field("plugins_added", &R::plugins_added), field("plugins_removed", &R::plugins_removed),
        field("samples_added", &R::samples_added), field("samples_removed", &R::samples_removed),
        field("bytes_added", &R::bytes_added));
  }
};

// Everything the project page shows about one project.
struct ProjectView {
  std::string name;
  JsonValue moved;  // the moved marker as read from the exchange place; null when none
  std::string me_install;
  std::optional<std::filesystem::path> local_path;
  std::vector<std::string> sets;
  std::string branch;
  std::vector<std::string> branches;
  std::optional<std::string> base;
  std::optional<Turn> holder;
  bool me_holding = false;
  std::optional<Turn> handed_back;
  std::optional<SaveView> behind;
  bool went_back = false;
  std::vector<SaveView> forked;
  std::optional<LocalChanges> local;
  std::vector<SaveView> timeline;  // newest first
  std::vector<Machine> machines;   // this computer first, then by user name
  std::string me;
  std::vector<PluginNeed> plugins;
  std::vector<MachineCheck> ready;  // one per entry of machines
  std::vector<Check> general;
  bool can_copy_tracks = false;
  std::string daw;
  Detail detail = Detail::Full;
  std::map<std::string, std::string> set_names;
  std::vector<Entry> journal;  // the last 30 days
  RulesView rules;
  WorkflowView workflow;
  Together together;
  std::optional<LineStatus> line;  // none when the project is on the shared version here
  View suggest;

  bool operator==(const ProjectView&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = ProjectView;
    return record<R>(
        "ProjectView", field("name", &R::name), field("moved", &R::moved),
        field("me_install", &R::me_install), field("local_path", &R::local_path),
        field("sets", &R::sets), field("branch", &R::branch), field("branches", &R::branches),
        field("base", &R::base), field("holder", &R::holder), field("me_holding", &R::me_holding),
        field("handed_back", &R::handed_back), field("behind", &R::behind),
        field("went_back", &R::went_back), field("forked", &R::forked), field("local", &R::local),
        field("timeline", &R::timeline), field("machines", &R::machines), field("me", &R::me),
        field("plugins", &R::plugins), field("ready", &R::ready), field("general", &R::general),
        field("can_copy_tracks", &R::can_copy_tracks), field("daw", &R::daw),
        field("detail", &R::detail), field("set_names", &R::set_names),
        field("journal", &R::journal), field("rules", &R::rules), field("workflow", &R::workflow),
        field("together", &R::together), field("line", &R::line), field("suggest", &R::suggest));
  }
};

// The project view for a page that keeps the last answer it had and names it: the whole view
// when that answer isn't known, else only what differs from it. The timeline, nearly all of a
// long history's view, goes row by row.
struct ProjectChanges {
  std::string tag;                   // names this answer; the page names it when it asks again
  std::optional<std::string> since;  // the answer the changes are from; none with a whole view
  bool unchanged = false;            // the view is the one of `since`
  std::optional<ProjectView> view;   // the whole view
  std::map<std::string, JsonValue> changed;  // keys of the view whose values differ, but timeline
  std::vector<SaveView> rows;                // timeline rows that are new or differ
  std::vector<std::string> gone;             // ids of timeline rows no longer there

  template <class = void>
  static constexpr auto describe() {
    using R = ProjectChanges;
    return record<R>("ProjectChanges", field("tag", &R::tag),
                     field("since", &R::since).left_out_when_empty(),
                     field("unchanged", &R::unchanged).left_out_when_empty(),
                     field("view", &R::view).left_out_when_empty(),
                     field("changed", &R::changed).left_out_when_empty(),
                     field("rows", &R::rows).left_out_when_empty(),
                     field("gone", &R::gone).left_out_when_empty());
  }
};

// Compiled once, in project_view.cpp.
DOVREL_EXTERN_WRITTEN_RECORD(Comparison);
DOVREL_EXTERN_WRITTEN_RECORD(ProjectView);
DOVREL_EXTERN_WRITTEN_RECORD(ProjectChanges);

}  // namespace dovrel::records
