// The page's commands: one row each. Rows join the table as the subsystems that their bodies
// call are built; until then a name is refused exactly as an unknown one is. A row that changes a
// project takes its turn on it first, as the command line's words do.
#include "commands/bodies.h"

namespace dovrel::commands {

const Table& command_table() {
  static const Table table = {
      at_once<&copy_progress>("copy_progress"),
      // The state is built while App is held, from a copy of the settings.
      command<Lock::HoldsCopy, &state>("state"),
      command<Lock::Holds, &set_identity>("set_identity", {"user", "storeRoot"}),
      command<Lock::Holds, &add_project>("add_project", {"name", "path", "onSync"})
          .changing("name"),
      command<Lock::CopiesWritesBack, &import_project>("import_project", {"name", "parent"})
          .changing("name"),
      command<Lock::Copies, &project>("project", {"name"}),
      command<Lock::Holds, &save>("save", {"name", "message", "branch", "allowFork"})
          .changing("name"),
      command<Lock::Holds, &make_latest>("make_latest", {"name"}).changing("name"),
      command<Lock::Holds, &take>("take", {"name"}).changing("name"),
      command<Lock::Copies, &import_tracks>(
          "import_tracks", {"name", "intoSet", "fromProject", "fromSave", "fromSet", "trackIds"})
          .changing("name"),
      command<Lock::HoldsCopy, &version_files>("version_files", {"name", "id"}),
      command<Lock::Holds, &follow_move>("follow_move", {"name"}).changing("name"),
      command<Lock::CopiesWritesBack, &move_project>("move_project", {"name", "toSync"})
          .changing("name"),
      command<Lock::Holds, &restore>("restore", {"name", "id", "discard"}).changing("name"),
      command<Lock::Holds, &resolve>("resolve", {"name", "keep"}).changing("name"),
      command<Lock::Holds, &keep_removal>("keep_removal", {"name"}).changing("name"),
      command<Lock::Holds, &relink>("relink", {"name", "path"}).changing("name"),
      command<Lock::Holds, &start_line>("start_line", {"name"}).changing("name"),
      command<Lock::Holds, &share_line>("share_line", {"name", "answers"}).changing("name"),
      command<Lock::Holds, &bring_in>("bring_in", {"name"}).changing("name"),
      command<Lock::Holds, &save_suggestion>("save_suggestion", {"name", "message"})
          .changing("name"),
      command<Lock::Holds, &take_in>("take_in", {"name", "head", "picks"}).changing("name"),
      // A copy, but in turn with the other writers of this installation's suggestion record.
      command<Lock::Copies, &not_this_time>("not_this_time", {"name", "head", "note"})
          .changing("name"),
      command<Lock::Copies, &set_roles>("set_roles", {"name", "everyone", "suggest", "waitDays"}),
      command<Lock::Copies, &compare>("compare", {"name", "a", "b"}),
      command<Lock::Copies, &save_sets>("save_sets", {"project", "id"}),
      command<Lock::Copies, &hand_back>("hand_back", {"name"}).changing("name"),
      command<Lock::None, &pick_folder>("pick_folder", {"near"}),
      command<Lock::Copies, &reveal>("reveal", {"name"}),
      command<Lock::Copies, &reveal_store>("reveal_store"),
      command<Lock::Copies, &open_set>("open_set", {"name", "set"}),
      // Copies, not lock-free: the path must be checked against the projects of the settings.
      command<Lock::Copies, &reveal_file>("reveal_file", {"path"}),
      command<Lock::None, &take_join_link>("take_join_link"),
      command<Lock::Copies, &story>("story", {"name"}),
      command<Lock::Copies, &workflow_template>("workflow_template", {"name", "template"}),
      command<Lock::Copies, &agree_workflow>("agree_workflow", {"name", "doc"}),
      command<Lock::Copies, &claim_parts>("claim_parts", {"name", "tracks"}),
      command<Lock::Copies, &set_rules>("set_rules", {"name", "prefixes"}),
      command<Lock::Copies, &listen>("listen", {"name", "save"}),
      command<Lock::Copies, &all_notes>("all_notes"),
      command<Lock::Copies, &attach_audio>("attach_audio", {"name", "save", "kind"}),
      command<Lock::Copies, &detach_audio>("detach_audio", {"name", "save", "hash"}),
      command<Lock::Copies, &add_note>("add_note",
                                       {"name", "save", "at", "stem", "replyTo", "text"}),
      command<Lock::Copies, &set_note_done>("set_note_done", {"name", "note", "done", "save"}),
      command<Lock::Copies, &audio_peaks>("audio_peaks", {"name", "hash"}),
      command<Lock::Copies, &audio_bytes>("audio_bytes", {"name", "hash"}),
      // Only the plug-in list's own lock: a state call never waits for a scan.
      command<Lock::None, &rescan_plugins>("rescan_plugins"),
      command<Lock::None, &send_code>("send_code", {"email"}),
      // The code is checked before App is taken; the copy it is handed goes unused.
      command<Lock::CopiesWritesBack, &check_code>("check_code", {"email", "code"}),
      command<Lock::None, &sign_in_with>("sign_in_with", {"provider"}),
      command<Lock::CopiesWritesBack, &sign_out>("sign_out"),
      command<Lock::Holds, &report_problem>("report_problem", {"input"}),
      command<Lock::Copies, &stems>("stems", {"name"}),
      command<Lock::Copies, &stems_set_contract>("stems_set_contract", {"name", "contract"}),
      command<Lock::Copies, &stems_bounce>("stems_bounce", {"name", "part"}),
      command<Lock::Copies, &stems_touch>("stems_touch", {"name", "parts"}),
      command<Lock::Copies, &stems_receive>("stems_receive", {"name", "pick"}),
      command<Lock::Copies, &stems_open>("stems_open", {"name", "what"}),
      command<Lock::HoldsCopy, &sync_invite>("sync_invite", {"name"}),
      // The address is fetched on a copy; the browser opens with App released.
      command<Lock::Copies, &sync_billing>("sync_billing"),
      command<Lock::HoldsCopy, &sync_read_invite>("sync_read_invite", {"link"}),
      command<Lock::Holds, &sync_join>("sync_join", {"link", "parent"}),
      command<Lock::Copies, &sync_delete>("sync_delete", {"name", "confirm", "now"}),
      command<Lock::Copies, &sync_restore>("sync_restore", {"name"}),
      command<Lock::CopiesWritesBack, &sync_leave>("sync_leave", {"name"}).changing("name"),
      command<Lock::Holds, &sync_forget>("sync_forget", {"name"}).changing("name"),
  };
  return table;
}

}  // namespace dovrel::commands
