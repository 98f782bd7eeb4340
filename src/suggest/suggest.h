// Suggestions: work on someone's own line that waits until another person takes it in, track by
// track, or declines it with a note. The records behind them (roles, each installation's
// suggested saves and answers) are read and written through lines/; this module builds the
// suggestions view of a project and saves, declines and takes in suggestions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend.h"
#include "base/result.h"
#include "records/arguments.h"
#include "records/save.h"
#include "records/settings.h"
#include "records/suggest.h"
#include "records/turn.h"

namespace dovrel::suggest {

// ---- the view

// Who suggests, who may change that, and every line that waits as a suggestion with what taking
// it in would change and whether this computer may. Never fails: records that don't read count
// as absent and a merge preview that fails becomes the entry's problem. Previews are kept for the
// life of the process, per project, head and newest save of the shared version.
records::View suggest_view(const records::Settings& settings, std::string_view project);
// The same from what the caller read already: the project's saves (outlines suffice, ids
// ascending) and who holds the set.
records::View suggest_view(const records::Settings& settings, std::string_view project,
                           backend::Backend& backend, const std::vector<records::Save>& saves,
                           const std::optional<records::Turn>& holder);

// "1 day", "3 days": the wait of the roles as the sentences say it.
std::string days_text(std::uint32_t days);

// ---- acting on suggestions

// Saves the folder on the project's own line and marks the new save as a suggestion. A save that
// lands on the shared version stays there as an ordinary save, and the call says so.
Result<records::Save> save_as_suggestion(records::Settings& settings, std::string_view project,
                                         std::string_view message);
// Answers "not this time" to the suggestion whose head is `head`, with the note trimmed.
Status decline_suggestion(const records::Settings& settings, std::string_view project,
                          std::string_view head, std::string_view note);
// Merges the suggestion into the shared version with the picks (set path -> key -> pick) and
// records the answer; the new save of the shared version.
Result<records::Save> take_in_suggestion(records::Settings& settings, std::string_view project,
                                         std::string_view head, const records::Picks& picks);

// ---- roles

// Stores who suggests in the project; only the installation that made the first version may.
// A wait of 0 days is stored as 1. The roles stored.
Result<records::Roles> store_suggest_roles(const records::Settings& settings,
                                           std::string_view project, bool everyone,
                                           std::vector<std::string> suggest,
                                           std::uint32_t wait_days);

}  // namespace dovrel::suggest
