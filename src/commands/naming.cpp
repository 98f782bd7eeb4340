// The naming-rules command: this computer's prefixes for the project's track names.
#include "naming/naming.h"

#include "commands/bodies.h"

namespace dovrel::commands {

Result<records::Rules> set_rules(Frame&, records::Settings& settings, std::string name,
                                 std::vector<std::string> prefixes) {
  return naming::store_naming_rules(settings, name, prefixes);
}

}  // namespace dovrel::commands
