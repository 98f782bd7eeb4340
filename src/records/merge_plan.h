// The words of a three-way merge as the page and the command line see them: how each side changed
// an item, what the merge does with it, the plan of one set, and what a merge or a copy of tracks
// into a set did. These are written only, never read back.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "records/record.h"

namespace dovrel::records {

// One side's change of a merge item against the common base.
enum class Change {
  Same,
  Weak,  // only the plug-in state differs
  Changed,
  Added,
  Removed,
  Absent,  // in neither the base nor this side
};
constexpr std::array<std::string_view, 6> enum_names(Change) {
  return {"same", "weak", "changed", "added", "removed", "absent"};
}

// What the merge does with an item; Ask marks a question that needs a Pick.
enum class Action { Keep, Take, Add, Remove, Ask };
constexpr std::array<std::string_view, 5> enum_names(Action) {
  return {"keep", "take", "add", "remove", "ask"};
}

// What kind of item of a set a merge row is about.
enum class ItemKind { Track, Group, Return, Main, Tempo, TimeSignature };
constexpr std::array<std::string_view, 6> enum_names(ItemKind) {
  return {"track", "group", "return", "main", "tempo", "time signature"};
}

// One row of a set's merge plan.
struct MergeQuestion {
  std::string key;  // answers to the question go under this key
  ItemKind what = ItemKind::Track;
  std::string name;
  Change target = Change::Same;
  Change incoming = Change::Same;
  Action action = Action::Keep;

  bool operator==(const MergeQuestion&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = MergeQuestion;
    return record<R>("MergeQuestion", field("key", &R::key), field("what", &R::what),
                     field("name", &R::name), field("target", &R::target),
                     field("incoming", &R::incoming), field("action", &R::action));
  }
};

// What copying tracks into a set did.
struct ImportReport {
  std::vector<std::string> added;  // one text per track added, in the order added
  std::vector<std::string> notes;  // remarks the user should know

  bool operator==(const ImportReport&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = ImportReport;
    return record<R>("ImportReport", field("added", &R::added), field("notes", &R::notes));
  }
};

// The merge plan of one set, changing nothing.
struct SetPlan {
  std::vector<MergeQuestion> items;  // in plan order
  std::vector<std::string> notes;

  bool operator==(const SetPlan&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = SetPlan;
    return record<R>("SetPlan", field("items", &R::items), field("notes", &R::notes));
  }
};

// What a three-way merge of one set did.
struct MergeReport {
  ImportReport report;
  std::map<std::string, std::string> ids;  // the track ids a merge save keeps for the set
  std::vector<std::string> taken;
  std::vector<std::string> added;
  std::vector<std::string> removed;
  std::vector<std::string> locators;  // "+ locator 'name'" or "- locator 'name'"

  bool operator==(const MergeReport&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = MergeReport;
    return record<R>("MergeReport", field("report", &R::report), field("ids", &R::ids),
                     field("taken", &R::taken), field("added", &R::added),
                     field("removed", &R::removed), field("locators", &R::locators));
  }
};

// Compiled once, in merge_plan.cpp.
DOVREL_EXTERN_WRITTEN_RECORD(ImportReport);
DOVREL_EXTERN_WRITTEN_RECORD(SetPlan);
DOVREL_EXTERN_WRITTEN_RECORD(MergeReport);

}  // namespace dovrel::records
