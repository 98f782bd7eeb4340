// Questions about a loaded history that going to a version, lines and the views ask.
#include <map>
#include <vector>

#include "store/store.h"
#include "store/versions.h"

namespace dovrel::store {
namespace {

// The save with the greatest id; on equal ids the later one in the list.
template <class It, class Get>
const records::Save* newest(It first, It last, Get get) {
  const records::Save* best = nullptr;
  for (; first != last; ++first) {
    // The address of this element outlives the loop, so get has to return a reference into the
    // caller's list; a returned copy would leave best dangling.
    const records::Save& save = get(*first);
    // Ids compare as text, so "9" would rank above "10".
    if (!best || save.id >= best->id) best = &save;
  }
  return best;
}

}  // namespace

std::optional<records::Save> latest_on_branch(const std::vector<records::Save>& saves,
                                              std::string_view branch) {
  std::vector<const records::Save*> heads = branch_heads(saves, branch);
  if (const records::Save* head = newest(
          heads.begin(), heads.end(), [](const records::Save* s) -> const auto& { return *s; })) {
    // The caller gets a copy, which stays valid after saves is gone.
    return *head;
  }
  std::vector<const records::Save*> on_branch;
  for (const auto& save : saves) {
    if (save.branch == branch && !save.safety) on_branch.push_back(&save);
  }
  if (const records::Save* last = newest(
          on_branch.begin(), on_branch.end(),
          [](const records::Save* s) -> const auto& { return *s; })) {
    return *last;
  }
  return std::nullopt;
}

std::string branch_ahead(const std::vector<records::Save>& saves,
                         const records::LocalProject& local) {
  // The lookup comes last, so the history is searched only for an own line not named "main".
  if (!local.own_line || local.branch == "main" || latest_on_branch(saves, local.branch)) {
    return local.branch;
  }
  return "main";
}

std::set<std::string> ancestors_of(const std::vector<records::Save>& saves, std::string_view id) {
  // The keys are views into the ids in saves; on duplicate ids the later save wins.
  std::map<std::string_view, const records::Save*> by_id;
  for (const auto& save : saves) by_id.insert_or_assign(save.id, &save);
  std::set<std::string> reached;
  std::vector<std::string> stack{std::string(id)};
  while (!stack.empty()) {
    std::string next = std::move(stack.back());
    stack.pop_back();
    // Inserting before the lookup keeps ids without a save in the answer, and ends the walk on a
    // cycle. With d on b merging c, and b and c both on a, the second a is skipped here.
    if (!reached.insert(next).second) continue;
    auto it = by_id.find(next);
    if (it == by_id.end()) continue;
    if (it->second->parent) stack.push_back(*it->second->parent);
    if (it->second->merge) stack.push_back(it->second->merge->from);
  }
  return reached;
}

}  // namespace dovrel::store
