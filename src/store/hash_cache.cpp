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

std::string folder_key(const fs::path& folder) {
  Sha256 sha;
  sha.update(folder.string());
  return sha.hex_digest();
}

std::optional<CacheTable> read_table(const fs::path& path) {
  auto bytes = platform::read_whole_file(path);
  if (!bytes) return std::nullopt;
  return CacheTable::parse(std::move(*bytes));
}

std::optional<HashCache> read_json_cache(const fs::path& path) {
  auto bytes = platform::read_whole_file(path);
  if (!bytes) return std::nullopt;
  auto cache = records::from_json_text<HashCache>(*bytes);
  if (!cache) return std::nullopt;
  return std::move(*cache);
}

void write_json_cache(const fs::path& path, const HashCache& cache) {
  auto bytes = records::to_compact_json(cache);
  if (bytes) (void)files::write_file_atomic(path, *bytes);
}

// Writes the folder's cache and gives it back as the scan reads it. The file carries the digest
// of its bytes, so one a crash cut short is taken for no cache at all: it needs no sync.
std::optional<CacheTable> store_cache(const fs::path& folder, const HashCache& cache) {
  std::string bytes = CacheTable::encode(cache);
  (void)files::write_cache_atomic(hash_cache_path(folder), bytes);
  return CacheTable::parse(std::move(bytes));
}

// Both the folder's cache and the shared one are only changed while this is held.
std::optional<platform::FolderLock> lock_caches() {
  std::error_code ignored;
  fs::create_directories(caches_dir(), ignored);
  auto lock = platform::lock_folder(caches_dir());
  if (!lock) return std::nullopt;
  return std::move(*lock);
}

// The folder's entries out of the one cache all projects shared: the shared file keeps only
// other folders' entries, and goes when none are left.
std::optional<HashCache> take_from_shared_cache(const fs::path& folder) {
  std::error_code ec;
  std::optional<HashCache> shared = read_json_cache(shared_cache_path());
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
  if (shared->empty()) {
    fs::remove(shared_cache_path(), ec);
  } else if (!own.empty()) {
    write_json_cache(shared_cache_path(), *shared);
  }
  return own;
}

// Moves what earlier versions kept for the folder into its cache file, once: its own JSON
// cache, or else its entries of the shared one.
std::optional<CacheTable> migrate_old_caches(const fs::path& folder) {
  std::error_code ec;
  const fs::path old_own = json_hash_cache_path(folder);
  if (!fs::exists(old_own, ec) && !fs::exists(shared_cache_path(), ec)) return std::nullopt;
  auto lock = lock_caches();
  if (!lock) return std::nullopt;
  if (auto own = read_table(hash_cache_path(folder))) return own;  // another scan was first
  std::optional<HashCache> found = read_json_cache(old_own);
  if (!found && fs::exists(shared_cache_path(), ec)) found = take_from_shared_cache(folder);
  if (!found) return std::nullopt;
  auto table = store_cache(folder, *found);
  fs::remove(old_own, ec);
  return table;
}

}  // namespace

fs::path hash_cache_path(const fs::path& folder) {
  return caches_dir() / (folder_key(folder) + ".cache");
}

fs::path json_hash_cache_path(const fs::path& folder) {
  return caches_dir() / (folder_key(folder) + ".json");
}

std::optional<CacheTable> load_hash_cache(const fs::path& folder) {
  if (auto own = read_table(hash_cache_path(folder))) return own;
  return migrate_old_caches(folder);
}

void update_hash_cache(const fs::path& folder, const HashCacheChanges& changes) {
  if (changes.hashed.empty() && changes.gone.empty() && !changes.create) return;
  auto lock = lock_caches();
  if (!lock) return;
  HashCache cache = read_hash_cache(folder);
  for (const auto& key : changes.gone) cache.erase(key);
  for (const auto& [key, value] : changes.hashed) cache.insert_or_assign(key, value);
  store_cache(folder, cache);
}

HashCache read_hash_cache(const fs::path& folder) {
  auto table = read_table(hash_cache_path(folder));
  return table ? table->to_map() : HashCache{};
}

void write_hash_cache(const fs::path& folder, const HashCache& cache) {
  std::error_code ignored;
  fs::create_directories(caches_dir(), ignored);
  store_cache(folder, cache);
}

}  // namespace dovrel::store
