// Comparing two versions of a project, either of which may be the project folder as it is now.
// Only reads: set by set what the DAW sees as changed, the plugins and other files that came
// and went, and how many bytes of new files the second version adds.
#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include "backend/backend.h"
#include "store/new_saves.h"
#include "store/store.h"
#include "store/versions.h"

namespace dovrel::store {
namespace {

// A plugin used in several sets appears once, so moving it from one set to another is no change.
// The format is part of the text, so the same name in two formats counts as two plugins.
std::set<std::string> plugin_texts(const daw::SetSummaries& sets) {
  std::set<std::string> texts;
  for (const auto& [path, summary] : sets) {
    for (const auto& plugin : summary.plugins)
      texts.insert(plugin.name + " (" + plugin.format + ")");
  }
  return texts;
}

// Sizes are kept by path because compare_saves adds them up for the files that are new.
std::map<std::string, std::uint64_t> other_files(const std::vector<records::FileEntry>& files,
                                                 const daw::Daw& daw) {
  std::map<std::string, std::uint64_t> out;
  for (const auto& file : files) {
    if (!daw.is_project_file(file.path)) out.insert_or_assign(file.path, file.size);
  }
  return out;
}

// Takes a set of strings or a map, and compares a map by key alone: a path on both sides with
// different sizes is in neither result. The order is that of `a`.
template <class Container>
std::vector<std::string> only_in(const Container& a, const Container& b) {
  std::vector<std::string> out;
  for (const auto& item : a) {
    if constexpr (std::is_same_v<typename Container::value_type, std::string>) {
      if (!b.count(item)) out.push_back(item);
    } else {
      if (!b.count(item.first)) out.push_back(item.first);
    }
  }
  return out;
}

}  // namespace

// The word "local" stands for the project folder, scanned afresh on each call; any other value is
// looked up as a save. Both ways fill the same struct, so compare_saves needn't know which it got.
Result<ComparisonSide> comparison_side(const records::Settings& settings, std::string_view project,
                                       std::string_view which) {
  if (which == "local") {
    auto local = local_project(settings, project);
    if (!local) return local.failure();
    auto files = scan_project(local->path);
    if (!files) return files.failure();
    auto sets = require_readable_sets(local->path, *files);
    if (!sets) return sets.failure();
    return ComparisonSide{"your current version", std::move(*files), std::move(*sets)};
  }
  // The one save compared is the only one read.
  std::vector<records::Save> saves;
  {
    auto backend = backend::open_backend(settings, project);
    saves = load_whole_saves(*backend, {std::string(which)});
  }
  auto save = find_save(saves, which);
  if (!save) return save.failure();
  return ComparisonSide{(*save)->user + ": \"" + (*save)->message + "\"", (*save)->files,
                        (*save)->sets};
}

Result<records::Comparison> compare_saves(const records::Settings& settings,
                                          std::string_view project, std::string_view first,
                                          std::string_view second) {
  auto a = comparison_side(settings, project, first);
  if (!a) return a.failure();
  auto b = comparison_side(settings, project, second);
  if (!b) return b.failure();
  // The second side's files choose the DAW for both sides, so a path is judged a set or another
  // file by the same rules in each.
  const daw::Daw& daw = daw::daw_for_files(b->files);

  records::Comparison out;
  out.a = a->label;
  out.b = b->label;
  // Joining the paths gives each set one row, in path order, whichever side it is on.
  std::set<std::string> paths;
  for (const auto& [path, summary] : a->sets) paths.insert(path);
  for (const auto& [path, summary] : b->sets) paths.insert(path);
  for (const std::string& path : paths) {
    records::SetComparison row;
    row.path = path;
    auto in_a = a->sets.find(path);
    auto in_b = b->sets.find(path);
    if (in_a != a->sets.end()) row.a = in_a->second;
    if (in_b != b->sets.end()) row.b = in_b->second;
    if (row.a && row.b) {
      row.lines = daw::opaque_change_note(daw, *row.a, *row.b);
    } else {
      // Each path came from at least one side, so here exactly one is filled: the second alone
      // means a new set, the first alone a deleted one.
      row.lines.push_back(row.b ? "new set" : "set deleted");
    }
    out.sets.push_back(std::move(row));
  }

  std::set<std::string> plugins_a = plugin_texts(a->sets);
  std::set<std::string> plugins_b = plugin_texts(b->sets);
  out.plugins_added = only_in(plugins_b, plugins_a);
  out.plugins_removed = only_in(plugins_a, plugins_b);

  auto files_a = other_files(a->files, daw);
  auto files_b = other_files(b->files, daw);
  out.samples_added = only_in(files_b, files_a);
  out.samples_removed = only_in(files_a, files_b);
  // The lookup can't fail, since these paths were taken from files_b. Only new paths count: if
  // kick.wav grows from 100 to 150 bytes and hat.wav arrives with 40, the sum is 40.
  for (const std::string& path : out.samples_added) out.bytes_added += files_b.at(path);
  return out;
}

}  // namespace dovrel::store
