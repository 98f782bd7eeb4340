// The file steps of a receive: naming and placing stem files, their audio facts, the backup.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "audio/audio.h"
#include "backend/backend.h"
#include "base/result.h"
#include "stems/stem_facts.h"

namespace dovrel::stems {

// "{song}_{position:02}_{part}_{bounce time stamp}", without ".wav".
std::string stem_file_base(std::string_view song, std::size_t position, std::string_view part,
                           std::string_view bounce_id);

struct StemFile {
  std::filesystem::path path;
  bool present = false;  // a file of this name holds the bounce already
};
// The plain name, else the name with six hash digits, else the one with the whole hash: the
// first that is free or holds exactly the bounce. Other audio under a name is never reused.
Result<StemFile> choose_stem_file(const std::filesystem::path& folder, const std::string& base,
                                  const std::string& hash, StemFacts& facts);
// Creates the folder and copies the stored file there, checking its hash on the way; `written`,
// when given, hears as the copy goes how many bytes are in the file.
Status copy_stem(backend::Backend& backend, const std::string& hash,
                 const std::filesystem::path& path,
                 const std::function<void(std::uint64_t)>& written = {});
// A copy of the set's bytes in "Backup", under a name of its own that no earlier copy has.
Result<std::filesystem::path> write_backup(const std::filesystem::path& folder,
                                           const std::string& set_name, const std::string& bytes);

}  // namespace dovrel::stems
