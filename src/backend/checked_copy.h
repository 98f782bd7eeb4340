// Copying a local file into the exchange place while checking its content hash; internal to the
// module.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/platform.h"

namespace dovrel::backend {

// A failure to read the source as one sentence in a musician's words where the system's text
// names a failure we know ("Dovrel isn't allowed to read /home/ana/b.wav."), else with that text.
std::string read_failure_text(std::string_view error_text, const std::filesystem::path& source);

// Copies source to target (created or truncated) in one pass: the hash and size of what was
// copied. Fails with read_failure_text when the source can't be read, and as "Couldn't copy
// {source}: {why the place can't be written}." when the target can't; the target may then be
// left behind.
Result<platform::FileHash> copy_hashing(const std::filesystem::path& source,
                                        const std::filesystem::path& target);

// copy_hashing, failing also when what was copied is not exactly `size` bytes with SHA-256
// `hash` ("{source} changed while Dovrel was copying it. ..."). On failure the target
// may be left behind; the caller removes it.
Status copy_checked(const std::filesystem::path& source, const std::filesystem::path& target,
                    std::string_view hash, std::uint64_t size);

}  // namespace dovrel::backend
