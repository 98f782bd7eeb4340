// Merging Live sets: the three-way merge of two versions of a set against their common base,
// its plan of questions, and copying chosen tracks from one set into another. All of them work
// on set XML text and read or write no file.
//
// STAND-IN: the bodies in merge_stand_in.cpp only refuse, with a sentence saying that merging
// sets isn't available yet. The real merge replaces that file behind these same declarations.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/arguments.h"
#include "records/merge_plan.h"

namespace dovrel::daw::ableton::merge {

// How the tracks of one set pair up across the three versions of a merge: per version, a Live
// track Id to the track's stable key, and the keys whose removal is asked about, not done.
struct TrackKeys {
  std::map<std::string, std::string> base;
  std::map<std::string, std::string> target;
  std::map<std::string, std::string> incoming;
  std::set<std::string> ask_on_removal;
};

struct MergedSet {
  std::string text;  // the merged target set
  records::MergeReport report;
};

struct CopiedTracks {
  std::string text;  // the new target set
  records::ImportReport report;
};

// The questions a merge of one set would ask, changing nothing; "can't read set: {}".
Result<records::SetPlan> plan_merge(std::string_view base, std::string_view target,
                                    std::string_view incoming, const TrackKeys& keys);

// Merges incoming into target against base with the answers (track key -> pick); copy_names
// maps files kept from both sides to their copies' names, and suffix names a track kept twice.
Result<MergedSet> three_way_merge(std::string_view base, std::string_view target,
                                  std::string_view incoming, const TrackKeys& keys,
                                  const std::map<std::string, records::Pick>& answers,
                                  const std::map<std::string, std::string>& copy_names,
                                  const std::filesystem::path& folder, std::string_view suffix);

// Copies the tracks with these Live Ids from source into target; sample_paths maps a sample's
// path in the source project to where it was placed in the target project.
Result<CopiedTracks> copy_tracks_into_set(std::string_view target, std::string_view source,
                                          const std::vector<std::string>& track_ids,
                                          const std::map<std::string, std::string>& sample_paths,
                                          const std::filesystem::path& target_folder,
                                          const std::optional<std::string>& name_suffix);

}  // namespace dovrel::daw::ableton::merge
