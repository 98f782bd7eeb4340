// The plug-in command: scans this computer's plug-in folders again for its machine record.
#include "plugins/plugins.h"

#include "commands/bodies.h"

namespace dovrel::commands {

Result<std::uint64_t> rescan_plugins(Frame&) {
  return std::uint64_t(plugins::rescan_plugins());
}

}  // namespace dovrel::commands
