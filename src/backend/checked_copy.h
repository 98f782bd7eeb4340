// Copying a local file into the exchange place while checking its content hash; internal to the
// module.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "platform/platform.h"

namespace dovrel::backend {

// Copies source to target (created or truncated) in one pass, hashing the bytes as they are
// written. Fails, as "copying {source}: {why}", when the source can't be read, the target can't
// be written, or what was copied is not exactly `size` bytes with SHA-256 `hash`: the file
// changed since it was hashed. On failure the target may be left behind; the caller removes it.
// Copies source to target (created or truncated) in one pass: the hash and size of what was
// copied. Fails as "copying {source}: {why}"; the target may then be left behind.
Result<platform::FileHash> copy_hashing(const std::filesystem::path& source,
                                        const std::filesystem::path& target);

Status copy_checked(const std::filesystem::path& source, const std::filesystem::path& target,
                    std::string_view hash, std::uint64_t size);

}  // namespace dovrel::backend
