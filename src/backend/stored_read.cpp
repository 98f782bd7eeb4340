// Reading a stored file whole, checked against its hash on the way: every whole read of a stored
// file goes through here, so that none can take a file that changed or hasn't finished arriving.
#include <algorithm>
#include <memory>
#include <span>

#include "backend/backend.h"
#include "base/sha256.h"

namespace dovrel::backend {

Result<std::string> read_stored_file(Backend& backend, std::string_view hash, std::uint64_t size,
                                     std::string_view name) {
  auto reader = backend.open_file(hash);
  if (!reader) return reader.failure();
  std::string bytes;
  if (size <= (std::uint64_t(1) << 32)) bytes.reserve(size);
  // Sets are mostly far smaller than a block: a block of their own size, not zeroed first.
  const std::size_t block = std::size_t(std::min<std::uint64_t>(size + 1, kChunkSize));
  auto storage = std::make_unique_for_overwrite<char[]>(block);
  std::span<char> buffer(storage.get(), block);
  Sha256 sha;
  for (;;) {
    auto n = (*reader)->read(buffer);
    if (!n) return n.failure();
    if (*n == 0) break;
    sha.update(std::string_view(buffer.data(), *n));
    bytes.append(buffer.data(), *n);
  }
  if (bytes.size() == size && sha.hex_digest() == hash) return bytes;
  if (backend.capabilities().hosted) {
    return fail(std::string(name) + " came down damaged from Dovrel Sync. Try again in a bit.");
  }
  return fail(std::string(name) +
              " in the shared folder is damaged or not complete yet. Try again once the shared "
              "folder has finished syncing.");
}

}  // namespace dovrel::backend
