// The DAWproject package of received stems: one ZIP archive that Bitwig, Studio One and Cubase
// open as a project, with every stem on its own track, grouped by who sent it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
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
// as it was until the new one is complete; a failure leaves no temporary file behind. start is in
// quarter-note beats. A failure is the system's or the archive writer's text.
Status write_dawproject(const std::filesystem::path& package, const std::string& song, double tempo,
                        std::uint32_t numerator, std::uint32_t denominator, double start,
                        const std::vector<ReceivedStem>& stems);

// Asked before stem `index` is read into its entry: waits until its file holds at least `bytes`
// bytes or is whole, and false gives the write up. The entry ends only where a whole file ends.
using StemReady = std::function<bool(std::size_t index, std::uint64_t bytes)>;

// The two halves of write_dawproject, for a package written while its stems are still arriving:
// the archive written whole at a temporary sibling (its path), nothing left behind on failure;
// then that temporary renamed over the package, removed when the rename fails.
Result<std::filesystem::path> write_dawproject_draft(const std::filesystem::path& package,
                                                     const std::string& song, double tempo,
                                                     std::uint32_t numerator,
                                                     std::uint32_t denominator, double start,
                                                     const std::vector<ReceivedStem>& stems,
                                                     const StemReady& ready);
Status put_dawproject_in_place(const std::filesystem::path& draft,
                               const std::filesystem::path& package);

// Hands out the ids of one project text: "id1", "id2", ... in the order they are asked for.
class IdCounter {
 public:
  std::string next() { return "id" + std::to_string(++last_); }

 private:
  std::uint64_t last_ = 0;
};

// A channel's Mute, Pan and Volume lines at an indent of eight spaces, taking three ids.
std::string write_channel_params(IdCounter& ids);

// The texts of the package's "project.xml" and "metadata.xml".
std::string dawproject_project_text(double tempo, std::uint32_t numerator,
                                    std::uint32_t denominator, double start,
                                    const std::vector<ReceivedStem>& stems);
std::string dawproject_metadata_text(const std::string& song);

}  // namespace dovrel::stems
