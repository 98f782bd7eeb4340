// Walks through a project's history for lines: every walk goes through the index built once
// when the saves are loaded, never through the whole list per step.
#include <algorithm>
#include <unordered_set>

#include "lines/lines.h"
#include "store/store.h"

namespace dovrel::lines {

History::History(std::vector<records::Save> saves) : saves_(std::move(saves)) {
  by_id_.reserve(saves_.size());
  for (const auto& save : saves_) {
    by_id_.emplace(save.id, &save);
    for (const auto& id : save.set_aside) set_aside_.insert(id);
  }
}

History load_history(backend::Backend& backend) {
  return History(store::load_save_outlines(backend, false).saves);
}

const records::Save* History::find(std::string_view id) const {
  auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : it->second;
}

std::set<std::string> History::ancestors(std::string_view id) const {
  std::set<std::string> reached;
  std::vector<std::string_view> stack{id};
  while (!stack.empty()) {
    std::string_view next = stack.back();
    stack.pop_back();
    if (!reached.emplace(next).second) continue;
    const records::Save* save = find(next);
    if (!save) continue;
    if (save->parent) stack.push_back(*save->parent);
    if (save->merge) stack.push_back(save->merge->from);
  }
  return reached;
}

const records::Save* History::merge_base(std::string_view a, std::string_view b) const {
  return merge_base(ancestors(a), ancestors(b));
}

// Ids sort by time, so the newest common ancestor is the largest id of one set that is in the
// other and names a save; walking the smaller set from its largest id stops at the first such.
const records::Save* History::merge_base(const std::set<std::string>& of_a,
                                         const std::set<std::string>& of_b) const {
  const std::set<std::string>& walked = of_a.size() <= of_b.size() ? of_a : of_b;
  const std::set<std::string>& other = &walked == &of_a ? of_b : of_a;
  for (auto it = walked.rbegin(); it != walked.rend(); ++it) {
    if (!other.contains(*it)) continue;
    if (const records::Save* save = find(*it)) return save;
  }
  return nullptr;
}

// One walk from b through views of the ids the saves hold, for a caller that checks many versions
// against one head: nothing is copied per step.
const records::Save* History::merge_base(const std::unordered_set<std::string_view>& of_a,
                                         std::string_view b) const {
  std::unordered_set<std::string_view> reached;
  std::vector<std::string_view> stack{b};
  const records::Save* best = nullptr;
  while (!stack.empty()) {
    std::string_view next = stack.back();
    stack.pop_back();
    if (!reached.insert(next).second) continue;
    const records::Save* save = find(next);
    if (!save) continue;
    if (of_a.contains(next) && (!best || save->id > best->id)) best = save;
    if (save->parent) stack.push_back(*save->parent);
    if (save->merge) stack.push_back(save->merge->from);
  }
  return best;
}

std::set<std::string> History::main_ancestors() const {
  auto newest = store::latest_on_branch(saves_, kMain);
  return newest ? ancestors(newest->id) : std::set<std::string>{};
}

// A merge of the shared version into the line whose line side already counts as shared: such a
// save carries no work of its own.
bool History::only_brings_in_main(const records::Save& save,
                                  const std::set<std::string>& in_main) const {
  const records::Save* at = &save;
  // Each step goes to a parent, so a chain of merges is walked once.
  for (std::size_t steps = 0; steps <= saves_.size(); ++steps) {
    if (!at->merge) return false;
    const records::Save* from = find(at->merge->from);
    if (!from || from->branch != kMain) return false;
    if (!at->parent || in_main.contains(*at->parent)) return true;
    const records::Save* parent = find(*at->parent);
    if (!parent) return false;
    at = parent;
  }
  return false;
}

std::vector<const records::Save*> History::line_saves_not_in(
    std::string_view line, const std::set<std::string>& in_main) const {
  std::vector<const records::Save*> waiting;
  for (auto it = saves_.rbegin(); it != saves_.rend(); ++it) {
    const records::Save& save = *it;
    if (save.safety || save.branch != line || in_main.contains(save.id)) continue;
    if (set_aside_.contains(save.id) || only_brings_in_main(save, in_main)) continue;
    waiting.push_back(&save);
  }
  return waiting;
}

KeyMaps History::collect_key_maps(std::string_view line) const {
  KeyMaps maps;
  for (const auto& save : saves_) {
    if (!save.merge) continue;
    const records::Save* from = find(save.merge->from);
    if (!from) continue;
    const bool share = save.branch == kMain && from->branch == line;
    const bool bring_in = save.branch == line && from->branch == kMain;
    if (!share && !bring_in) continue;
    for (const auto& [set, pairs] : save.merge->ids) {
      for (const auto& [first, second] : pairs) {
        if (first == second) continue;
        if (share) {
          maps[set].insert_or_assign(first, second);
        } else {
          maps[set].insert_or_assign(second, first);
        }
      }
    }
  }
  return maps;
}

}  // namespace dovrel::lines
