#include "store/hash_cache.h"

#include "base/sha256.h"
#include "base/utf8.h"
#include "files/files.h"
#include "platform/platform.h"
#include "records/json.h"
#include "store/store.h"

namespace dovrel::store {
namespace {

namespace fs = std::filesystem;

fs::path caches_dir() {
  return config_dir() / "hashcache";
}

// The one cache of every project that earlier versions kept, keyed by full paths.
fs::path shared_cache_path() {
  return config_dir() / "hashcache.json";
}

std::optional<HashCache> read_cache(const fs::path& path) {
  auto bytes = platform::read_whole_file(path);
  if (!bytes) return std::nullopt;
  auto cache = records::from_json_text<HashCache>(*bytes);
  if (!cache) return std::nullopt;
  return std::move(*cache);
}

void write_cache(const fs::path& path, const HashCache& cache) {
  auto bytes = records::to_compact_json(cache);
  if (bytes) (void)files::write_file_atomic(path, *bytes);
}

// Both the folder's cache and the shared one are only changed while this is held.
std::optional<platform::FolderLock> lock_caches() {
  std::error_code ignored;
  fs::create_directories(caches_dir(), ignored);
  auto lock = platform::lock_folder(caches_dir());
  if (!lock) return std::nullopt;
  return std::move(*lock);
}

// Moves the folder's entries out of the shared cache into its own, once: the shared file keeps
// only other folders' entries, and goes when none are left.
std::optional<HashCache> migrate_shared_cache(const fs::path& folder) {
  std::error_code ec;
  if (!fs::exists(shared_cache_path(), ec)) return std::nullopt;
  auto lock = lock_caches();
  if (!lock) return std::nullopt;
  if (auto own = read_cache(hash_cache_path(folder))) return own;  // another scan was first
  std::optional<HashCache> shared = read_cache(shared_cache_path());
  if (!shared) {
    // A damaged shared cache only ever cost time; there is nothing in it to move.
    fs::remove(shared_cache_path(), ec);
    return std::nullopt;
  }
  // Keys were the folder as given joined with the relative path, invalid UTF-8 replaced.
  std::string prefix = valid_utf8_or_replaced((folder / "x").string());
  prefix.pop_back();
  HashCache own;
  for (auto it = shared->lower_bound(prefix);
       it != shared->end() && it->first.starts_with(prefix);) {
    own.emplace(it->first.substr(prefix.size()), std::move(it->second));
    it = shared->erase(it);
  }
  write_cache(hash_cache_path(folder), own);
  if (shared->empty()) {
    fs::remove(shared_cache_path(), ec);
  } else if (!own.empty()) {
    write_cache(shared_cache_path(), *shared);
  }
  return own;
}

}  // namespace

fs::path hash_cache_path(const fs::path& folder) {
  Sha256 sha;
  sha.update(folder.string());
  return caches_dir() / (sha.hex_digest() + ".json");
}

std::optional<HashCache> load_hash_cache(const fs::path& folder) {
  if (auto own = read_cache(hash_cache_path(folder))) return own;
  return migrate_shared_cache(folder);
}

void update_hash_cache(const fs::path& folder, const HashCacheChanges& changes) {
  if (changes.hashed.empty() && changes.gone.empty() && !changes.create) return;
  auto lock = lock_caches();
  if (!lock) return;
  HashCache cache = read_cache(hash_cache_path(folder)).value_or(HashCache{});
  for (const auto& key : changes.gone) cache.erase(key);
  for (const auto& [key, value] : changes.hashed) cache.insert_or_assign(key, value);
  write_cache(hash_cache_path(folder), cache);
}

}  // namespace dovrel::store
