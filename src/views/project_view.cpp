// Gathering the project view in one pass: the exchange place is opened once, the save records
// are read once, and every later step here, working out the folder's changes included, works on
// that one list. Every fact is gathered first; the view is then assembled from them alone.
#include "views/project_view.h"

#include <algorithm>
#include <filesystem>

#include "base/parallel.h"
#include "lines/lines.h"
#include "listen/listen.h"
#include "naming/naming.h"
#include "platform/platform.h"
#include "records/json.h"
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

// The save of someone else that set aside the version this computer's folder is on, when that
// version was this computer's and nothing continued it since.
std::optional<std::pair<std::string, std::string>> base_set_aside_by(
    const std::vector<records::Save>& saves, const std::optional<std::string>& base,
    const records::Settings& settings) {
  if (!base) return std::nullopt;
  const records::Save* mine = nullptr;
  for (const auto& save : saves) {
    if (save.id == *base && is_this_installation(save.install, save.machine, settings))
      mine = &save;
  }
  if (!mine) return std::nullopt;
  for (const auto& save : saves) {
    if (save.parent == *base || (save.merge && save.merge->from == *base)) return std::nullopt;
  }
  for (const auto& save : saves) {
    const bool sets_it_aside =
        std::find(save.set_aside.begin(), save.set_aside.end(), *base) != save.set_aside.end();
    if (sets_it_aside && !is_this_installation(save.install, save.machine, settings)) {
      return std::pair(save.user, mine->message);
    }
  }
  return std::nullopt;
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

// What the view is made of, each read once. Reading has effects (the journal is brought up to
// date once the folder is listed, and presence refreshed once the folder's changes are known), so
// the reads keep the order gather_facts gives them.
struct Facts {
  SaveOutlines history;
  const records::LocalProject* entry = nullptr;
  std::string branch;
  std::optional<std::string> base;
  bool folder_present = false;
  // The one save read whole (see find_base_save), alone in a list for the questions that take one.
  std::vector<records::Save> base_list;
  const records::Save* base_save = nullptr;
  const daw::Daw* daw = nullptr;

  std::optional<records::SaveView> behind;
  std::vector<records::SaveView> forked;
  std::vector<records::SaveView> timeline;
  std::optional<records::LocalChanges> local;
  std::optional<std::string> changes_error;
  std::vector<records::Entry> journal;
  std::vector<records::Machine> machines;
  std::vector<records::Check> set_warnings;
  bool offline = false;
  records::WorkflowView workflow;
  records::RulesView rules;
  SetTurn turn;
  std::vector<std::string> listen_strays;  // listen records a sync client copied
  std::optional<std::pair<std::string, std::string>> set_aside_by;  // see base_set_aside_by
  std::optional<records::JsonValue> moved;
  records::Together together;
  std::optional<records::LineStatus> line;
  records::View suggest;
  std::optional<std::string> blocked;  // why saving waits on what an unfinished write left
  // Save records Dovrel Sync handed over whole that don't pass: (name, who wrote it).
  std::vector<std::pair<std::string, std::string>> refused_records;
  std::optional<std::string> unfinished_move;  // a move to Dovrel Sync that didn't finish
  std::optional<std::string> arriving;         // why a take waits on records that may still arrive
};

void gather_local(const records::Settings& settings, std::string_view name, Facts& facts) {
  if (auto it = settings.projects.find(std::string(name)); it != settings.projects.end()) {
    facts.entry = &it->second;
  }
  facts.branch = facts.entry ? facts.entry->branch : "main";
  facts.base = facts.entry ? facts.entry->base : std::nullopt;
  std::error_code ec;
  facts.folder_present = facts.entry && std::filesystem::is_directory(facts.entry->path, ec);
  if (facts.folder_present) {
    if (Status settled = store::check_folder_settled(settings, name); !settled) {
      facts.blocked = settled.error();
    }
  }
}

// The folder's listing, the journal brought up to date from it when the folder is there, and
// the journal's entries. They touch only the folder, its hash cache and the journal, which
// nothing else the view reads, so this goes on while the records are read.
void gather_listing(const records::Settings& settings, std::string_view name,
                    std::optional<Result<FolderScan>>& scanned, Facts& facts) {
  if (facts.folder_present) {
    scanned = scan_folder(facts.entry->path);
    if (*scanned) {
      (void)store::update_journal(settings, name, (*scanned)->files);
    } else {
      (void)store::update_journal(settings, name);
    }
  }
  facts.journal = store::journal_entries_since(settings, name, 30);
}

// The folder's changes against the saves, then presence, which follows from them. One listing
// of the folder serves its changes and the journal.
void gather_folder(const records::Settings& settings, std::string_view name,
                   const std::optional<Result<FolderScan>>& scanned, Facts& facts) {
  if (facts.folder_present) {
    auto changes = *scanned ? local_changes(settings, name, facts.base_list, **scanned)
                            : local_changes(settings, name, facts.base_list);
    if (changes) {
      facts.local = std::move(*changes);
    } else {
      facts.local = records::LocalChanges{};
      facts.changes_error = changes.error();
    }
  }
  if (facts.local) refresh_presence(settings, name, facts.journal);
}

// The base save, else the newest that isn't a safety copy: the only one the view needs whole.
// Alone in its list, it is also what the folder's changes and the detail are found from, since
// both look for the base and else for the newest save that isn't a safety copy. `early` is the
// base as read while the history was, when it was.
void read_base_save(backend::Backend& backend, std::optional<records::Save> early, Facts& facts) {
  const records::Save* outline = find_base_save(facts.history.saves, facts.base);
  if (!outline) return;
  std::optional<records::Save> whole;
  if (early && outline->id == early->id) {
    whole = std::move(early);
  } else {
    whole = load_whole_save(backend, outline->id);
  }
  if (whole) {
    facts.base_list.push_back(std::move(*whole));
    facts.base_save = &facts.base_list.front();
  }
}

// Who a record says wrote it, read as loosely as it can be; "someone" when it doesn't say.
std::string writer_of(const std::optional<std::string>& record) {
  if (record) {
    auto value = records::parse_json(*record);
    const records::JsonValue* user = value && value->is_object() ? value->find("user") : nullptr;
    if (user && user->is_string() && !user->as_string().empty()) return user->as_string();
  }
  return "someone";
}

// The history's outlines, and the base save read whole beside them where the place reads on
// several threads: nearly always the base is in the history, and its record then read the same.
std::optional<records::Save> read_history(backend::Backend& backend, Facts& facts) {
  std::optional<records::Save> early;
  std::optional<Aside> reading;
  if (facts.base && backend.capabilities().concurrent_files) {
    reading.emplace([&] { early = load_whole_save(backend, *facts.base); });
  }
  facts.history = load_save_outlines(backend, true);
  facts.arriving = unread_history_sentence(backend, facts.history.on_the_way, "won't take the set");
  if (reading) reading->wait();
  if (backend.capabilities().hosted) {
    for (const std::string& name : facts.history.damaged_names)
      facts.refused_records.emplace_back(name, writer_of(backend.read_record("saves", name)));
  }
  return early;
}

// A save of this folder cut short before the settings named it is the version the folder is on:
// the view goes on from it, in settings of its own, and the next save or take writes it down.
std::optional<records::Settings> adopt_cut_short_save(const records::Settings& settings,
                                                      std::string_view name, Facts& facts) {
  if (!facts.entry) return std::nullopt;
  const records::Save* own =
      cut_short_save(settings, name, *facts.entry, facts.branch, facts.history.saves);
  if (!own) return std::nullopt;
  records::Settings adopted = settings;
  adopted.projects.at(std::string(name)).base = own->id;
  facts.base = own->id;
  return adopted;
}

Facts gather_facts(const records::Settings& settings, std::string_view name,
                   const records::Machine& machine, backend::Backend& backend) {
  Facts facts;
  gather_local(settings, name, facts);
  std::optional<Result<FolderScan>> scanned;
  Aside scanning([&] { gather_listing(settings, name, scanned, facts); });
  std::optional<records::Save> early = read_history(backend, facts);
  const std::optional<records::Settings> adopted = adopt_cut_short_save(settings, name, facts);
  read_base_save(backend, std::move(early), facts);
  VersionRows rows(backend, facts.history, machine, facts.base);
  // Gone back on an own line that has no version yet, the way forward is where the line started.
  facts.behind = rows.behind(facts.entry && facts.entry->went_back
                                 ? store::branch_ahead(facts.history.saves, *facts.entry)
                                 : facts.branch);
  facts.forked = rows.forked(facts.branch);
  facts.set_aside_by = base_set_aside_by(facts.history.saves, facts.base, settings);
  scanning.wait();
  gather_folder(adopted ? *adopted : settings, name, scanned, facts);

  facts.machines = machines_for_view(load_machines(backend), machine);
  facts.daw = facts.base_save ? &daw::daw_for_files(facts.base_save->files) : &daw::live_daw();
  if (facts.base_save && facts.folder_present) {
    facts.set_warnings = facts.daw->set_warnings(facts.entry->path, facts.base_save->sets);
  }
  if (facts.changes_error) facts.offline = backend.is_offline();
  facts.workflow = story::build_workflow_view(settings, name, backend, facts.history.saves);
  facts.rules = effective_rules(naming::load_rules_view(settings, name), facts.workflow);
  ListeningCounts counts = listen::summarize_listening(backend, settings, &facts.listen_strays);
  facts.turn = read_set_turn(backend, settings);
  facts.moved = backend::read_moved(backend);
  facts.unfinished_move = unfinished_move_notice(settings, name);
  facts.timeline = rows.timeline(counts);
  facts.together = story::build_together_view(settings, name);
  facts.line = lines::line_status(settings, name, facts.history.saves);
  facts.suggest =
      suggest::suggest_view(settings, name, backend, facts.history.saves, facts.turn.holder);
  return facts;
}

std::vector<records::Check> findings(const Facts& facts) {
  FindingFacts found;
  found.daw = facts.daw->name();
  found.changes_error = facts.changes_error;
  if (facts.base_save && facts.folder_present) {
    found.unsaved = facts.local && has_unsaved(*facts.local);
    found.set_warnings = facts.set_warnings;
  }
  found.offline = facts.offline;
  found.blocked = facts.blocked;
  if (facts.local) {
    found.damaged = facts.local->damaged;
    found.left_out = facts.local->left_out;
  }
  if (facts.base_save)
    found.naming = naming::naming_check(facts.base_save->sets, facts.rules.rules);
  found.rules_differ = facts.rules.differ;
  // Records Dovrel Sync handed over are named with who wrote them, apart.
  for (const std::string& name : facts.history.on_the_way.damaged) {
    const bool refused = std::any_of(facts.refused_records.begin(), facts.refused_records.end(),
                                     [&](const auto& r) { return r.first == name; });
    if (!refused) found.dropped.push_back(name);
  }
  found.arriving = facts.arriving;
  found.strays = facts.history.strays;
  found.strays.insert(found.strays.end(), facts.turn.strays.begin(), facts.turn.strays.end());
  found.strays.insert(found.strays.end(), facts.listen_strays.begin(), facts.listen_strays.end());
  if (facts.turn.passed_over && facts.turn.holder) found.passed_over_by = facts.turn.holder->user;
  found.set_aside_by = facts.set_aside_by;
  found.refused_records = facts.refused_records;
  found.unread_history = facts.history.unread;
  found.unfinished_move = facts.unfinished_move;
  std::optional<std::pair<std::string, std::string>> holding;
  if (facts.turn.holder) holding.emplace(facts.turn.holder->user, facts.turn.holder->time);
  found.overdue = story::overdue_turn_notice(facts.workflow, holding);
  return general_findings(found);
}

// What the view says of the base version's sets: their paths, plug-ins, names and whether each
// computer is ready for them.
void describe_sets(const Facts& facts, std::string_view name, const records::Machine& machine,
                   records::ProjectView& view) {
  if (!facts.base_save) return;
  view.plugins = plugin_rows(facts.base_save->sets, view.machines);
  for (const auto& record : view.machines) {
    view.ready.push_back(machine_check(*facts.daw, record, machine, facts.base_save->sets));
  }
  for (const auto& [path, summary] : facts.base_save->sets) {
    view.sets.push_back(path);
    view.set_names.emplace(path, facts.daw->project_name(path).value_or(std::string(name)));
  }
}

records::ProjectView assemble(Facts facts, const records::Settings& settings, std::string_view name,
                              const records::Machine& machine) {
  records::ProjectView view;
  view.general = findings(facts);
  view.name = std::string(name);
  if (facts.entry) view.local_path = facts.entry->path;
  view.me = machine.machine;
  view.me_install = machine.install;
  view.branch = facts.branch;
  view.branches = branch_list(facts.history.saves, facts.branch);
  view.base = facts.base;
  view.behind = std::move(facts.behind);
  view.went_back = facts.entry && view.behind && facts.entry->went_back;
  view.forked = std::move(facts.forked);
  view.timeline = std::move(facts.timeline);
  view.local = std::move(facts.local);
  view.journal = std::move(facts.journal);
  view.machines = std::move(facts.machines);
  describe_sets(facts, name, machine, view);
  view.daw = facts.daw->name();
  view.can_copy_tracks = facts.daw->track_copier() != nullptr;
  view.detail = representative_detail(facts.base_list, facts.base, *facts.daw);
  view.holder = std::move(facts.turn.holder);
  view.me_holding =
      view.holder && is_this_installation(view.holder->install, view.holder->machine, settings);
  view.handed_back = std::move(facts.turn.handed_back);
  if (facts.moved) view.moved = std::move(*facts.moved);
  view.workflow = std::move(facts.workflow);
  view.rules = std::move(facts.rules);
  view.together = std::move(facts.together);
  view.line = std::move(facts.line);
  view.suggest = std::move(facts.suggest);
  return view;
}

}  // namespace

Result<records::ProjectView> project_view(const records::Settings& settings, std::string_view name,
                                          const records::Machine& machine) {
  std::unique_ptr<backend::Backend> backend = backend::open_backend(settings, name);
  if (Status published = put_machine(*backend, machine); !published) return published.failure();
  return assemble(gather_facts(settings, name, machine, *backend), settings, name, machine);
}

}  // namespace dovrel::views
