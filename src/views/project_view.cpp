// Gathering the project view in one pass: the exchange place is opened once, the save records
// are read once, and every later step here, working out the folder's changes included, works on
// that one list.
#include "views/project_view.h"

#include <filesystem>

#include "lines/lines.h"
#include "listen/listen.h"
#include "naming/naming.h"
#include "platform/platform.h"
#include "store/store.h"
#include "story/story.h"
#include "suggest/suggest.h"

namespace dovrel::views {

// The view is assembled from the store's answers throughout.
using namespace store;

namespace {

// The version the view describes the sets of: the base when it has arrived, else the newest
// save that isn't a safety copy.
const records::Save* find_base_save(const std::vector<records::Save>& saves,
                                    const std::optional<std::string>& base) {
  if (base) {
    for (const auto& save : saves) {
      if (save.id == *base) return &save;
    }
  }
  for (auto it = saves.rbegin(); it != saves.rend(); ++it) {
    if (!it->safety) return &*it;
  }
  return nullptr;
}

std::chrono::sys_days local_day(std::chrono::system_clock::time_point at) {
  return std::chrono::floor<std::chrono::days>(
      at + std::chrono::seconds(platform::local_offset_seconds(at)));
}

// Tells presence what this user did today: the newest journal entry of the local day and how
// many there were.
void refresh_presence(const records::Settings& settings, std::string_view name,
                      const std::vector<records::Entry>& journal) {
  auto today = local_day(platform::now());
  const records::Entry* newest = nullptr;
  std::uint64_t count = 0;
  for (const auto& entry : journal) {
    auto at = parse_rfc3339(entry.time);
    if (!at || local_day(*at) != today) continue;
    newest = &entry;
    ++count;
  }
  std::optional<records::Entry> last;
  if (newest) last = *newest;
  (void)story::update_presence(settings, name, last, count);
}

bool has_unsaved(const records::LocalChanges& local) {
  return !local.added.empty() || !local.modified.empty() || !local.removed.empty();
}

}  // namespace

Result<records::ProjectView> project_view(const records::Settings& settings, std::string_view name,
                                          const records::Machine& machine) {
  std::unique_ptr<backend::Backend> backend = backend::open_backend(settings, name);
  if (Status published = put_machine(*backend, machine); !published) return published.failure();
  SaveHistory history = load_saves(*backend);
  const std::vector<records::Save>& saves = history.saves;

  const records::LocalProject* entry = nullptr;
  if (auto it = settings.projects.find(std::string(name)); it != settings.projects.end()) {
    entry = &it->second;
  }
  const std::string branch = entry ? entry->branch : "main";
  const std::optional<std::string> base = entry ? entry->base : std::nullopt;
  std::error_code ec;
  const bool folder_present = entry && std::filesystem::is_directory(entry->path, ec);

  records::ProjectView view;
  VersionRows rows(*backend, saves, machine, base);
  view.behind = rows.behind(branch);
  view.went_back = entry && view.behind && entry->went_back;
  view.forked = rows.forked(branch);

  FindingFacts facts;
  if (folder_present) {
    auto changes = local_changes(settings, name, saves);
    if (changes) {
      view.local = std::move(*changes);
    } else {
      view.local = records::LocalChanges{};
      facts.changes_error = changes.error();
    }
  }
  if (view.local) (void)store::update_journal(settings, name);
  view.journal = store::journal_entries_since(settings, name, 30);
  if (view.local) refresh_presence(settings, name, view.journal);

  const records::Save* base_save = find_base_save(saves, base);
  view.machines = machines_for_view(load_machines(*backend), machine);
  const daw::Daw& daw = base_save ? daw::daw_for_files(base_save->files) : daw::live_daw();
  facts.daw = daw.name();
  if (base_save) {
    view.plugins = plugin_rows(base_save->sets, view.machines);
    for (const auto& record : view.machines) {
      view.ready.push_back(machine_check(daw, record, machine, base_save->sets));
    }
    if (folder_present) {
      facts.unsaved = view.local && has_unsaved(*view.local);
      facts.set_warnings = daw.set_warnings(entry->path, base_save->sets);
    }
  }
  if (facts.changes_error) facts.offline = backend->is_offline();
  if (view.local) facts.damaged = view.local->damaged;

  view.workflow = story::build_workflow_view(settings, name);
  view.rules = effective_rules(naming::load_rules_view(settings, name), view.workflow);
  if (base_save) facts.naming = naming::naming_check(base_save->sets, view.rules.rules);
  facts.rules_differ = view.rules.differ;
  facts.dropped = history.damaged;

  ListeningCounts counts = listen::summarize_listening(*backend, settings);
  SetTurn turn = read_set_turn(*backend);
  view.holder = turn.holder;
  std::optional<std::pair<std::string, std::string>> holding;
  if (view.holder) holding.emplace(view.holder->user, view.holder->time);
  facts.overdue = story::overdue_turn_notice(view.workflow, holding);
  view.general = general_findings(facts);

  view.branch = branch;
  view.branches = branch_list(saves, branch);
  if (auto moved = backend::read_moved(*backend)) view.moved = std::move(*moved);
  view.name = std::string(name);
  if (entry) view.local_path = entry->path;
  if (base_save) {
    for (const auto& [path, summary] : base_save->sets) view.sets.push_back(path);
  }
  view.base = base;
  view.me_holding =
      view.holder && is_this_installation(view.holder->install, view.holder->machine, settings);
  view.handed_back = std::move(turn.handed_back);
  view.timeline = rows.timeline(counts);

  view.me = machine.machine;
  view.me_install = machine.install;
  view.daw = daw.name();
  view.can_copy_tracks = daw.track_copier() != nullptr;
  view.detail = representative_detail(saves, base, daw);
  if (base_save) {
    for (const auto& [path, summary] : base_save->sets) {
      view.set_names.emplace(path, daw.project_name(path).value_or(std::string(name)));
    }
  }
  view.together = story::build_together_view(settings, name);
  view.line = lines::line_status(settings, name);
  view.suggest = suggest::suggest_view(settings, name);
  return view;
}

}  // namespace dovrel::views
