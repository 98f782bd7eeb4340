// Placing received stems into a Live set: each part gets an audio track of its own (found again
// by its annotation on a later receive), with one arrangement clip that plays the stem from the
// song's start, and the set takes the song's tempo and time signature.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "daw/stems_receiver.h"
#include "records/merge_plan.h"
#include "xml/xml.h"

namespace dovrel::daw::ableton {

struct ReceivedSet {
  std::string text;
  records::ImportReport report;
};

Result<ReceivedSet> receive_stems_into_set(std::string_view set,
                                           const std::vector<ReceivedStem>& stems, double tempo,
                                           std::uint32_t numerator, std::uint32_t denominator,
                                           double start_beat,
                                           const std::filesystem::path& target_folder);

struct AudioTrackEntry {
  std::string id;
  std::optional<std::string> part;  // none: not a stem track
};

Result<std::vector<AudioTrackEntry>> list_audio_tracks(std::string_view set);
std::optional<AudioTrackEntry> find_received_stem_track(const xml::Document& doc,
                                                        xml::NodeId track);
// Sets the main track's Tempo or TimeSignature (and the first event of its automation);
// true when the text changed.
Result<bool> locate_main_value(std::string& set, std::string_view value_name,
                               const std::string& value);
bool values_match(const std::string& value, const std::optional<std::string>& stored);
// The shortest text that reads back as the same double, never in exponent notation.
std::string format_double(double value);

}  // namespace dovrel::daw::ableton
