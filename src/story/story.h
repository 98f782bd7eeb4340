// The agreed workflow, the story of a project and who works on it right now.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "records/check.h"
#include "records/journal.h"
#include "records/presence.h"
#include "records/settings.h"
#include "records/workflow.h"

namespace dovrel::story {

// Stand-ins until workflow and presence arrive: nothing agreed, nobody else around, nothing kept.
inline records::WorkflowView build_workflow_view(const records::Settings&, std::string_view) {
  return {};
}
// holder: the holding turn's user and time.
inline std::vector<records::Check> overdue_turn_notice(
    const records::WorkflowView&, const std::optional<std::pair<std::string, std::string>>&) {
  return {};
}
inline records::Together build_together_view(const records::Settings&, std::string_view) {
  return {};
}
inline Status update_presence(const records::Settings&, std::string_view,
                              const std::optional<records::Entry>&, std::uint64_t) {
  return {};
}

}  // namespace dovrel::story
