// The two records behind suggestions: the roles the sharer set, and each installation's record of
// what it saved as a suggestion and how it answered others'. Every call reads the exchange place
// again; a record that is missing or doesn't read counts as absent.
#include <algorithm>

#include "backend/record_access.h"
#include "lines/lines.h"
#include "store/store.h"

namespace dovrel::lines {

namespace {

// Decides whether a line's work counts as a suggestion, either by the user's role or because one
// of its unshared saves is on record as suggested. load_roles finds the sharer through the
// project's first version and takes the newest roles record from that installation. load_all_mine
// merges every installation's record into one view of suggested saves and answers. is_suggesting
// asks the roles first and turns to those records only if they don't settle it.
constexpr std::string_view kSuggestKind = "suggest";
constexpr std::string_view kRolesKind = "roles";

}  // namespace

records::Mine load_mine(backend::Backend& backend, const records::Settings& settings) {
  return backend::get_record<records::Mine>(backend, kSuggestKind,
                                            store::installation_record_name(settings))
      .value_or(records::Mine{});
}

Status write_mine(backend::Backend& backend, const records::Settings& settings,
                  records::Mine mine) {
  // Whatever name the caller's record carries is replaced by the current one from the settings.
  mine.user = settings.user;
  return backend::put_record(backend, kSuggestKind, store::installation_record_name(settings),
                             mine);
}

AllMine load_all_mine(backend::Backend& backend) {
  AllMine all;
  for (auto& mine : backend::list_records<records::Mine>(backend, kSuggestKind)) {
    all.suggested.insert(mine.suggested.begin(), mine.suggested.end());
    for (auto& [head, answer] : mine.answers) {
      // Every refusal is kept here, even if a newer answer took the suggestion. This has to come
      // before the move below, which empties answer.
      if (!answer.taken) all.declined[head].push_back(answer);
      auto [kept, added] = all.answers.try_emplace(head, answer);
      // The newest answer for a head wins; on equal times the one read first stays.
      if (!added && answer.time > kept->second.time) kept->second = std::move(answer);
    }
  }
  return all;
}

const records::Save* first_version(const std::vector<records::Save>& saves) {
  const records::Save* first = nullptr;
  for (const auto& save : saves) {
    if (save.parent || save.merge) continue;
    // Taking the smallest id makes the choice independent of the order of saves when several have
    // neither parent nor merge.
    if (!first || save.id < first->id) first = &save;
  }
  return first;
}

bool same_installation(std::string_view install_a, std::string_view machine_a,
                       std::string_view install_b, std::string_view machine_b) {
  // Two install ids settle it alone, so different ids on one machine are different installations.
  // If either is empty, the machine names decide.
  if (!install_a.empty() && !install_b.empty()) return install_a == install_b;
  return machine_a == machine_b;
}

bool is_sharer(const records::Settings& settings, const records::Save& first) {
  return same_installation(settings.install, settings.machine, first.install, first.machine);
}

records::Roles load_roles(backend::Backend& backend, const std::vector<records::Save>& saves) {
  const records::Save* first = first_version(saves);
  if (!first) return {};
  std::optional<records::Roles> in_force;
  for (auto& roles : backend::list_records<records::Roles>(backend, kRolesKind)) {
    // Anyone can write a roles record; only the sharer's installation's records count.
    if (!same_installation(roles.install, roles.machine, first->install, first->machine)) continue;
    // On equal times the record listed later wins, because of the >=.
    if (!in_force || roles.time >= in_force->time) in_force = std::move(roles);
  }
  return in_force.value_or(records::Roles{});
}

bool suggests_by_role(const records::Roles& roles, std::string_view user) {
  return roles.everyone ||
         std::find(roles.suggest.begin(), roles.suggest.end(), user) != roles.suggest.end();
}

bool is_suggesting(const records::Settings& settings, std::string_view project,
                   backend::Backend& backend, const History& history) {
  auto entry = settings.projects.find(std::string(project));
  if (entry == settings.projects.end() || entry->second.branch == kMain) return false;
  if (suggests_by_role(load_roles(backend, history.saves()), settings.user)) return true;
  const AllMine all = load_all_mine(backend);
  // With nothing suggested, no line save could match, so the walk through the ancestry is spared.
  if (all.suggested.empty()) return false;
  for (const records::Save* save :
       history.line_saves_not_in(entry->second.branch, history.main_ancestors())) {
    if (all.suggested.contains(save->id)) return true;
  }
  return false;
}

bool is_suggesting(const records::Settings& settings, std::string_view project) {
  auto entry = settings.projects.find(std::string(project));
  if (entry == settings.projects.end() || entry->second.branch == kMain) return false;
  auto backend = backend::open_backend(settings, project);
  return is_suggesting(settings, project, *backend, load_history(*backend));
}

}  // namespace dovrel::lines
