// The project page's view of one project: its versions, the project folder's state, the
// computers in the project and whether each is ready to take it over, the plug-ins the sets
// need, and the findings shown above it all. The page asks for it every few seconds while the
// project is open, so one build reads each save record once and asks the exchange place about
// each stored content once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backend/backend.h"
#include "base/result.h"
#include "daw/daw.h"
#include "records/check.h"
#include "records/machine.h"
#include "records/naming.h"
#include "records/project_view.h"
#include "records/save.h"
#include "records/settings.h"
#include "records/workflow.h"
#include "store/store.h"

namespace dovrel::views {

// Builds the view of the project `name` as this computer (`machine`, as this_machine_record
// makes it) sees it. On the way it publishes that machine record into the project (the one
// failure that ends the call), brings the project's local journal up to date and refreshes this
// user's presence. The settings are never written.
Result<records::ProjectView> project_view(const records::Settings& settings, std::string_view name,
                                          const records::Machine& machine);

// The view as an answer to a page that holds the answer tagged `have`: only what differs from
// that one when it is among the last few answers given here, else the whole view. Answers tell
// each other apart by their contents, so the same view always has the same tag.
records::ProjectChanges answer_since(records::ProjectView view, std::string_view have);

// ---- version rows

using IdSet = std::set<std::string, std::less<>>;

struct VersionSets {
  IdSet tip_ids;    // saves that aren't safety copies and that nothing on their branch continues
  IdSet aside_ids;  // every id some save sets aside
};
VersionSets version_sets(const std::vector<records::Save>& saves);

// Whether the exchange place holds the contents of files. Versions share most of their files,
// so each content (hash and size) is asked of the backend once for the life of this object.
class FilePresence {
 public:
  explicit FilePresence(backend::Backend& backend) : backend_(backend) {}
  // The entries whose content the place lacks; two entries of one missing content count two.
  std::uint64_t missing_count(const std::vector<records::FileEntry>& files);

 private:
  struct Known {
    std::uint64_t size = 0;
    bool missing = false;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  backend::Backend& backend_;
  // hash -> what is known of it per size (nearly always one size)
  std::unordered_map<std::string, std::vector<Known>, Hash, std::equal_to<>> known_;
};

// One version as a row of the page, with no listening counts yet. With facts (the save being an
// outline), the row's file counts and set counts are taken from them.
records::SaveView save_view(FilePresence& presence, const records::Save& save,
                            const records::Machine& machine, const std::optional<std::string>& base,
                            const IdSet& tip_ids, bool aside,
                            const store::OutlineFacts* facts = nullptr);

// Save id -> (audio files attached, open notes).
using ListeningCounts = std::map<std::string, std::pair<std::uint64_t, std::uint64_t>>;

// The rows of one view's versions, sharing one FilePresence.
class VersionRows {
 public:
  // saves as load_saves gives them (oldest first), kept by reference, so they and the backend
  // must outlive this object; base: the local project's, if any.
  VersionRows(backend::Backend& backend, const std::vector<records::Save>& saves,
              records::Machine machine, std::optional<std::string> base);
  // The same over outlines whose waiting files were counted as they were read.
  VersionRows(backend::Backend& backend, const store::SaveOutlines& outlines,
              records::Machine machine, std::optional<std::string> base);

  // Every save, the newest first, safety copies included.
  std::vector<records::SaveView> timeline(const ListeningCounts& counts);
  // The newest version of the branch when the base lies on its history (or there is no base);
  // none when the base is that version or lies elsewhere.
  std::optional<records::SaveView> behind(std::string_view branch);
  // The branch's heads when there are two or more.
  std::vector<records::SaveView> forked(std::string_view branch);

 private:
  records::SaveView row(const records::Save& save);

  FilePresence presence_;
  const std::vector<records::Save>& saves_;
  const std::vector<store::OutlineFacts>* facts_ = nullptr;  // one per save, for outlines
  records::Machine machine_;
  std::optional<std::string> base_;
  VersionSets sets_;
};

// ---- the pieces of the view

// What the findings of `general` are made from.
struct FindingFacts {
  std::string daw;                                           // the view's DAW name
  std::vector<std::pair<std::string, std::string>> damaged;  // (set path, error), folder order
  std::optional<std::string> changes_error;  // why the folder's changes couldn't be worked out
  // Files the scan left out for their names: (path, why), by path.
  std::vector<std::pair<std::string, std::string>> left_out;
  bool offline = false;  // the exchange place was out of reach meanwhile
  bool unsaved = false;
  std::vector<records::Check> set_warnings;
  std::vector<records::Check> naming;
  std::vector<std::string> rules_differ;
  // Save records left out as damaged for good, by name; and the sentence for those that may
  // still be arriving, in the words a take uses when it waits for them.
  std::vector<std::string> dropped;
  std::optional<std::string> arriving;
  std::optional<std::string> unread_history;  // why the place's saves couldn't be read
  // Save records Dovrel Sync handed over that Dovrel refuses: (id, who wrote it).
  std::vector<std::pair<std::string, std::string>> refused_records;
  std::optional<std::string> unfinished_move;  // a move to Dovrel Sync that didn't finish here
  // Files in the exchange place that aren't records Dovrel wrote (a sync client's copies).
  std::vector<std::string> strays;
  // Who holds the set by a take made at the same moment as this computer's, which didn't count.
  std::optional<std::string> passed_over_by;
  // When someone else settled a fork by keeping their version and setting aside the one this
  // computer's folder is on: who, and the message of the version set aside.
  std::optional<std::pair<std::string, std::string>> set_aside_by;
  std::vector<records::Check> overdue;
  // Why saving waits: what an unfinished write left in the folder (files put aside, or a write
  // that can't be settled yet), in the words a refused save uses.
  std::optional<std::string> blocked;
};
// In this order: what an unfinished write left that keeps saving waiting, a history that couldn't
// be read, damaged sets (the last one first), the offline or cannot-see finding, unsaved changes,
// a take that didn't count, a version set aside by someone else, files left out for their names,
// an unfinished move, the DAW's set warnings, the naming check, differing rules, damaged records,
// files that aren't records, an overdue turn.
std::vector<records::Check> general_findings(const FindingFacts& facts);

// A Machine record is this computer's (me): same install id when both have one, else the same
// machine name.
bool is_this_computer(const records::Machine& record, const records::Machine& me);
// The stored records with me added when it isn't among them; this computer first, then by user.
std::vector<records::Machine> machines_for_view(std::vector<records::Machine> stored,
                                                const records::Machine& me);

// One row per plug-in (name ignoring case, then format) the sets use, with what each computer
// of machines has of it.
std::vector<records::PluginNeed> plugin_rows(const daw::SetSummaries& sets,
                                             const std::vector<records::Machine>& machines);

// The stored rules, or those of an agreed workflow whose first start step names prefixes.
records::RulesView effective_rules(records::RulesView stored,
                                   const records::WorkflowView& workflow);

// The branches of the saves that aren't safety copies, in byte order, and the effective one.
std::vector<std::string> branch_list(const std::vector<records::Save>& saves,
                                     std::string_view effective);

}  // namespace dovrel::views
