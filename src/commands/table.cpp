// The page's commands: one row each. Rows join the table as the subsystems that their bodies
// call are built; until then a name is refused exactly as an unknown one is.
#include "commands/bodies.h"

namespace dovrel::commands {

const Table& command_table() {
  static const Table table = {
      at_once<&copy_progress>("copy_progress"),
      command<Lock::Holds, &restore>("restore", {"name", "id", "discard"}),
      command<Lock::Holds, &resolve>("resolve", {"name", "keep"}),
      command<Lock::Holds, &keep_removal>("keep_removal", {"name"}),
      command<Lock::Holds, &relink>("relink", {"name", "path"}),
      command<Lock::Copies, &compare>("compare", {"name", "a", "b"}),
      command<Lock::Copies, &save_sets>("save_sets", {"project", "id"}),
      command<Lock::Copies, &hand_back>("hand_back", {"name"}),
      command<Lock::None, &pick_folder>("pick_folder", {"near"}),
      command<Lock::Copies, &reveal>("reveal", {"name"}),
      command<Lock::Copies, &reveal_store>("reveal_store"),
      command<Lock::Copies, &open_set>("open_set", {"name", "set"}),
      // Copies, not lock-free: the path must be checked against the projects of the settings.
      command<Lock::Copies, &reveal_file>("reveal_file", {"path"}),
  };
  return table;
}

}  // namespace dovrel::commands
