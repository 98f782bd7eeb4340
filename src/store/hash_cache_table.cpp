// The cache file's own layout: a header line, then per file its size, modification time and hash
// as fixed-width fields and its path with its length in front, in the byte order of the paths,
// and last the SHA-256 of everything before it. A scan reads it in one pass without parsing
// text, and a damaged file is noticed and costs only a re-hash.
#include <cstring>

#include "base/hex.h"
#include "base/sha256.h"
#include "store/hash_cache.h"

namespace dovrel::store {
namespace {

constexpr std::string_view kHeader = "dovrel hash cache 1\n";
constexpr std::size_t kDigestSize = 32;
constexpr std::size_t kFixedSize = 8 + 8 + kDigestSize + 4;  // per row, before its path

// Numbers are little-endian whatever the machine, so a cache file means the same everywhere.
void put_number(std::string& out, std::uint64_t n, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
}

std::uint64_t get_number(const char* at, int bytes) {
  std::uint64_t n = 0;
  for (int i = bytes - 1; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(at[i]);
  return n;
}

std::string digest_of(std::string_view bytes) {
  Sha256 sha;
  sha.update(bytes);
  Sha256::Digest digest = sha.digest();
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

}  // namespace

std::optional<CacheTable> CacheTable::parse(std::string bytes) {
  if (bytes.size() < kHeader.size() + kDigestSize || !bytes.starts_with(kHeader) ||
      bytes.size() > UINT32_MAX) {
    return std::nullopt;
  }
  const std::size_t end = bytes.size() - kDigestSize;
  if (digest_of(std::string_view(bytes).substr(0, end)) != std::string_view(bytes).substr(end)) {
    return std::nullopt;
  }
  CacheTable table;
  std::string_view previous;
  for (std::size_t at = kHeader.size(); at < end;) {
    if (end - at < kFixedSize) return std::nullopt;
    const char* fixed = bytes.data() + at;
    Row row;
    row.size = get_number(fixed, 8);
    row.modified_ns = get_number(fixed + 8, 8);
    row.digest_at = static_cast<std::uint32_t>(at + 16);
    row.path_size = static_cast<std::uint32_t>(get_number(fixed + 16 + kDigestSize, 4));
    row.path_at = static_cast<std::uint32_t>(at + kFixedSize);
    if (row.path_size == 0 || end - row.path_at < row.path_size) return std::nullopt;
    std::string_view path(bytes.data() + row.path_at, row.path_size);
    // The rows' order is what lets a scan match them in one pass.
    if (!table.rows_.empty() && !(previous < path)) return std::nullopt;
    previous = path;
    table.rows_.push_back(row);
    at = row.path_at + row.path_size;
  }
  table.bytes_ = std::move(bytes);
  return table;
}

std::string CacheTable::encode(const HashCache& cache) {
  std::string out;
  out.reserve(kHeader.size() + cache.size() * (kFixedSize + 40) + kDigestSize);
  out += kHeader;
  unsigned char digest[kDigestSize];
  for (const auto& [path, entry] : cache) {
    if (path.empty() || !hex_decode(entry.hash, digest)) continue;
    put_number(out, entry.size, 8);
    put_number(out, entry.modified_ns, 8);
    out.append(reinterpret_cast<const char*>(digest), kDigestSize);
    put_number(out, path.size(), 4);
    out += path;
  }
  out += digest_of(out);
  return out;
}

std::string CacheTable::hash(const Row& row) const {
  return hex_encode(std::span(reinterpret_cast<const unsigned char*>(bytes_.data() + row.digest_at),
                              kDigestSize));
}

HashCache CacheTable::to_map() const {
  HashCache cache;
  for (const Row& row : rows_) {
    cache.emplace_hint(cache.end(), std::string(path(row)),
                       CachedHash{row.size, row.modified_ns, hash(row)});
  }
  return cache;
}

}  // namespace dovrel::store
