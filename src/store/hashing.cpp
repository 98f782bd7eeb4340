// Copying a stored file out with its hash checked on the way, and keeping what was checked so
// that the scan after a restore need not read those files again.
#include <cerrno>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include "base/sha256.h"
#include "platform/platform.h"
#include "store/hash_cache.h"
#include "store/store.h"

namespace dovrel::store {
namespace {

std::string last_error_text() {
  // The streams report failure without a code; the system call underneath left it in errno.
  int code = errno;
  return platform::os_error_text(code != 0 ? code : EIO);
}

// The copies checked in this process and not yet recorded: hash -> (size, modification time)
// of each copy as it was written. A copy keeps its time when it is renamed into place, and any
// later change gives it a new one.
class CheckedCopies {
 public:
  void add(std::string hash, std::uint64_t size, std::uint64_t modified_ns) {
    std::lock_guard lock(mutex_);
    // Copies made by operations that never record them must not pile up.
    if (copies_.size() >= kMost) copies_.clear();
    copies_.emplace(std::move(hash), std::pair(size, modified_ns));
  }
  bool take(const std::string& hash, std::uint64_t size, std::uint64_t modified_ns) {
    std::lock_guard lock(mutex_);
    auto [from, to] = copies_.equal_range(hash);
    for (auto it = from; it != to; ++it) {
      if (it->second == std::pair(size, modified_ns)) {
        copies_.erase(it);
        return true;
      }
    }
    return false;
  }

 private:
  static constexpr std::size_t kMost = 1 << 20;
  std::mutex mutex_;
  std::multimap<std::string, std::pair<std::uint64_t, std::uint64_t>> copies_;
};

CheckedCopies& checked_copies() {
  static CheckedCopies copies;
  return copies;
}

}  // namespace

void remember_written_hashes(const std::filesystem::path& folder,
                             const std::vector<records::FileEntry>& files) {
  HashCacheChanges changes;
  for (const auto& file : files) {
    auto now = platform::examine_path(folder / std::filesystem::path(file.path));
    if (!now || now->kind != platform::EntryKind::File || now->size != file.size) continue;
    if (!checked_copies().take(file.hash, now->size, now->modified_ns)) continue;
    changes.hashed.emplace_back(file.path, CachedHash{now->size, now->modified_ns, file.hash});
  }
  update_hash_cache(folder, changes);
}

Status copy_verified(backend::ByteReader& reader, const std::filesystem::path& target,
                     std::string_view expected_hash) {
  std::ofstream out;
  out.rdbuf()->pubsetbuf(nullptr, 0);
  errno = 0;
  out.open(target, std::ios::binary | std::ios::trunc);
  if (!out) return fail(last_error_text());
  std::span<char> buffer = thread_chunk_buffer();
  Sha256 sha;
  for (;;) {
    auto n = reader.read(buffer);
    if (!n) return n.failure();
    if (*n == 0) break;
    sha.update(std::string_view(buffer.data(), *n));
    errno = 0;
    out.write(buffer.data(), static_cast<std::streamsize>(*n));
    if (!out) return fail(last_error_text());
  }
  errno = 0;
  out.close();
  if (!out) return fail(last_error_text());
  if (sha.hex_digest() != expected_hash) {
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
    return fail(target.string() + " arrived damaged; wait for it to finish syncing");
  }
  if (auto written = platform::examine_path(target)) {
    checked_copies().add(std::string(expected_hash), written->size, written->modified_ns);
  }
  return {};
}

}  // namespace dovrel::store
