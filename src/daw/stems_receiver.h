// The ability of adapters whose sets can be edited to place received stems into a set. It works
// on the bytes of set files and answers the bytes of the new set file; the caller reads and
// writes the files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "daw/daw.h"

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
