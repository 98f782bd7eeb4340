// Commands that work a project's own line: each runs under App for its whole body, since each
// changes the live settings or writes a merged save. The page reads the outcome through the
// project view, so they answer the line's name or null.
#include "lines/lines.h"

#include "commands/bodies.h"

namespace dovrel::commands {

Result<std::string> start_line(Frame&, records::Settings& live, std::string name) {
  return lines::start_own_line(live, name);
}

Status share_line(Frame&, records::Settings& live, std::string name, records::Picks answers) {
  auto shared = lines::share_line_work(live, name, answers);
  if (!shared) return shared.failure();
  return {};
}

Status bring_in(Frame&, records::Settings& live, std::string name) {
  auto brought = lines::bring_in_shared(live, name);
  if (!brought) return brought.failure();
  return {};
}

}  // namespace dovrel::commands
