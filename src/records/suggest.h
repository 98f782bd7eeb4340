// Suggestions: who suggests in a project (record kind "roles"), each installation's suggested
// saves and answers (record kind "suggest"), and the suggestions view of a project.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/merge_plan.h"
#include "records/record.h"

namespace dovrel::records {

// One person's answer to one suggestion.
struct Answer {
  std::string user;
  bool taken = false;  // false: "not this time"
  std::string note;
  std::string time;  // RFC 3339, UTC

  bool operator==(const Answer&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Answer;
    return record<R>("Answer", field("user", &R::user), field("taken", &R::taken),
                     field("note", &R::note).defaulted(), field("time", &R::time));
  }
};

// One installation's suggestion record. One bad answer makes the whole record unreadable.
struct Mine {
  std::string user;
  std::vector<std::string> suggested;     // save ids, in the order saved; only ever grows
  std::map<std::string, Answer> answers;  // head save id -> this installation's latest answer

  bool operator==(const Mine&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Mine;
    return record<R>("Mine", field("user", &R::user).defaulted(),
                     field("suggested", &R::suggested).defaulted(),
                     field("answers", &R::answers).defaulted());
  }
};

// Who suggests in a project; the initial values are the roles when no record is in force.
struct Roles {
  bool everyone = false;
  std::vector<std::string> suggest;  // user names whose work waits as a suggestion
  std::uint32_t wait_days = 3;
  std::string by;
  std::string install;
  std::string machine;
  std::string time;

  bool operator==(const Roles&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Roles;
    return record<R>(
        "Roles", field("everyone", &R::everyone).defaulted(),
        field("suggest", &R::suggest).defaulted(), field("wait_days", &R::wait_days).defaulted(),
        field("by", &R::by).defaulted(), field("install", &R::install).defaulted(),
        field("machine", &R::machine).defaulted(), field("time", &R::time).defaulted());
  }
};

// One item that a suggestion changes.
struct SuggestedPart {
  std::string set;
  std::string key;
  std::string name;
  ItemKind what = ItemKind::Track;
  Change change = Change::Same;
  bool clash = false;        // taking it in needs a pick
  bool left_before = false;  // left out when this line was taken in before

  bool operator==(const SuggestedPart&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = SuggestedPart;
    return record<R>("SuggestedPart", field("set", &R::set), field("key", &R::key),
                     field("name", &R::name), field("what", &R::what), field("change", &R::change),
                     field("clash", &R::clash), field("left_before", &R::left_before));
  }
};

// One waiting suggestion: the unshared work of one line.
struct SuggestionEntry {
  std::string line;
  std::string user;
  std::string head;  // the newest waiting save; names the suggestion
  std::string message;
  std::string time;
  std::vector<std::string> saves;  // newest first
  bool mine = false;
  std::optional<Answer> answer;
  bool can_take = false;
  std::optional<std::string> why;
  std::vector<SuggestedPart> parts;
  std::optional<std::string> problem;

  bool operator==(const SuggestionEntry&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = SuggestionEntry;
    return record<R>("SuggestionEntry", field("line", &R::line), field("user", &R::user),
                     field("head", &R::head), field("message", &R::message),
                     field("time", &R::time), field("saves", &R::saves), field("mine", &R::mine),
                     field("answer", &R::answer), field("can_take", &R::can_take),
                     field("why", &R::why), field("parts", &R::parts),
                     field("problem", &R::problem));
  }
};

// The suggestions of a project.
struct View {
  Roles roles;
  std::optional<std::string> sharer;  // who made the first version
  bool can_set_roles = false;
  bool me_suggests = false;
  std::vector<SuggestionEntry> suggestions;  // newest first

  bool operator==(const View&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = View;
    return record<R>("View", field("roles", &R::roles), field("sharer", &R::sharer),
                     field("can_set_roles", &R::can_set_roles),
                     field("me_suggests", &R::me_suggests), field("suggestions", &R::suggestions));
  }
};

}  // namespace dovrel::records
