// Where the user's own line stands beside the shared version, and the preview of a merge of
// lines. Views: written only, every key always present.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/merge_plan.h"
#include "records/record.h"

namespace dovrel::records {

// One question that putting the line's work into the shared version asks.
struct LineQuestion {
  std::string set;  // the answer goes under this set path, then under key
  std::string key;
  std::string name;
  ItemKind what = ItemKind::Track;
  Change yours = Change::Same;
  Change theirs = Change::Same;
  std::optional<std::string> by;  // who made the shared version's change
  bool rearranged = false;

  bool operator==(const LineQuestion&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = LineQuestion;
    return record<R>("LineQuestion", field("set", &R::set), field("key", &R::key),
                     field("name", &R::name), field("what", &R::what), field("yours", &R::yours),
                     field("theirs", &R::theirs), field("by", &R::by),
                     field("rearranged", &R::rearranged));
  }
};

struct LineStatus {
  std::string name;  // the branch
  bool own = false;
  std::vector<std::string> not_shared;  // save ids waiting to go in
  std::vector<std::string> new_shared;  // shared save ids not brought in yet
  std::vector<LineQuestion> questions;
  std::optional<std::string> held_by;  // another computer's holder
  std::vector<std::string> overwritten;
  std::optional<std::string> problem;
  bool suggesting = false;
  // The shared version's newest versions, oldest first, while two or more made at the same time
  // wait to be brought together.
  std::vector<std::string> shared_heads;

  bool operator==(const LineStatus&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = LineStatus;
    return record<R>("LineStatus", field("name", &R::name), field("own", &R::own),
                     field("not_shared", &R::not_shared), field("new_shared", &R::new_shared),
                     field("questions", &R::questions), field("held_by", &R::held_by),
                     field("overwritten", &R::overwritten), field("problem", &R::problem),
                     field("suggesting", &R::suggesting),
                     field("shared_heads", &R::shared_heads).defaulted().left_out_when_empty());
  }
};

// The preview of a merge of one line into another.
struct LinePlan {
  std::string base;                     // the save both sides have in common
  std::map<std::string, SetPlan> sets;  // sets changed on both sides
  std::vector<std::string> notes;

  bool operator==(const LinePlan&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = LinePlan;
    return record<R>("LinePlan", field("base", &R::base), field("sets", &R::sets),
                     field("notes", &R::notes));
  }
};

}  // namespace dovrel::records
