// STAND-IN for merging Live sets: every operation refuses. The real merge replaces this file;
// until then nothing is ever written from a merge, so no set can be damaged by one.
#include "daw/ableton/merge/merge.h"

namespace dovrel::daw::ableton::merge {
namespace {

constexpr const char* kNotYet =
    "Merging Live sets isn't available in this version of Dovrel yet, so nothing was changed.";

}  // namespace

Result<records::SetPlan> plan_merge(std::string_view, std::string_view, std::string_view,
                                    const TrackKeys&) {
  return fail(kNotYet);
}

Result<MergedSet> three_way_merge(std::string_view, std::string_view, std::string_view,
                                  const TrackKeys&, const std::map<std::string, records::Pick>&,
                                  const std::map<std::string, std::string>&,
                                  const std::filesystem::path&, std::string_view) {
  return fail(kNotYet);
}

Result<CopiedTracks> copy_tracks_into_set(std::string_view, std::string_view,
                                          const std::vector<std::string>&,
                                          const std::map<std::string, std::string>&,
                                          const std::filesystem::path&,
                                          const std::optional<std::string>&) {
  return fail(kNotYet);
}

}  // namespace dovrel::daw::ableton::merge
