// The version rows of the project view: one row per save, the newer version the user is behind,
// and the competing heads of a fork.
#include <algorithm>

#include "store/store.h"
#include "views/project_view.h"

namespace dovrel::views {

VersionSets version_sets(const std::vector<records::Save>& saves) {
  VersionSets sets;
  for (const records::Save* tip : store::history_tips(saves)) sets.tip_ids.insert(tip->id);
  for (const auto& save : saves) {
    for (const auto& id : save.set_aside) sets.aside_ids.insert(id);
  }
  return sets;
}

std::uint64_t FilePresence::missing_count(const std::vector<records::FileEntry>& files) {
  // Where each entry's answer is kept: the map's nodes stay put, and an index into a node's
  // list survives later sizes being added to it.
  std::vector<std::pair<std::vector<Known>*, std::size_t>> slots;
  slots.reserve(files.size());
  // Ask once, in one request, for the contents this object hasn't seen yet.
  std::vector<backend::HashAndSize> ask;
  std::vector<std::size_t> asked;  // the entry each question came from
  for (std::size_t i = 0; i < files.size(); ++i) {
    const records::FileEntry& file = files[i];
    auto it = known_.find(std::string_view(file.hash));
    if (it == known_.end()) it = known_.emplace(file.hash, std::vector<Known>{}).first;
    std::vector<Known>& sizes = it->second;
    std::size_t k = 0;
    while (k < sizes.size() && sizes[k].size != file.size) ++k;
    if (k == sizes.size()) {
      sizes.push_back({file.size, false});
      ask.push_back({file.hash, file.size});
      asked.push_back(i);
    }
    slots.emplace_back(&sizes, k);
  }
  if (!ask.empty()) {
    // The answer keeps the order of the question, so it lines up with `ask`.
    std::vector<std::string> missing = backend_.missing_hashes(ask);
    std::size_t next = 0;
    for (std::size_t q = 0; q < ask.size() && next < missing.size(); ++q) {
      if (missing[next] == ask[q].hash) {
        auto [sizes, k] = slots[asked[q]];
        (*sizes)[k].missing = true;
        ++next;
      }
    }
  }

  std::uint64_t count = 0;
  for (const auto& [sizes, k] : slots) count += (*sizes)[k].missing ? 1 : 0;
  return count;
}

records::SaveView save_view(FilePresence& presence, const records::Save& save,
                            const records::Machine& machine, const std::optional<std::string>& base,
                            const IdSet& tip_ids, bool aside, const store::OutlineFacts* facts) {
  records::SaveView row;
  row.id = save.id;
  row.parent = save.parent;
  row.branch = save.branch;
  row.user = save.user;
  row.machine = save.machine;
  row.time = save.time;
  row.message = save.message;
  row.changes = save.changes;
  row.files = facts ? facts->files : save.files.size();
  if (facts) row.bytes = facts->bytes;
  for (const auto& file : save.files) row.bytes += file.size;
  row.is_base = base && save.id == *base;
  row.is_head = tip_ids.count(save.id) > 0;
  row.waiting_files = facts ? facts->waiting : presence.missing_count(save.files);
  row.mine = (!save.install.empty() && !machine.install.empty()) ? save.install == machine.install
                                                                 : save.machine == machine.machine;
  row.aside = aside;
  row.safety = save.safety;
  if (facts) row.counts = facts->counts;
  for (const auto& [path, summary] : save.sets) {
    auto tracks = std::count_if(summary.tracks.begin(), summary.tracks.end(),
                                [](const records::Track& t) { return t.kind != "main"; });
    row.counts.emplace(path,
                       std::pair(std::uint64_t(tracks), std::uint64_t(summary.plugins.size())));
  }
  if (save.merge) row.merged_from = save.merge->from;
  return row;
}

VersionRows::VersionRows(backend::Backend& backend, const std::vector<records::Save>& saves,
                         records::Machine machine, std::optional<std::string> base)
    : presence_(backend),
      saves_(saves),
      machine_(std::move(machine)),
      base_(std::move(base)),
      sets_(version_sets(saves)) {}

VersionRows::VersionRows(backend::Backend& backend, const store::SaveOutlines& outlines,
                         records::Machine machine, std::optional<std::string> base)
    : VersionRows(backend, outlines.saves, std::move(machine), std::move(base)) {
  facts_ = &outlines.facts;
}

records::SaveView VersionRows::row(const records::Save& save) {
  const store::OutlineFacts* facts = nullptr;
  if (facts_) {
    // Outlines have one save per id, in id order; a row may be of a copy of one.
    auto it =
        std::lower_bound(saves_.begin(), saves_.end(), save.id,
                         [](const records::Save& s, const std::string& id) { return s.id < id; });
    if (it != saves_.end() && it->id == save.id)
      facts = &(*facts_)[std::size_t(it - saves_.begin())];
  }
  return save_view(presence_, save, machine_, base_, sets_.tip_ids,
                   sets_.aside_ids.count(save.id) > 0, facts);
}

std::vector<records::SaveView> VersionRows::timeline(const ListeningCounts& counts) {
  std::vector<records::SaveView> rows;
  rows.reserve(saves_.size());
  for (auto it = saves_.rbegin(); it != saves_.rend(); ++it) {
    records::SaveView view = row(*it);
    if (auto found = counts.find(it->id); found != counts.end()) {
      view.audio = found->second.first;
      view.open_notes = found->second.second;
    }
    rows.push_back(std::move(view));
  }
  return rows;
}

std::optional<records::SaveView> VersionRows::behind(std::string_view branch) {
  std::optional<records::Save> latest = store::latest_on_branch(saves_, branch);
  if (!latest) return std::nullopt;
  if (base_) {
    if (latest->id == *base_) return std::nullopt;
    // On the other side of a fork the newer version isn't one to catch up with.
    if (!store::ancestors_of(saves_, latest->id).count(*base_)) return std::nullopt;
  }
  return row(*latest);
}

std::vector<records::SaveView> VersionRows::forked(std::string_view branch) {
  std::vector<const records::Save*> heads = store::branch_heads(saves_, branch);
  std::vector<records::SaveView> rows;
  if (heads.size() < 2) return rows;
  for (const records::Save* head : heads) rows.push_back(row(*head));
  return rows;
}

}  // namespace dovrel::views
