// The two abilities of adapters whose sets can be edited: copying tracks between two sets, and
// placing received stems into a set. Both work on the bytes of set files and answer the bytes
// of the new set file; the callers read and write the files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/result.h"
#include "records/merge_plan.h"

namespace dovrel::daw {

// One stem to place into a set, in the order to place them.
struct ReceivedStem {
  std::string part;
  std::string track_name;
  std::string clip_name;
  std::string relative_path;  // for the clip's RelativePath
  std::string path;           // the file's full path, for the clip's Path
  std::uint64_t frames = 0;
  std::uint64_t file_size = 0;
  std::uint64_t modified = 0;  // whole seconds since 1970-01-01 UTC
  std::uint32_t sample_rate = 0;
};

struct CopyableTracks {
  std::vector<std::string> track_ids;
  std::vector<std::string> sample_files;  // relative paths the tracks use
};

struct EditedSet {
  std::string bytes;  // the new set file
  records::ImportReport report;
};

class TrackCopier {
 public:
  virtual ~TrackCopier() = default;
  virtual Result<CopyableTracks> copyable_tracks(
      const std::string& source, const std::vector<std::string>& track_ids) const = 0;
  virtual Result<EditedSet> copy_tracks(const std::string& target, const std::string& source,
                                        const std::vector<std::string>& track_ids,
                                        const std::map<std::string, std::string>& copied_samples,
                                        const std::filesystem::path& folder,
                                        const std::string& suffix) const = 0;
};

class StemsReceiver {
 public:
  virtual ~StemsReceiver() = default;
  virtual Status check_stems_folder(const std::filesystem::path& folder) const = 0;
  virtual Result<EditedSet> put_stems_into_set(const std::string& set,
                                               const std::vector<ReceivedStem>& stems, double tempo,
                                               std::uint32_t numerator, std::uint32_t denominator,
                                               double start, const std::string& label) const = 0;
};

}  // namespace dovrel::daw
