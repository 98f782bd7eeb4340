// The suggestions view of a project. Everything but the merge previews is read anew on every
// build; a preview reads and compares whole Live sets, and the view is built for every project on
// every refresh of the page, so each preview is kept per (project, head, shared version's newest
// save) for the life of the process. A new save on either side gives a new key.
#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <variant>

#include "lines/lines.h"
#include "platform/platform.h"
#include "store/store.h"
#include "suggest/suggest.h"

namespace dovrel::suggest {
namespace {

using records::SuggestedPart;
using records::SuggestionEntry;
// The parts a suggestion changes (left_before unset), or why they couldn't be worked out.
using Outcome = std::variant<std::vector<SuggestedPart>, std::string>;

std::mutex& cache_mutex() {
  static std::mutex m;
  return m;
}
std::unordered_map<std::string, Outcome>& preview_cache() {
  static std::unordered_map<std::string, Outcome> cache;
  return cache;
}

bool is_change(records::Change change) {
  return change == records::Change::Weak || change == records::Change::Changed ||
         change == records::Change::Added || change == records::Change::Removed;
}

Outcome work_out_parts(lines::MergeSource& source, const records::Settings& settings,
                       std::string_view project, const std::string& head) {
  auto plan = lines::merge_preview(source, settings, project, head, lines::kMain);
  if (!plan) return plan.error();
  std::vector<SuggestedPart> parts;
  for (const auto& [set, set_plan] : plan->sets) {
    for (const auto& row : set_plan.items) {
      const bool ask = row.action == records::Action::Ask;
      if (!ask && (row.action == records::Action::Keep || !is_change(row.incoming))) continue;
      parts.push_back({set, row.key, row.name, row.what, row.incoming, ask, false});
    }
  }
  return parts;
}

// What one build reads for its previews: the saves it loaded already, and what the merge checks
// read beyond them, opened at the first preview that isn't kept and shared by the rest.
struct PreviewReads {
  std::shared_ptr<const lines::History> history;
  std::optional<lines::MergeSource> source;
};

// The lock is held only to look up and to insert: two builds may work out the same preview at
// once, and the later insert wins.
Outcome preview_parts(const records::Settings& settings, std::string_view project,
                      PreviewReads& reads, const std::string& head, const std::string& main_head) {
  std::string key = std::string(project) + "|" + head + ">" + main_head;
  {
    std::lock_guard lock(cache_mutex());
    auto found = preview_cache().find(key);
    if (found != preview_cache().end()) return found->second;
  }
  if (!reads.source) {
    reads.source.emplace(settings, project, reads.history);
    // The build found the shared version's newest save in the same history.
    reads.source->know_latest(lines::kMain, reads.history->find(main_head));
  }
  Outcome outcome = work_out_parts(*reads.source, settings, project, head);
  std::lock_guard lock(cache_mutex());
  preview_cache().insert_or_assign(std::move(key), outcome);
  return outcome;
}

using LeftOut = std::set<std::pair<std::string, std::string>>;  // (set path, key)

// Per line, what the shared version's merges of that line's work left out.
std::map<std::string, LeftOut> left_out_by_line(const lines::History& history,
                                                const std::set<std::string>& in_main) {
  std::map<std::string, LeftOut> left;
  for (const auto& save : history.saves()) {
    if (!save.merge || save.merge->left.empty() || !in_main.contains(save.id)) continue;
    const records::Save* from = history.find(save.merge->from);
    if (!from) continue;
    for (const auto& [set, keys] : save.merge->left) {
      for (const auto& key : keys) left[from->branch].emplace(set, key);
    }
  }
  return left;
}

// Days since the head was saved, counted in whole hours; 0 when its time doesn't read.
double age_in_days(const std::string& time) {
  auto at = store::parse_rfc3339(time);
  if (!at) return 0;
  const auto hours = std::chrono::duration_cast<std::chrono::hours>(platform::now() - *at);
  return double(hours.count()) / 24.0;
}

// What every entry of one build shares.
struct Build {
  const records::Settings& settings;
  std::string_view project;
  const records::View& view;
  std::optional<std::string> holder;     // another installation that holds the set
  std::optional<std::string> my_branch;  // this computer's branch, when the project is here
  std::optional<std::string> main_head;
  lines::AllMine all;
  std::map<std::string, LeftOut> left;
  PreviewReads reads;
};

void decide_take(const Build& b, SuggestionEntry& entry, const records::Save& head) {
  const records::Roles& roles = b.view.roles;
  const std::string days = days_text(roles.wait_days);
  auto refuse = [&](std::string why) {
    entry.can_take = false;
    entry.why = std::move(why);
  };
  const bool listed =
      std::find(roles.suggest.begin(), roles.suggest.end(), b.settings.user) != roles.suggest.end();
  if (b.holder) return refuse(*b.holder + " has the set: it can go in once they hand back.");
  if (entry.mine) {
    if (!roles.everyone || listed) return refuse("Someone else takes it in.");
    if (entry.answer)
      return refuse("Someone answered it: change it and save again to ask once more.");
    if (age_in_days(head.time) >= double(roles.wait_days)) {
      entry.can_take = true;
      entry.why = "Nobody answered in " + days + ", so you may take it in yourself.";
      return;
    }
    return refuse("Someone else takes it in. If nobody answers in " + days +
                  ", you may take it in yourself.");
  }
  if (listed) return refuse("You suggest in this project: someone who merges takes it in.");
  entry.can_take = true;
}

void describe_parts(Build& b, const std::string& line, SuggestionEntry& entry) {
  if (!b.main_head) return;
  Outcome outcome = preview_parts(b.settings, b.project, b.reads, entry.head, *b.main_head);
  if (auto* problem = std::get_if<std::string>(&outcome)) {
    entry.problem = std::move(*problem);
    return;
  }
  entry.parts = std::get<std::vector<SuggestedPart>>(std::move(outcome));
  auto left = b.left.find(line);
  if (left == b.left.end()) return;
  for (auto& part : entry.parts) part.left_before = left->second.contains({part.set, part.key});
}

// The line's entry, or none when nothing of it waits or its work goes in by itself.
std::optional<SuggestionEntry> line_entry(Build& b, const lines::History& history,
                                          const std::set<std::string>& in_main,
                                          const std::string& line) {
  const std::vector<const records::Save*> waiting = history.line_saves_not_in(line, in_main);
  if (waiting.empty()) return std::nullopt;
  const records::Save& head = *waiting.front();
  const bool marked = std::any_of(waiting.begin(), waiting.end(), [&](const records::Save* s) {
    return b.all.suggested.contains(s->id);
  });
  if (!b.view.roles.everyone && !lines::suggests_by_role(b.view.roles, head.user) && !marked)
    return std::nullopt;
  SuggestionEntry entry;
  entry.line = line;
  entry.user = head.user;
  entry.head = head.id;
  // Named by its maker's own newest words, not by a bring-in Dovrel wrote on top of them.
  auto own = std::find_if(waiting.begin(), waiting.end(),
                          [&](const records::Save* s) { return !history.brings_in_main(*s); });
  entry.message = own != waiting.end() ? (*own)->message : head.message;
  entry.time = head.time;
  for (const records::Save* save : waiting) entry.saves.push_back(save->id);
  entry.mine =
      b.my_branch == line && store::is_this_installation(head.install, head.machine, b.settings);
  if (auto answer = b.all.answers.find(head.id); answer != b.all.answers.end())
    entry.answer = answer->second;
  decide_take(b, entry, head);
  describe_parts(b, line, entry);
  return entry;
}

}  // namespace

records::View suggest_view(const records::Settings& settings, std::string_view project,
                           backend::Backend& backend, const std::vector<records::Save>& saves,
                           const std::optional<records::Turn>& holder) {
  records::View view;
  view.roles = lines::load_roles(backend, saves);
  view.me_suggests = lines::suggests_by_role(view.roles, settings.user);
  if (const records::Save* first = lines::first_version(saves)) {
    view.sharer = first->user;
    view.can_set_roles = lines::is_sharer(settings, *first);
  }
  auto shared = std::make_shared<const lines::History>(saves);
  const lines::History& history = *shared;
  Build b{settings, project, view, std::nullopt, std::nullopt, std::nullopt, {}, {}, {shared, {}}};
  b.all = lines::load_all_mine(backend);
  if (holder && !store::is_this_installation(holder->install, holder->machine, settings))
    b.holder = holder->user;
  if (auto entry = settings.projects.find(std::string(project)); entry != settings.projects.end())
    b.my_branch = entry->second.branch;
  std::set<std::string> in_main;
  if (auto newest = store::latest_on_branch(saves, lines::kMain)) {
    b.main_head = newest->id;
    in_main = history.ancestors(newest->id);
  }
  b.left = left_out_by_line(history, in_main);

  std::set<std::string> line_names;
  for (const auto& save : saves) {
    if (save.branch != lines::kMain && !save.safety) line_names.insert(save.branch);
  }
  for (const std::string& line : line_names) {
    if (auto entry = line_entry(b, history, in_main, line))
      view.suggestions.push_back(std::move(*entry));
  }
  std::stable_sort(
      view.suggestions.begin(), view.suggestions.end(),
      [](const SuggestionEntry& a, const SuggestionEntry& b) { return a.time > b.time; });
  return view;
}

records::View suggest_view(const records::Settings& settings, std::string_view project) {
  auto backend = backend::open_backend(settings, project);
  const std::vector<records::Save> saves = store::load_save_outlines(*backend, false).saves;
  return suggest_view(settings, project, *backend, saves, store::current_holder(*backend));
}

}  // namespace dovrel::suggest
