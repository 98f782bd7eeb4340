// The user's own line beside the shared version ("main"), as the project views show it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "records/lines.h"
#include "records/save.h"
#include "records/settings.h"
#include "store/store.h"

namespace dovrel::lines {

// Stand-in until own lines arrive: no project is on a line yet, so nothing waits on one.
inline std::optional<records::LineStatus> line_status(const records::Settings&, std::string_view) {
  return std::nullopt;
}
inline std::uint64_t line_waiting(const records::Settings&, std::string_view) {
  return 0;
}

// Stand-in until own lines arrive: every project stays on the branch it is on and nothing is
// written; the branch it works on is the answer.
inline Result<std::string> start_own_line(records::Settings& settings, std::string_view project) {
  auto local = store::local_project(settings, project);
  if (!local) return local.failure();
  return local->branch;
}

// A save, and the save of the shared version that sharing it made, if any.
struct LineSave {
  records::Save save;
  std::optional<records::Save> shared;
};

// Stand-in until own lines arrive: a plain save on the branch given (or the project's own);
// nothing is shared.
inline Result<LineSave> save_on_line(records::Settings& settings, std::string_view project,
                                     std::string_view message,
                                     const std::optional<std::string>& branch, bool allow_fork) {
  auto saved = store::save_version(settings, project, message, branch, allow_fork);
  if (!saved) return saved.failure();
  return LineSave{std::move(saved).value(), std::nullopt};
}

// Takes the set for this computer, first bringing the folder on the shared version up to the
// branch's newest save; the save it moved to, if any. Stand-in until own lines arrive: a project
// on an own line has its folder's changes read, and nothing of the shared version is brought in
// yet, as when that bring-in fails.
inline Result<std::optional<records::Save>> take_set(records::Settings& settings,
                                                     std::string_view project) {
  return store::take_set(settings, project);
}

}  // namespace dovrel::lines
