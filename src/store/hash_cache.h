// The hash cache: the hashes of files already read, so that a scan reads only what changed. Each
// project folder has a cache of its own (so that a scan reads only its own entries), holding
// just the files its last scan saw. Internal to the module.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/codec.h"

namespace dovrel::store {

// What a file was when it was last hashed; written as the list [size, mtime, hash] in the JSON
// caches of earlier versions.
struct CachedHash {
  std::uint64_t size = 0;
  std::uint64_t modified_ns = 0;  // since 1970-01-01 UTC; 0 for earlier times
  std::string hash;
};

// Path relative to the project folder ("/"-separated) -> what the file was when last hashed.
using HashCache = std::map<std::string, CachedHash>;

// A folder's cache as its file holds it: one buffer, and rows in the byte order of their paths,
// so that a scan's sorted listing is matched against it in one pass without a copy per entry.
class CacheTable {
 public:
  struct Row {
    std::uint32_t path_at = 0;
    std::uint32_t path_size = 0;
    std::uint64_t size = 0;
    std::uint64_t modified_ns = 0;
    std::uint32_t digest_at = 0;  // the 32 bytes of the hash
  };

  // The table the bytes of a cache file hold; none unless they are whole and well-formed.
  static std::optional<CacheTable> parse(std::string bytes);
  // The bytes of a cache file holding these entries; entries whose hash is not 64 lower-case hex
  // digits are left out.
  static std::string encode(const HashCache& cache);

  const std::vector<Row>& rows() const { return rows_; }
  std::string_view path(const Row& row) const {
    return {bytes_.data() + row.path_at, row.path_size};
  }
  // The hash as 64 lower-case hex digits.
  std::string hash(const Row& row) const;
  std::string_view digest(const Row& row) const { return {bytes_.data() + row.digest_at, 32}; }
  HashCache to_map() const;

 private:
  std::string bytes_;
  std::vector<Row> rows_;
};

// The folder's cache; none when it has none or it doesn't read. A folder without a cache of its
// own first takes its entries out of the caches earlier versions kept: its own in JSON, or the
// one cache all projects shared.
std::optional<CacheTable> load_hash_cache(const std::filesystem::path& folder);

// What one scan learnt: entries hashed anew, and entries for files it no longer found.
struct HashCacheChanges {
  std::vector<std::pair<std::string, CachedHash>> hashed;
  std::vector<std::string> gone;
  bool create = false;  // write the cache even when nothing else changed
};
// Applies the changes to the cache as it is on disk now, so that a scan running meanwhile loses
// nothing it added, and replaces the file. A failure only costs time at the next scan, so it
// isn't reported.
void update_hash_cache(const std::filesystem::path& folder, const HashCacheChanges& changes);

// The file that holds the folder's cache.
std::filesystem::path hash_cache_path(const std::filesystem::path& folder);
// The file in which earlier versions kept the folder's cache as JSON.
std::filesystem::path json_hash_cache_path(const std::filesystem::path& folder);

// The folder's cache file read and written whole, for looking at it from outside the scan.
HashCache read_hash_cache(const std::filesystem::path& folder);
void write_hash_cache(const std::filesystem::path& folder, const HashCache& cache);

}  // namespace dovrel::store

namespace dovrel::records {

template <>
struct Codec<store::CachedHash> {
  static std::string expecting() { return "a tuple of size 3"; }
  static void write(JsonWriter& w, const store::CachedHash& v) {
    w.begin_array();
    w.u64(v.size);
    w.u64(v.modified_ns);
    w.string(v.hash);
    w.end_array();
  }
  static JsonValue to_value(const store::CachedHash& v) {
    return JsonValue(JsonArray{JsonValue(v.size), JsonValue(v.modified_ns), JsonValue(v.hash)});
  }
  static void read(Reader& r, store::CachedHash& out) {
    r.begin('[', expecting());
    bool first = true;
    if (!r.seq_has_next(first)) short_list(r, 0);
    Codec<std::uint64_t>::read(r, out.size);
    if (!r.seq_has_next(first)) short_list(r, 1);
    Codec<std::uint64_t>::read(r, out.modified_ns);
    if (!r.seq_has_next(first)) short_list(r, 2);
    Codec<std::string>::read(r, out.hash);
    r.seq_end();
    r.leave();
  }
  static void from_value(const JsonValue& v, store::CachedHash& out) {
    if (!v.is_array() || v.as_array().size() != 3) value_invalid_type(v, expecting());
    const auto& a = v.as_array();
    Codec<std::uint64_t>::from_value(a[0], out.size);
    Codec<std::uint64_t>::from_value(a[1], out.modified_ns);
    Codec<std::string>::from_value(a[2], out.hash);
  }

 private:
  [[noreturn]] static void short_list(Reader& r, int n) {
    r.seq_end();
    r.error("invalid length " + std::to_string(n) + ", expected " + expecting());
  }
};

}  // namespace dovrel::records
