// What the stems tab shows and what its commands answer. Views: written only, every key always
// present.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/merge_plan.h"
#include "records/record.h"
#include "records/stems.h"

namespace dovrel::records {

// Where one part of the contract stands.
enum class StemState { NeedsBounce, Stale, Bounced };
constexpr std::array<std::string_view, 3> enum_names(StemState) {
  return {"needs bounce", "stale", "bounced"};
}

struct PartState {
  std::string name;
  std::string owner;
  std::string daw;
  StemState state = StemState::NeedsBounce;
  std::string why;               // one sentence for the state
  std::optional<Bounce> bounce;  // the newest recorded bounce
  std::vector<std::string> received_by;
  bool watched = false;  // changes can be seen without asking the owner

  bool operator==(const PartState&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = PartState;
    return record<R>("PartState", field("name", &R::name), field("owner", &R::owner),
                     field("daw", &R::daw), field("state", &R::state), field("why", &R::why),
                     field("bounce", &R::bounce), field("received_by", &R::received_by),
                     field("watched", &R::watched));
  }
};

// How to bounce the user's parts that one DAW makes.
struct BounceHowTo {
  std::string daw;
  std::vector<std::pair<std::string, std::string>> parts;  // (name, why)
  std::vector<std::string> steps;

  bool operator==(const BounceHowTo&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = BounceHowTo;
    return record<R>("BounceHowTo", field("daw", &R::daw), field("parts", &R::parts),
                     field("steps", &R::steps));
  }
};

// The check of one picked file.
struct BounceCheck {
  std::string file;  // the file's own name
  std::optional<std::string> part;
  std::vector<std::string> problems;  // empty when the file passed
  std::optional<std::string> bounce;  // id of the record written for it

  bool operator==(const BounceCheck&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = BounceCheck;
    return record<R>("BounceCheck", field("file", &R::file), field("part", &R::part),
                     field("problems", &R::problems), field("bounce", &R::bounce));
  }
};

// What receiving stems did.
struct ReceiveReport {
  std::vector<std::string> placed;   // "name (owner)"
  std::vector<std::string> skipped;  // notes on other people's parts
  ImportReport tracks;
  std::optional<std::string> backup;  // the safety copy of the set made first
  std::optional<std::string> todo;
  std::optional<std::string> package;  // the DAWproject package written

  bool operator==(const ReceiveReport&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = ReceiveReport;
    return record<R>("ReceiveReport", field("placed", &R::placed), field("skipped", &R::skipped),
                     field("tracks", &R::tracks), field("backup", &R::backup),
                     field("todo", &R::todo), field("package", &R::package));
  }
};

// Everything the stems tab shows for one project.
struct StemsView {
  std::optional<ContractVersion> contract;  // the version in force
  std::uint64_t versions = 0;
  std::optional<Contract> draft;  // a proposal, only while there is no contract
  std::vector<PartState> parts;
  std::vector<BounceHowTo> how_to;
  std::vector<std::string> to_ask;
  std::optional<std::string> receive_to;
  std::optional<std::string> package_for;
  std::optional<Received> received;  // this computer's record
  std::vector<std::string> new_for_me;
  // For each version made at the same time as the one in force, from the same version: whose
  // change the one in force replaced, and what was in it.
  std::vector<std::string> replaced;

  bool operator==(const StemsView&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = StemsView;
    return record<R>("StemsView", field("contract", &R::contract), field("versions", &R::versions),
                     field("draft", &R::draft), field("parts", &R::parts),
                     field("how_to", &R::how_to), field("to_ask", &R::to_ask),
                     field("receive_to", &R::receive_to), field("package_for", &R::package_for),
                     field("received", &R::received), field("new_for_me", &R::new_for_me),
                     field("replaced", &R::replaced).left_out_when_empty());
  }
};

}  // namespace dovrel::records
