// What each operation does to the project it names, in one table that the window's commands and
// the command line's words both read: whether it waits for its turn on the project, when it tells
// the project about this computer, and whether the project must exist already. A front end names
// its operation with `operation("save")`, which is checked while compiling.
#pragma once

#include <string_view>

namespace dovrel::operations {

// Whether the operation changes the project (its folder or its settings entry), and so waits
// until no other command of this computer is changing it.
enum class Turn { Free, OnProject };

// When this computer's machine record is published into the project the operation names.
enum class Publish {
  Never,
  // Before the operation reads the project. The window has published into every project at
  // launch, so only the command line, which starts afresh for every word, publishes these.
  Before,
  // Once the operation succeeded: it made the project here or changed what this computer has of
  // it. Both front ends publish these.
  After,
};

// What the operation needs of the project it names.
enum class Project {
  None,  // it names no project, or only local things whose own checks tell what is missing
  // Both front ends refuse it with "There's no shared project called '{}'." unless it is shared
  // or here.
  Existing,
  New,  // it makes the project
};

struct Operation {
  // The window's command; a word only the command line has is written the same way.
  std::string_view name;
  Turn turn = Turn::Free;
  Publish publish = Publish::Never;
  Project project = Project::None;
};

namespace detail {

constexpr Turn T = Turn::OnProject;
constexpr Turn F = Turn::Free;
constexpr Publish Never = Publish::Never;
constexpr Publish Before = Publish::Before;
constexpr Publish After = Publish::After;
constexpr Project None = Project::None;
constexpr Project Existing = Project::Existing;

inline constexpr Operation kOperations[] = {
    // Projects and versions.
    {"state", F, Before, None},
    {"set_identity", F, Never, None},
    {"add_project", T, After, Project::New},
    {"import_project", T, After, Existing},
    {"project", F, Before, Existing},
    {"local_changes", F, Before, Existing},
    {"save", T, After, Existing},
    {"make_latest", T, After, Existing},
    {"take", T, After, Existing},
    {"hand_back", T, Before, Existing},
    {"import_tracks", T, Before, Existing},
    {"version_files", F, Before, Existing},
    {"save_sets", F, Before, Existing},
    {"compare", F, Before, Existing},
    {"follow_move", T, After, Existing},
    {"move_project", T, After, Existing},
    {"restore", T, Before, Existing},
    {"resolve", T, Before, Existing},
    {"keep_removal", T, Never, Existing},
    {"relink", T, Never, Existing},
    // Lines and suggestions.
    {"start_line", T, Before, Existing},
    {"line_status", F, Before, Existing},
    {"share_line", T, Before, Existing},
    {"merge_into", T, Before, Existing},
    {"bring_in", T, Before, Existing},
    {"save_suggestion", T, After, Existing},
    {"suggest_view", F, Before, Existing},
    {"take_in", T, Before, Existing},
    {"not_this_time", T, Before, Existing},
    {"set_roles", F, Before, Existing},
    // Folders and files of this computer.
    {"copy_progress", F, Never, None},
    {"pick_folder", F, Never, None},
    {"reveal", F, Never, None},
    {"reveal_store", F, Never, None},
    {"open_set", F, Never, None},
    {"reveal_file", F, Never, None},
    {"take_join_link", F, Never, None},
    {"rescan_plugins", F, Never, None},
    // Story, workflow, parts and naming.
    {"story", F, Before, Existing},
    {"workflow_template", F, Before, Existing},
    {"agree_workflow", F, Before, Existing},
    {"claim_parts", F, Before, Existing},
    {"set_rules", F, Before, Existing},
    // Notes and audio.
    {"listen", F, Before, Existing},
    {"all_notes", F, Never, None},
    {"attach_audio", F, Before, Existing},
    {"detach_audio", F, Before, Existing},
    {"add_note", F, Before, Existing},
    {"set_note_done", F, Before, Existing},
    {"audio_peaks", F, Before, Existing},
    {"audio_bytes", F, Never, Existing},
    // Stems.
    {"stems", F, Before, Existing},
    {"load_latest_contract", F, Before, Existing},
    {"draft_contract", F, Before, Existing},
    {"stems_set_contract", F, Before, Existing},
    {"stem_parts", F, Before, Existing},
    {"bounce_how", F, Before, Existing},
    {"stems_bounce", F, Before, Existing},
    {"list_part_views", F, Before, Existing},
    {"stems_touch", F, Before, Existing},
    {"stems_receive", F, Before, Existing},
    {"stems_open", F, Never, None},
    // Signing in and problem reports.
    {"send_code", F, Never, None},
    {"check_code", F, Never, None},
    {"sign_in_with", F, Never, None},
    {"sign_out", F, Never, None},
    {"whoami", F, Never, None},
    {"report_problem", F, Never, None},
    {"merge_sets", F, Never, None},
    // The hosted service. Joining publishes from its body, into the project the link named.
    {"sync_new", F, Never, Project::New},
    {"sync_list", F, Never, None},
    {"sync_invite", F, Never, Existing},
    {"sync_billing", F, Never, None},
    {"sync_read_invite", F, Never, None},
    {"sync_join", F, Never, None},
    {"sync_delete", F, Never, None},
    {"sync_restore", F, Never, None},
    {"sync_leave", T, Never, Existing},
    {"sync_forget", T, Never, None},
};

}  // namespace detail

// The row of the operation called `name`; a name the table lacks doesn't compile.
consteval const Operation& operation(std::string_view name) {
  for (const Operation& op : detail::kOperations) {
    if (op.name == name) return op;
  }
  throw "no such operation";
}

// Every row, for the front ends' checks.
constexpr const auto& all_operations() {
  return detail::kOperations;
}

}  // namespace dovrel::operations
