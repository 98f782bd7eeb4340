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

namespace {

// The newer of two saves by id; either may be null.
const records::Save* newer(const records::Save* a, const records::Save* b) {
  if (!a) return b;
  if (!b) return a;
  return b->id > a->id ? b : a;
}

}  // namespace

History::HeadAncestry History::head_ancestry(std::string_view head) const {
  HeadAncestry ancestry;
  const records::Save* start = find(head);
  if (!start) return ancestry;  // no save of that id: nothing below it can be a merge base
  std::vector<std::string_view> stack{start->id};
  while (!stack.empty()) {
    std::string_view next = stack.back();
    stack.pop_back();
    if (!ancestry.ids.insert(next).second) continue;
    const records::Save* save = find(next);
    if (!save) continue;
    if (save->parent) stack.push_back(*save->parent);
    if (save->merge) stack.push_back(save->merge->from);
  }
  return ancestry;
}

// The newest save at or below one of the head's ancestors, worked out after its parents' (each
// once for the life of the ancestry). A loop in the parent links marks the ancestry cyclic.
const records::Save* History::newest_below(HeadAncestry& head, std::string_view id) const {
  std::unordered_set<std::string_view> on_path;
  std::vector<std::pair<std::string_view, bool>> stack{{id, false}};
  while (!stack.empty()) {
    const auto [next, expanded] = stack.back();
    if (head.newest_below.contains(next)) {
      stack.pop_back();
      continue;
    }
    const records::Save* save = find(next);
    if (!expanded) {
      stack.back().second = true;
      if (!on_path.insert(next).second) {
        head.cyclic = true;
        return nullptr;
      }
      if (save && save->parent) stack.push_back({*save->parent, false});
      if (save && save->merge) stack.push_back({save->merge->from, false});
      continue;
    }
    const records::Save* best = save;
    if (save && save->parent) best = newer(best, head.newest_below.at(*save->parent));
    if (save && save->merge) best = newer(best, head.newest_below.at(save->merge->from));
    head.newest_below.emplace(next, best);
    on_path.erase(next);
    stack.pop_back();
  }
  return head.newest_below.at(id);
}

// The head's ancestors are closed under parent links, so every common ancestor lies at or below a
// first ancestor met on the way down from b: the walk stops there and takes the newest below it.
const records::Save* History::merge_base(HeadAncestry& head, std::string_view b) const {
  std::unordered_set<std::string_view> reached;
  std::vector<std::string_view> stack{b};
  const records::Save* best = nullptr;
  while (!stack.empty() && !head.cyclic) {
    std::string_view next = stack.back();
    stack.pop_back();
    if (!reached.insert(next).second) continue;
    if (head.ids.contains(next)) {
      best = newer(best, newest_below(head, next));
      continue;
    }
    const records::Save* save = find(next);
    if (!save) continue;
    if (save->parent) stack.push_back(*save->parent);
    if (save->merge) stack.push_back(save->merge->from);
  }
  if (!head.cyclic) return best;
  // Looping links are never written by Dovrel; the plain walk over both sets answers them.
  std::set<std::string> of_head(head.ids.begin(), head.ids.end());
  return merge_base(of_head, ancestors(b));
}

std::set<std::string> History::main_ancestors() const {
  auto newest = store::latest_on_branch(saves_, kMain);
  return newest ? ancestors(newest->id) : std::set<std::string>{};
}

bool History::brings_in_main(const records::Save& save) const {
  if (!save.merge) return false;
  const records::Save* from = find(save.merge->from);
  return from && from->branch == kMain;
}

// A merge of the shared version into the line whose line side already counts as shared: such a
// save carries no work of its own.
bool History::only_brings_in_main(const records::Save& save,
                                  const std::set<std::string>& in_main) const {
  const records::Save* at = &save;
  // Each step goes to a parent, so a chain of merges is walked once.
  for (std::size_t steps = 0; steps <= saves_.size(); ++steps) {
    if (!brings_in_main(*at)) return false;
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
