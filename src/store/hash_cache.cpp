#include "store/hash_cache.h"

#include "files/files.h"
#include "platform/platform.h"
#include "records/json.h"
#include "store/store.h"

namespace dovrel::store {
namespace {

std::filesystem::path cache_path() {
  return config_dir() / "hashcache.json";
}

}  // namespace

std::optional<HashCache> load_hash_cache() {
  auto bytes = platform::read_whole_file(cache_path());
  if (!bytes) return std::nullopt;
  auto cache = records::from_json_text<HashCache>(*bytes);
  if (!cache) return std::nullopt;
  return std::move(*cache);
}

void save_hash_cache(const HashCache& cache) {
  std::error_code ignored;
  std::filesystem::path dir = config_dir();
  if (!dir.empty()) std::filesystem::create_directories(dir, ignored);
  auto bytes = records::to_compact_json(cache);
  if (!bytes) return;
  (void)files::write_file_atomic(cache_path(), *bytes);
}

}  // namespace dovrel::store
