// The agreed workflow: the document people agree to, each person's agreement (record kind
// "workflow", one per installation) and how the project page shows it.
//
// A step leaves out the keys it does not use in every layout. The compact layout of a Doc is the
// input of its hash, which every installation recomputes, so what is left out takes part in it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/record.h"

namespace dovrel::records {

// One checklist entry of a step.
struct Item {
  std::string id;  // a condition the page checks by itself, or "custom"
  std::string text;

  bool operator==(const Item&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Item;
    return record<R>("Item", field("id", &R::id), field("text", &R::text));
  }
};

// One block of a workflow document.
struct Step {
  std::string kind;  // "start", "turn", "check", "loop", "finish"; other texts are kept
  std::optional<std::string> who;
  std::optional<std::string> what;
  std::optional<std::uint32_t> days;
  std::vector<Item> items;
  std::optional<double> tempo;
  std::optional<std::string> key;
  std::optional<std::string> live;
  std::vector<std::string> names;  // track-name prefixes

  bool operator==(const Step&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Step;
    return record<R>("Step", field("kind", &R::kind), field("who", &R::who).left_out_when_empty(),
                     field("what", &R::what).left_out_when_empty(),
                     field("days", &R::days).left_out_when_empty(),
                     field("items", &R::items).defaulted().left_out_when_empty(),
                     field("tempo", &R::tempo).left_out_when_empty(),
                     field("key", &R::key).left_out_when_empty(),
                     field("live", &R::live).left_out_when_empty(),
                     field("names", &R::names).defaulted().left_out_when_empty());
  }
};

// A workflow document.
struct Doc {
  std::string template_;  // the template it started from, as asked for
  std::vector<Step> steps;

  bool operator==(const Doc&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Doc;
    return record<R>("Doc", field("template", &R::template_).defaulted(),
                     field("steps", &R::steps));
  }
};

// Everyone on an own line at once, or one person holding the set at a time.
enum class Rhythm { Fernwick, Turns };
constexpr std::array<std::string_view, 2> enum_names(Rhythm) {
  return {"fernwick", "turns"};
}

namespace workflow {

// One person's agreement to one exact document, on one installation.
struct Record {
  std::string user;
  std::string machine;
  std::string install;  // empty when the installation has no id
  std::string updated;  // RFC 3339, UTC written "+00:00"
  Doc doc;
  std::string hash;  // of doc, when agreed; a record whose doc no longer matches never counts

  bool operator==(const Record&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Record;
    return record<R>("Record", field("user", &R::user), field("machine", &R::machine),
                     field("install", &R::install).defaulted(), field("updated", &R::updated),
                     field("doc", &R::doc), field("hash", &R::hash));
  }
};

}  // namespace workflow

// A project's workflow as the project page shows it.
struct WorkflowView {
  std::optional<Doc> doc;  // the document of the newest valid agreement
  std::optional<std::string> hash;
  std::optional<std::string> by;
  std::optional<std::string> updated;
  bool agreed = false;
  std::vector<std::string> agreed_by;    // sorted, each once
  std::vector<std::string> waiting_for;  // sorted, each once
  bool mine = false;
  Rhythm rhythm = Rhythm::Fernwick;

  bool operator==(const WorkflowView&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = WorkflowView;
    return record<R>("WorkflowView", field("doc", &R::doc), field("hash", &R::hash),
                     field("by", &R::by), field("updated", &R::updated),
                     field("agreed", &R::agreed), field("agreed_by", &R::agreed_by),
                     field("waiting_for", &R::waiting_for), field("mine", &R::mine),
                     field("rhythm", &R::rhythm));
  }
};

}  // namespace dovrel::records
