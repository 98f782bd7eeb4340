// The history of a project is its save records and nothing else: no index, no head pointer.
// Every computer derives the same history from the same records.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "backend/backend.h"
#include "backend/record_access.h"
#include "base/parallel.h"
#include "base/text.h"
#include "ids/ids.h"
#include "records/json.h"
#include "store/store.h"

namespace dovrel::store {

bool is_valid_save_id(std::string_view id) {
  if (id.empty() || id.size() > 200) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

namespace {

// Whether lower-casing may change the text: it holds an ASCII capital or anything not ASCII.
bool may_lower(std::string_view text) {
  bool may = false;
  for (char c : text) may |= static_cast<unsigned char>(c) >= 0x80 || (c >= 'A' && c <= 'Z');
  return may;
}

// A set of texts with open addressing: the case test below puts every path of a version in
// one, and a node per path would cost more than the rest of the checks together. A slot is the
// top half of the text's hash and its place in `texts_` plus one (0: free), so the table of a
// version of 10,000 files stays in the cache; each thread keeps its table for the next version.
class TextSet {
 public:
  // Places are kept in the low 32 bits of a slot.
  static constexpr std::size_t kMaxTexts = 0xffffffffu;

  explicit TextSet(std::size_t expected) : slots_(kept().slots), texts_(kept().texts) {
    std::size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    slots_.assign(capacity, 0);
    texts_.clear();
    texts_.reserve(expected);
  }
  TextSet(const TextSet&) = delete;
  TextSet& operator=(const TextSet&) = delete;
  ~TextSet() {
    texts_.clear();
    // Keep a table for the usual project; give back the memory of an unusually large one.
    if (slots_.capacity() > kKeptSlots) std::vector<std::uint64_t>().swap(slots_);
    if (texts_.capacity() > kKeptSlots / 2) std::vector<std::string_view>().swap(texts_);
  }
  // False when an equal text is already in the set. The text must outlive the set.
  bool insert(std::string_view text) {
    std::uint64_t h = std::hash<std::string_view>{}(text);
    std::uint64_t tag = h & ~std::uint64_t(0xffffffff);
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = std::size_t(h) & mask;; i = (i + 1) & mask) {
      std::uint64_t slot = slots_[i];
      if (slot == 0) {
        texts_.push_back(text);
        slots_[i] = tag | std::uint64_t(texts_.size());
        return true;
      }
      if ((slot & ~std::uint64_t(0xffffffff)) == tag && texts_[(slot & 0xffffffff) - 1] == text) {
        return false;
      }
    }
  }

 private:
  static constexpr std::size_t kKeptSlots = std::size_t(1) << 16;
  struct Tables {
    std::vector<std::uint64_t> slots;
    std::vector<std::string_view> texts;
  };
  static Tables& kept() {
    thread_local Tables tables;
    return tables;
  }
  std::vector<std::uint64_t>& slots_;
  std::vector<std::string_view>& texts_;
};

}  // namespace

bool is_valid_save(const records::Save& save) {
  if (!is_valid_save_id(save.id)) return false;
  if (save.parent && (!is_valid_save_id(*save.parent) || *save.parent == save.id)) return false;
  if (save.merge && (!is_valid_save_id(save.merge->from) || save.merge->from == save.id)) {
    return false;
  }
  if (trim_white_space(save.branch).empty()) return false;
  // Paths that differ only in case would overwrite each other in a folder on Windows or macOS.
  if (save.files.size() >= TextSet::kMaxTexts) {
    std::set<std::string> lowered;
    for (const auto& file : save.files) {
      if (!ids::is_safe_relative_path(file.path) || !backend::is_content_hash(file.hash))
        return false;
      if (!lowered.insert(lower_case(file.path)).second) return false;
    }
    return true;
  }
  // A path that lower-casing leaves as it is goes into the set as it is; only the others are
  // copied.
  TextSet lowered(save.files.size());
  std::deque<std::string> copies;
  for (const auto& file : save.files) {
    if (!ids::is_safe_relative_path(file.path) || !backend::is_content_hash(file.hash))
      return false;
    std::string_view key = file.path;
    if (may_lower(file.path)) {
      std::string lower = lower_case(file.path);
      if (lower != file.path) key = copies.emplace_back(std::move(lower));
    }
    if (!lowered.insert(key)) return false;
  }
  return true;
}

namespace {

// Records above this many bytes in all are read on several threads; below it starting them
// costs more than it saves (and the state view already reads its projects side by side).
constexpr std::size_t kParallelBytes = std::size_t(16) << 20;
constexpr std::size_t kMaxReaders = 8;

std::optional<records::Save> read_save(const std::string& bytes) {
  auto save = records::from_json_bytes<records::Save>(bytes);
  if (save && is_valid_save(*save)) return std::move(*save);
  return std::nullopt;
}

// Each record read and checked into its own slot, so the list keeps the backend's order.
std::vector<std::optional<records::Save>> read_all(const std::vector<std::string>& stored) {
  std::vector<std::optional<records::Save>> read(stored.size());
  std::size_t bytes = 0;
  for (const auto& s : stored) bytes += s.size();
  std::size_t helpers = 0;
  if (bytes >= kParallelBytes && stored.size() > 1) {
    helpers = std::min<std::size_t>(
                  {stored.size(), kMaxReaders, std::max(1u, std::thread::hardware_concurrency())}) -
              1;
  }
  run_in_parallel(stored.size(), helpers + 1, [&](std::size_t i) {
    read[i] = read_save(stored[i]);
    return true;
  });
  return read;
}

}  // namespace

SaveHistory load_saves(backend::Backend& backend) {
  std::vector<std::string> stored = backend.read_record_data("saves");
  SaveHistory history;
  std::vector<std::optional<records::Save>> read = read_all(stored);
  history.saves.reserve(read.size());
  for (auto& save : read) {
    if (save) history.saves.push_back(std::move(*save));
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
