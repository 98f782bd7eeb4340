// How the people of a project work together: the workflow they agree to, who made what in the
// project's history, and who has the project open right now and which tracks each of them claims.
// Everything here is kept in the project's exchange place as one record per installation and
// kind ("workflow", "presence", "parts"), so computers never write each other's records; the
// views are worked out afresh from those records on every call.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/backend.h"
#include "base/result.h"
#include "records/check.h"
#include "records/journal.h"
#include "records/presence.h"
#include "records/save.h"
#include "records/settings.h"
#include "records/workflow.h"

namespace dovrel::story {

// ---- the workflow

// SHA-256 of the document's compact layout, as 64 lower-case hex digits. Every installation
// recomputes it for the records of the others, so it depends on nothing but the document.
std::string workflow_doc_hash(const records::Doc& doc);

// The document of one of the ready shapes, with `you` in the first turn and `other` in the
// second; a name it doesn't know gives the default shape. `template` is kept as asked for.
records::Doc workflow_from_template(std::string_view name, std::string_view you,
                                    std::string_view other);

// Stores this installation's agreement to the document (which is also how one is proposed);
// "A workflow needs at least one turn." when no step is of the kind "turn".
Status agree_to_workflow(const records::Settings& settings, std::string_view project,
                         const records::Doc& doc);

// What the workflow view is worked out from, read once.
struct WorkflowFacts {
  std::vector<records::workflow::Record> records;  // readable, in the exchange place's order
  std::vector<std::string> people;                 // this user and the machine records' users
  std::string my_key;                              // this installation's record name
  bool copies_tracks = false;                      // the project's DAW can copy tracks
};
// The view from those facts alone: records whose hash doesn't match their document don't count.
records::WorkflowView workflow_view_of(const WorkflowFacts& facts);
// The project's workflow view; never fails (what can't be read counts as absent).
records::WorkflowView build_workflow_view(const records::Settings& settings,
                                          std::string_view project);
// The same from a backend the caller opened and the saves it read (as load_saves gives them).
records::WorkflowView build_workflow_view(const records::Settings& settings,
                                          std::string_view project, backend::Backend& backend,
                                          const std::vector<records::Save>& saves);

// One notice when the holder (user name, time of the holding turn) has had the set longer than
// the agreed workflow gives them; nothing otherwise.
std::vector<records::Check> overdue_turn_notice(
    const records::WorkflowView& workflow,
    const std::optional<std::pair<std::string, std::string>>& holder);

// ---- the story of a project

// A track is known by (set path, branch, track id), a clip by that and its clip key.
struct TrackKey {
  std::string set;
  std::string branch;
  std::string track;
  auto operator<=>(const TrackKey&) const = default;
};
struct ClipKey {
  TrackKey track;
  std::string clip;
  auto operator<=>(const ClipKey&) const = default;
};

struct Walk {
  std::vector<const records::Save*> walked;  // oldest first; point into the saves walked over
  std::map<TrackKey, std::string> track_makers;
  std::map<ClipKey, std::string> clip_makers;
  std::map<std::string, records::Credit> credits;  // by user
};

// Credits every track and clip in the ancestry of `upto` (through parents and merges) to the
// user of the first save that had it, following tracks from line to line. `saves` in id order.
Walk walk_story(const std::vector<records::Save>& saves, std::string_view upto);

// Who made each track and clip of the version the story runs up to (the base here, else the
// newest save), and what each person contributed. Safety copies never take part.
records::StoryView build_story(const records::Settings& settings, std::string_view project);

// (set path, track id) -> maker, for every track but the main one of the save `id`; empty when
// no save that isn't a safety copy has that id.
std::map<std::pair<std::string, std::string>, std::string> find_track_makers(
    const std::vector<records::Save>& saves, std::string_view id);

// ---- presence and claimed parts

// Rewrites this installation's presence record when the day's newest journal entry (`newest`,
// of `today` entries) or the interval changed, or the record is due; otherwise writes nothing.
Status update_presence(const records::Settings& settings, std::string_view project,
                       const std::optional<records::Entry>& newest, std::uint64_t today);

// The presence of the other installations, newest first with `active` worked out, and every
// claim that holds tracks. Never fails.
records::Together build_together_view(const records::Settings& settings, std::string_view project);

// Replaces this installation's claim with the given track names, trimmed, empty ones left out;
// an empty list gives up every claim. Answers the stored record.
Result<records::Parts> store_claimed_parts(const records::Settings& settings,
                                           std::string_view project,
                                           const std::vector<std::string>& tracks);

}  // namespace dovrel::story
