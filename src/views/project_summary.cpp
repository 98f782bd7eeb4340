// One row of the home list. The save records are read once as outlines and every step uses that
// list: all of it, or the part that isn't safety copies, as the step needs.
#include <algorithm>

#include "daw/daw.h"
#include "lines/lines.h"
#include "listen/listen.h"
#include "store/store.h"
#include "story/story.h"
#include "suggest/suggest.h"
#include "sync/sync.h"
#include "views/state_view.h"

namespace dovrel::views {
namespace {

// How many versions there are, who took part and how large the newest version is; nothing of
// it for a project gone from the hosted service.
void count_versions(backend::Backend& backend, const store::SaveOutlines& outlines,
                    records::ProjectSummary& row) {
  // The saves are outlines: only the newest kept one's files are counted, for its size, while
  // the history is read when it is the newest save, else read again.
  const std::vector<records::Save>& saves = outlines.saves;
  std::optional<std::size_t> newest_kept;  // the newest save that isn't a safety copy
  for (std::size_t i = 0; i < saves.size(); ++i) {
    if (saves[i].safety) continue;
    ++row.versions;
    newest_kept = i;
    if (!saves[i].user.empty()) row.people.push_back(saves[i].user);
  }
  if (newest_kept) {
    std::optional<std::uint64_t> bytes = outlines.facts[*newest_kept].distinct_bytes;
    if (!bytes) bytes = store::load_distinct_bytes(backend, saves[*newest_kept].id);
    if (bytes) row.size = *bytes;
  }
  for (const auto& machine : store::load_machines(backend)) {
    if (!machine.user.empty()) row.people.push_back(machine.user);
  }
  std::sort(row.people.begin(), row.people.end());
  row.people.erase(std::unique(row.people.begin(), row.people.end()), row.people.end());
}

// The DAW of the project folder here, else of the newest save, else Live.
std::string daw_name(const records::Settings& settings, std::string_view name,
                     const store::SaveOutlines& outlines) {
  auto entry = settings.projects.find(std::string(name));
  if (entry != settings.projects.end()) return daw::folder_daw(entry->second.path).name();
  if (!outlines.saves.empty()) return outlines.facts.back().daw;
  return daw::live_daw().name();
}

// Suggestions to answer, open notes and the recent activity.
void count_waiting(const records::Settings& settings, std::string_view name,
                   backend::Backend& backend, const std::vector<records::Save>& saves,
                   const store::SetTurn& turn, records::ProjectSummary& row) {
  for (const auto& s :
       suggest::suggest_view(settings, name, backend, saves, turn.holder).suggestions) {
    if (!s.mine && s.can_take && !s.answer) row.suggestions.push_back(s.user);
  }
  std::vector<records::NoteView> notes = listen::load_notes(backend, settings);
  row.open_notes = std::uint64_t(
      std::count_if(notes.begin(), notes.end(), [](const auto& n) { return !n.mine && !n.done; }));
  row.recent = activity_list(settings, saves, notes, turn.holder, turn.handed_back,
                             lines::load_all_mine(backend).declined);
}

void describe_turn(const store::SetTurn& turn, records::ProjectSummary& row) {
  if (turn.holder) {
    row.holder = turn.holder->user;
    row.holder_since = turn.holder->time;
  }
  if (turn.handed_back) {
    row.handed_back = turn.handed_back->user;
    row.handed_back_at = turn.handed_back->time;
  }
}

// Where the project lives: the hosted service, its upload, the place it moved to.
void describe_place(const records::Settings& settings, std::string_view name,
                    backend::Backend& backend, records::ProjectSummary& row) {
  const records::SyncAccount* account = settings.sync ? &*settings.sync : nullptr;
  row.on_sync = store::hosted_project_id(settings, name).has_value();
  if (account) row.upload = sync::upload_status(*account, settings.install, name);
  if (auto unfinished = store::unfinished_move_notice(settings, name); unfinished && !row.on_sync) {
    row.upload = records::UploadStatus{};
    row.upload->problem = std::move(unfinished);
  }
  if (auto moved = backend::read_moved(backend)) {
    if (const records::JsonValue* to = moved->find("to"); to && to->is_string()) {
      row.moved_to = to->as_string();
    }
  }
  if (account && !row.gone) row.sync_role = sync::sync_role(*account, name);
}

}  // namespace

std::optional<std::uint32_t> agreed_turn_days(const records::WorkflowView& workflow,
                                              const std::optional<records::Turn>& holder) {
  if (!holder || !workflow.agreed || !workflow.doc) return std::nullopt;
  const records::Step* first = nullptr;
  for (const auto& step : workflow.doc->steps) {
    if (step.kind != "turn") continue;
    if (step.who && *step.who == holder->user) return step.days;
    if (!first) first = &step;
  }
  return first ? first->days : std::nullopt;
}

records::ProjectSummary project_summary(const records::Settings& settings, std::string_view name) {
  records::ProjectSummary row;
  row.name = std::string(name);
  if (settings.sync) row.gone = sync::find_gone_project(*settings.sync, name);
  auto backend = backend::open_backend(settings, name);

  const store::SaveOutlines outlines = store::load_save_outlines(*backend, false, false, true);
  const std::vector<records::Save>& saves = outlines.saves;
  if (!row.gone) count_versions(*backend, outlines, row);
  if (!saves.empty()) row.last_save = saves.back().user + " \u00b7 " + saves.back().time;
  store::SetTurn turn = store::read_set_turn(*backend, settings);

  records::WorkflowView workflow = story::build_workflow_view(settings, name, *backend, saves);
  row.turn_days = agreed_turn_days(workflow, turn.holder);
  row.daw = daw_name(settings, name, outlines);
  if (auto entry = settings.projects.find(std::string(name)); entry != settings.projects.end()) {
    row.on_this_computer = true;
    row.path = entry->second.path;
    row.own_line = entry->second.own_line;
  }
  row.line_waiting = lines::line_waiting(settings, name, saves);
  row.turns = workflow.agreed && workflow.rhythm == records::Rhythm::Turns;

  count_waiting(settings, name, *backend, saves, turn, row);
  describe_turn(turn, row);
  describe_place(settings, name, *backend, row);
  return row;
}

}  // namespace dovrel::views
