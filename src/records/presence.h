// Who works on what right now, and who made what: the presence and claimed-parts records (record
// kinds "presence" and "parts", one per installation) and the views built from them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/record.h"

namespace dovrel::records {

// One installation's note that its user has the project open.
struct Presence {
  std::string user;
  std::string machine;
  std::string install;                 // empty when the installation has no id
  std::string seen;                    // when last written, UTC
  std::optional<std::string> changed;  // time of the newest journal entry of that local day
  std::vector<std::string> lines;      // that entry's change lines, then its files; at most six
  std::uint64_t today = 0;             // journal entries of the writer's local day
  std::string branch;                  // empty when the project is not set up there
  std::int64_t every = 0;              // rewrite interval in seconds
  // Worked out for the view from `seen` and `every`; never read, so a stored record is never
  // active by what it says of itself.
  bool active = false;

  bool operator==(const Presence&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Presence;
    return record<R>("Presence", field("user", &R::user), field("machine", &R::machine),
                     field("install", &R::install).defaulted(), field("seen", &R::seen),
                     field("changed", &R::changed).defaulted(),
                     field("lines", &R::lines).defaulted(), field("today", &R::today).defaulted(),
                     field("branch", &R::branch).defaulted(), field("every", &R::every).defaulted(),
                     field("active", &R::active).written_only());
  }
};

// The tracks one user claimed as theirs; an empty list gives up every claim.
struct Parts {
  std::string user;
  std::string machine;
  std::string install;
  std::vector<std::string> tracks;
  std::string updated;  // UTC

  bool operator==(const Parts&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Parts;
    return record<R>("Parts", field("user", &R::user), field("machine", &R::machine),
                     field("install", &R::install).defaulted(), field("tracks", &R::tracks),
                     field("updated", &R::updated));
  }
};

// Who else works on a project, and everybody's claimed parts.
struct Together {
  std::vector<Presence> others;  // newest `seen` first
  std::vector<Parts> parts;      // only claims with tracks

  bool operator==(const Together&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Together;
    return record<R>("Together", field("others", &R::others), field("parts", &R::parts));
  }
};

// One track of the story's version, with who made it and its clips.
struct MadeTrack {
  std::string set;
  std::string track;
  std::string kind;
  std::string by;
  std::map<std::string, std::uint64_t> clips;  // user -> arrangement clips made

  bool operator==(const MadeTrack&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = MadeTrack;
    return record<R>("MadeTrack", field("set", &R::set), field("track", &R::track),
                     field("kind", &R::kind), field("by", &R::by), field("clips", &R::clips));
  }
};

// What one person contributed to the story.
struct Credit {
  std::string user;
  std::uint64_t saves = 0;
  std::uint64_t tracks = 0;
  std::uint64_t clips = 0;
  std::uint64_t changes = 0;  // change lines of their saves

  bool operator==(const Credit&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Credit;
    return record<R>("Credit", field("user", &R::user), field("saves", &R::saves),
                     field("tracks", &R::tracks), field("clips", &R::clips),
                     field("changes", &R::changes));
  }
};

// The story of a project: who made each track and clip of one version.
struct StoryView {
  std::vector<MadeTrack> made;
  std::vector<Credit> credits;      // largest tracks + clips first
  std::optional<std::string> upto;  // the save the story runs up to; none without saves

  bool operator==(const StoryView&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = StoryView;
    return record<R>("StoryView", field("made", &R::made), field("credits", &R::credits),
                     field("upto", &R::upto));
  }
};

}  // namespace dovrel::records
