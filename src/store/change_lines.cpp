// The change lines a save carries and the project view shows: one change per line, in a fixed
// order, since the page lists them as they are.
#include <algorithm>
#include <map>

#include "store/base_files.h"
#include "store/store.h"

namespace dovrel::store {

// Goes through `after` first and `before` second, so lines for new and changed sets come ahead of
// those for deleted ones, each group in the order its container gives.
std::vector<std::string> list_set_changes(const daw::SetSummaries& before,
                                          const daw::SetSummaries& after) {
  // Paths from both sides are gathered so that a DAW can still be found when one side is empty, as
  // when each set is new or each was deleted. If the paths point to none, Live's rules are used.
  std::vector<std::string> paths;
  for (const auto& [path, summary] : after) paths.push_back(path);
  for (const auto& [path, summary] : before) paths.push_back(path);
  const daw::Daw* found = daw::daw_for_paths(paths);
  const daw::Daw& daw = found ? *found : daw::live_daw();
  // Two sets on either side are enough for headers, even if just one of them changed: with one set
  // before and two after, the changed set's lines still stand under its "[path]".
  bool headers = before.size() > 1 || after.size() > 1;

  std::vector<std::string> lines;
  for (const auto& [path, summary] : after) {
    auto earlier = before.find(path);
    if (earlier == before.end()) {
      lines.push_back("new set " + path);
      continue;
    }
    std::vector<std::string> set_lines = daw::opaque_change_note(daw, earlier->second, summary);
    // This check comes before the header is pushed, so a set with nothing to tell leaves no bare
    // header behind.
    if (set_lines.empty()) continue;
    if (headers) lines.push_back("[" + path + "]");
    lines.insert(lines.end(), set_lines.begin(), set_lines.end());
  }
  for (const auto& [path, summary] : before) {
    if (!after.count(path)) lines.push_back("set " + path + " deleted");
  }
  return lines;
}

// Counts by kind and leaves out zero counts: two samples and a set added and one sample removed
// give "2 new file(s), 1 file(s) removed". When the changes are to sets alone, or there are none,
// the result is nullopt, not an empty line.
std::optional<std::string> describe_file_changes(const records::LocalChanges& changes) {
  auto count = [](const std::vector<std::string>& paths) {
    std::size_t n = 0;
    // Sets count as 0 because list_set_changes gives them lines of their own.
    for (const auto& path : paths) n += daw::is_set_path(path) ? 0 : 1;
    return n;
  };
  std::size_t added = count(changes.added);
  std::size_t modified = count(changes.modified);
  std::size_t removed = count(changes.removed);
  std::string line;
  auto part = [&](std::size_t n, const char* words) {
    if (n == 0) return;
    if (!line.empty()) line += ", ";
    line += std::to_string(n) + words;
  };
  part(added, " new file(s)");
  part(modified, " changed file(s)");
  part(removed, " file(s) removed");
  if (line.empty()) return std::nullopt;
  return line;
}

namespace {

// A file list seen through its paths and hashes, whether kept as entries or as a compact table.
struct EntryList {
  // Borrowed, and the views handed out point into it, so the list must outlive both.
  const std::vector<records::FileEntry>& files;
  std::size_t size() const { return files.size(); }
  std::string_view path(std::size_t i) const { return files[i].path; }
  std::string_view hash(std::size_t i) const { return files[i].hash; }
};
struct TableList {
  const records::FileTable& table;
  std::size_t size() const { return table.rows.size(); }
  std::string_view path(std::size_t i) const { return table.path(table.rows[i]); }
  std::string_view hash(std::size_t i) const { return table.hash(table.rows[i]); }
};

// Equal neighbours fail too, so true rules out repeated paths as well as disorder. Lists of no or
// one file pass.
template <class List>
bool strictly_sorted(const List& files) {
  for (std::size_t i = 1; i < files.size(); ++i) {
    if (!(files.path(i - 1) < files.path(i))) return false;
  }
  return true;
}

// A list that names a path twice counts its last entry, as when each is looked up by path.
template <class Earlier, class Later>
records::LocalChanges diff_through_maps(const Earlier& earlier, const Later& later) {
  // The maps hold views into both lists; strings are made just for the paths put in the result.
  // Their ordering also gives the result in path order, matching what the single pass in
  // diff_lists yields.
  std::map<std::string_view, std::string_view> before;
  for (std::size_t i = 0; i < earlier.size(); ++i) {
    before.insert_or_assign(earlier.path(i), earlier.hash(i));
  }
  std::map<std::string_view, std::string_view> after;
  for (std::size_t i = 0; i < later.size(); ++i) {
    after.insert_or_assign(later.path(i), later.hash(i));
  }
  records::LocalChanges changes;
  for (const auto& [path, hash] : after) {
    auto it = before.find(path);
    if (it == before.end()) {
      changes.added.emplace_back(path);
    } else if (it->second != hash) {
      changes.modified.emplace_back(path);
    }
  }
  for (const auto& [path, hash] : before) {
    if (!after.count(path)) changes.removed.emplace_back(path);
  }
  return changes;
}

// With a, b, d earlier and b, c, d later, where b's hash differs, the pass finds a removed, b
// modified, c added, and d matched without a change.
template <class Earlier, class Later>
records::LocalChanges diff_lists(const Earlier& earlier, const Later& later) {
  // Scans and the saves made from them list files in path order, so one pass over both does.
  if (!strictly_sorted(earlier) || !strictly_sorted(later)) {
    return diff_through_maps(earlier, later);
  }
  records::LocalChanges changes;
  std::size_t before = 0;
  for (std::size_t i = 0; i < later.size(); ++i) {
    std::string_view path = later.path(i);
    // Later paths only grow from here, so an earlier path that sorts before this one can't turn up
    // any more.
    while (before < earlier.size() && earlier.path(before) < path) {
      changes.removed.emplace_back(earlier.path(before++));
    }
    if (before < earlier.size() && earlier.path(before) == path) {
      if (earlier.hash(before) != later.hash(i)) changes.modified.emplace_back(path);
      // A matched file is stepped over whether or not its hash changed; otherwise the next turn of
      // the loop would count it as removed.
      ++before;
    } else {
      changes.added.emplace_back(path);
    }
  }
  // What is left sorts after the last later path; when the later list is empty, that is the whole
  // earlier list.
  for (; before < earlier.size(); ++before) changes.removed.emplace_back(earlier.path(before));
  return changes;
}

}  // namespace

records::LocalChanges diff_files(const std::vector<records::FileEntry>& earlier,
                                 const std::vector<records::FileEntry>& later) {
  return diff_lists(EntryList{earlier}, EntryList{later});
}

records::LocalChanges diff_files(const records::FileTable& earlier,
                                 const std::vector<records::FileEntry>& later) {
  return diff_lists(TableList{earlier}, EntryList{later});
}

// Set lines come first, and the file counts add at most one line at the end.
std::vector<std::string> describe_changes(const records::Save& previous,
                                          const records::Save& save) {
  std::vector<std::string> lines = list_set_changes(previous.sets, save.sets);
  if (auto files = describe_file_changes(diff_files(previous.files, save.files))) {
    lines.push_back(std::move(*files));
  }
  return lines;
}

}  // namespace dovrel::store
