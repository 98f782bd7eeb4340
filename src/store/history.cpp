// The history of a project is its save records and nothing else: no index, no head pointer.
// Every computer derives the same history from the same records.
#include <algorithm>
#include <map>
#include <set>

#include "backend/backend.h"
#include "ids/ids.h"
#include "records/json.h"
#include "store/store.h"
#include "store/text.h"

namespace dovrel::store {

bool is_valid_save_id(std::string_view id) {
  if (id.empty() || id.size() > 200) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_';
  });
}

bool is_valid_save(const records::Save& save) {
  if (!is_valid_save_id(save.id)) return false;
  if (save.parent && (!is_valid_save_id(*save.parent) || *save.parent == save.id)) return false;
  if (save.merge && (!is_valid_save_id(save.merge->from) || save.merge->from == save.id)) {
    return false;
  }
  if (trim_white_space(save.branch).empty()) return false;
  // Paths that differ only in case would overwrite each other in a folder on Windows or macOS.
  std::set<std::string> lowered;
  for (const auto& file : save.files) {
    if (!ids::is_safe_relative_path(file.path)) return false;
    if (!backend::is_content_hash(file.hash)) return false;
    if (!lowered.insert(daw::lower_case(file.path)).second) return false;
  }
  return true;
}

SaveHistory load_saves(backend::Backend& backend) {
  std::vector<std::string> stored = backend.read_record_data("saves");
  SaveHistory history;
  for (const std::string& bytes : stored) {
    auto save = records::from_json_bytes<records::Save>(bytes);
    if (save && is_valid_save(*save)) history.saves.push_back(std::move(*save));
  }
  std::stable_sort(history.saves.begin(), history.saves.end(),
                   [](const auto& a, const auto& b) { return a.id < b.id; });
  history.damaged = stored.size() - history.saves.size();
  return history;
}

std::vector<const records::Save*> history_tips(const std::vector<records::Save>& saves) {
  // When two saves share an id, the later one in the list decides its branch.
  std::map<std::string_view, std::string_view> branch_of;
  for (const auto& save : saves) branch_of.insert_or_assign(save.id, save.branch);
  std::set<std::string_view> continued;
  auto mark = [&](const records::Save& save, const std::string& id) {
    auto it = branch_of.find(id);
    if (it != branch_of.end() && it->second == save.branch) continued.insert(it->first);
  };
  for (const auto& save : saves) {
    if (save.safety) continue;
    if (save.parent) mark(save, *save.parent);
    if (save.merge) mark(save, save.merge->from);
  }
  std::vector<const records::Save*> tips;
  for (const auto& save : saves) {
    if (!save.safety && !continued.count(save.id)) tips.push_back(&save);
  }
  return tips;
}

std::vector<const records::Save*> branch_heads(const std::vector<records::Save>& saves,
                                               std::string_view branch) {
  std::set<std::string_view> set_aside;
  for (const auto& save : saves) {
    for (const auto& id : save.set_aside) set_aside.insert(id);
  }
  std::vector<const records::Save*> heads;
  for (const records::Save* tip : history_tips(saves)) {
    if (tip->branch == branch && !set_aside.count(tip->id)) heads.push_back(tip);
  }
  return heads;
}

Result<const records::Save*> find_save(const std::vector<records::Save>& saves,
                                       std::string_view id) {
  for (const auto& save : saves) {
    if (save.id == id) return &save;
  }
  return fail(
      "That version isn't on this computer yet: it may still be syncing, or Dovrel can't reach "
      "Dovrel Sync right now. Try again in a bit.");
}

Status put_save(backend::Backend& backend, std::string_view id, const records::Save& save) {
  return backend::put_record(backend, "saves", id, save);
}

}  // namespace dovrel::store
