// The page's commands: one row each. Rows join the table as the subsystems that their bodies
// call are built; until then a name is refused exactly as an unknown one is. Each row names its
// operation, whose row says its turn on the project, its publishing and whether the project must
// exist, for the command line's word for it as well.
#include "commands/bodies.h"

namespace dovrel::commands {

const Table& command_table() {
  using operations::operation;
  static const Table table = {
      at_once<&copy_progress>(operation("copy_progress")),
      // The state is built while App is held, from a copy of the settings.
      command<Lock::HoldsCopy, &state>(operation("state")),
      command<Lock::Holds, &set_identity>(operation("set_identity"), {"user", "storeRoot"}),
      command<Lock::Holds, &add_project>(operation("add_project"), {"name", "path", "onSync"}),
      command<Lock::CopiesWritesBack, &import_project>(operation("import_project"),
                                                       {"name", "parent"}),
      command<Lock::Copies, &project>(operation("project"), {"name", "have"}),
      command<Lock::Holds, &save>(operation("save"), {"name", "message", "branch", "allowFork"}),
      command<Lock::Holds, &make_latest>(operation("make_latest"), {"name"}),
      command<Lock::Holds, &take>(operation("take"), {"name"}),
      command<Lock::Copies, &import_tracks>(
          operation("import_tracks"),
          {"name", "intoSet", "fromProject", "fromSave", "fromSet", "trackIds"}),
      command<Lock::HoldsCopy, &version_files>(operation("version_files"), {"name", "id"}),
      command<Lock::Holds, &follow_move>(operation("follow_move"), {"name"}),
      command<Lock::CopiesWritesBack, &move_project>(operation("move_project"), {"name", "toSync"}),
      command<Lock::Holds, &restore>(operation("restore"), {"name", "id", "discard"}),
      command<Lock::Holds, &resolve>(operation("resolve"), {"name", "keep"}),
      command<Lock::Holds, &keep_removal>(operation("keep_removal"), {"name"}),
      command<Lock::Holds, &relink>(operation("relink"), {"name", "path"}),
      command<Lock::Holds, &start_line>(operation("start_line"), {"name"}),
      command<Lock::Holds, &share_line>(operation("share_line"), {"name", "answers"}),
      command<Lock::Holds, &bring_in>(operation("bring_in"), {"name"}),
      command<Lock::Holds, &save_suggestion>(operation("save_suggestion"), {"name", "message"}),
      command<Lock::Holds, &take_in>(operation("take_in"), {"name", "head", "picks"}),
      // A copy, but in turn with the other writers of this installation's suggestion record.
      command<Lock::Copies, &not_this_time>(operation("not_this_time"), {"name", "head", "note"}),
      command<Lock::Copies, &set_roles>(operation("set_roles"),
                                        {"name", "everyone", "suggest", "waitDays"}),
      command<Lock::Copies, &compare>(operation("compare"), {"name", "a", "b"}),
      command<Lock::Copies, &save_sets>(operation("save_sets"), {"project", "id"}),
      command<Lock::Copies, &hand_back>(operation("hand_back"), {"name"}),
      command<Lock::None, &pick_folder>(operation("pick_folder"), {"near"}),
      command<Lock::Copies, &reveal>(operation("reveal"), {"name"}),
      command<Lock::Copies, &reveal_store>(operation("reveal_store")),
      command<Lock::Copies, &open_set>(operation("open_set"), {"name", "set"}),
      // Copies, not lock-free: the path must be checked against the projects of the settings.
      command<Lock::Copies, &reveal_file>(operation("reveal_file"), {"path"}),
      command<Lock::None, &take_join_link>(operation("take_join_link")),
      command<Lock::Copies, &story>(operation("story"), {"name"}),
      command<Lock::Copies, &workflow_template>(operation("workflow_template"),
                                                {"name", "template"}),
      command<Lock::Copies, &agree_workflow>(operation("agree_workflow"), {"name", "doc"}),
      command<Lock::Copies, &claim_parts>(operation("claim_parts"), {"name", "tracks"}),
      command<Lock::Copies, &set_rules>(operation("set_rules"), {"name", "prefixes"}),
      command<Lock::Copies, &listen>(operation("listen"), {"name", "save"}),
      command<Lock::Copies, &all_notes>(operation("all_notes")),
      command<Lock::Copies, &attach_audio>(operation("attach_audio"), {"name", "save", "kind"}),
      command<Lock::Copies, &detach_audio>(operation("detach_audio"), {"name", "save", "hash"}),
      command<Lock::Copies, &add_note>(operation("add_note"),
                                       {"name", "save", "at", "stem", "replyTo", "text"}),
      command<Lock::Copies, &set_note_done>(operation("set_note_done"),
                                            {"name", "note", "done", "save"}),
      command<Lock::Copies, &audio_peaks>(operation("audio_peaks"), {"name", "hash"}),
      command<Lock::Copies, &audio_bytes>(operation("audio_bytes"), {"name", "hash"}),
      // Only the plug-in list's own lock: a state call never waits for a scan.
      command<Lock::None, &rescan_plugins>(operation("rescan_plugins")),
      command<Lock::None, &send_code>(operation("send_code"), {"email"}),
      // The code is checked before App is taken; the copy it is handed goes unused.
      command<Lock::CopiesWritesBack, &check_code>(operation("check_code"), {"email", "code"}),
      command<Lock::None, &sign_in_with>(operation("sign_in_with"), {"provider"}),
      command<Lock::CopiesWritesBack, &sign_out>(operation("sign_out")),
      command<Lock::Holds, &report_problem>(operation("report_problem"), {"input"}),
      command<Lock::Copies, &stems>(operation("stems"), {"name"}),
      command<Lock::Copies, &stems_set_contract>(operation("stems_set_contract"),
                                                 {"name", "contract"}),
      command<Lock::Copies, &stems_bounce>(operation("stems_bounce"), {"name", "part"}),
      command<Lock::Copies, &stems_touch>(operation("stems_touch"), {"name", "parts"}),
      command<Lock::Copies, &stems_receive>(operation("stems_receive"), {"name", "pick"}),
      command<Lock::Copies, &stems_open>(operation("stems_open"), {"name", "what"}),
      command<Lock::HoldsCopy, &sync_invite>(operation("sync_invite"), {"name"}),
      // The address is fetched on a copy; the browser opens with App released.
      command<Lock::Copies, &sync_billing>(operation("sync_billing")),
      command<Lock::HoldsCopy, &sync_read_invite>(operation("sync_read_invite"), {"link"}),
      command<Lock::Holds, &sync_join>(operation("sync_join"), {"link", "parent"}),
      command<Lock::Copies, &sync_delete>(operation("sync_delete"), {"name", "confirm", "now"}),
      command<Lock::Copies, &sync_restore>(operation("sync_restore"), {"name"}),
      command<Lock::CopiesWritesBack, &sync_leave>(operation("sync_leave"), {"name"}),
      command<Lock::Holds, &sync_forget>(operation("sync_forget"), {"name"}),
  };
  return table;
}

}  // namespace dovrel::commands
