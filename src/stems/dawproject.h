// The DAWproject package of received stems: one ZIP archive that Bitwig, Studio One and Cubase
// open as a project, with every stem on its own track, grouped by who sent it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace dovrel::stems {

// One stem placed by a receive, in memory only.
struct ReceivedStem {
  std::string part;       // the contract part's name
  std::string owner;      // who sent it
  std::string label;      // "{part} ({owner})", the track's name
  std::string file_name;  // in "Received stems"
  std::string rel_path;   // relative to the receiving folder, with "/"
  std::string path;       // the file's full path
  std::uint64_t frames = 0;
  std::uint64_t size = 0;
  std::uint64_t modified = 0;  // whole seconds since 1970-01-01 UTC, or 0
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

// Writes the package whole through a temporary sibling and a rename, so an earlier package stays
// as it was until the new one is complete. start is in quarter-note beats.
Status write_dawproject(const std::filesystem::path& package, const std::string& song, double tempo,
                        std::uint32_t numerator, std::uint32_t denominator, double start,
                        const std::vector<ReceivedStem>& stems);

}  // namespace dovrel::stems
