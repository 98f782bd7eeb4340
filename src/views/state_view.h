// The state view the home page polls: this computer, its DAWs and plug-ins, the shared folder,
// one summary row per project and the state of the hosted account. Building the views only
// reads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend.h"
#include "records/app_state.h"
#include "records/machine.h"
#include "records/notes.h"
#include "records/save.h"
#include "records/settings.h"
#include "records/suggest.h"
#include "records/turn.h"
#include "records/workflow.h"

namespace dovrel::views {

// ---- the state view

// The whole view, from the settings the caller holds (under App when a command builds it).
// Never fails: whatever can't be read comes out empty, false or none.
records::AppState build_app_state(const records::Settings& settings);

// One project's row of the home list, read without opening its sets.
records::ProjectSummary project_summary(const records::Settings& settings, std::string_view name);

// The project's latest activity, at most eight entries, newest first.
std::vector<records::ActivityMessage> activity_list(const records::Settings& settings,
                                                    backend::Backend& backend,
                                                    const std::optional<records::Turn>& holder,
                                                    const std::optional<records::Turn>& hand_back);
// The same over saves (oldest first) and note threads the caller has read already, with the
// "not this time" answers by head (as lines::AllMine holds them).
std::vector<records::ActivityMessage> activity_list(
    const records::Settings& settings, const std::vector<records::Save>& saves,
    const std::vector<records::NoteView>& notes, const std::optional<records::Turn>& holder,
    const std::optional<records::Turn>& hand_back,
    const std::map<std::string, std::vector<records::Answer>>& declined = {});

// The days agreed for the holder's current turn: their own "turn" step of the agreed workflow,
// else its first "turn" step; none without a holder or an agreed document.
std::optional<std::uint32_t> agreed_turn_days(const records::WorkflowView& workflow,
                                              const std::optional<records::Turn>& holder);

// ---- orders the views sort by (always with a stable sort)

// Case-insensitive name order: both lower-cased (full Unicode), then compared as bytes.
bool name_order_less(std::string_view a, std::string_view b);
// The key of the newest-first order: milliseconds since the Unix epoch, 0 for a time that
// doesn't read as RFC 3339.
std::int64_t time_order_millis(std::string_view time);

// ---- a move in progress, for the state view to show

// Set while a project moves between exchange places (none when it ends); the mover keeps its
// counters current.
void set_move_progress(std::optional<records::MoveProgress> progress);
std::optional<records::MoveProgress> move_progress();

}  // namespace dovrel::views
