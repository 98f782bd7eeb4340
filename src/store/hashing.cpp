// Content hashes of local files, and copying a stored file out with its hash checked on the way.
#include <cerrno>
#include <fstream>
#include <vector>

#include "backend/sha256.h"
#include "platform/platform.h"
#include "store/store.h"

namespace dovrel::store {
namespace {

using backend::kChunkSize;
using backend::Sha256;

std::string last_error_text() {
  // The streams report failure without a code; the system call underneath left it in errno.
  int code = errno;
  return platform::os_error_text(code != 0 ? code : EIO);
}

}  // namespace

Result<FileHash> hash_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    return fail(platform::os_error_text(std::make_error_code(std::errc::is_a_directory)));
  }
  std::ifstream in;
  // Unbuffered: each chunk is read straight into ours.
  in.rdbuf()->pubsetbuf(nullptr, 0);
  errno = 0;
  in.open(path, std::ios::binary);
  if (!in) return fail(last_error_text());
  std::vector<char> buffer(kChunkSize);
  Sha256 sha;
  std::uint64_t size = 0;
  while (in) {
    errno = 0;
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.bad()) return fail(last_error_text());
    auto n = static_cast<std::size_t>(in.gcount());
    sha.update(std::string_view(buffer.data(), n));
    size += n;
  }
  return FileHash{sha.hex_digest(), size};
}

Status copy_verified(backend::ByteReader& reader, const std::filesystem::path& target,
                     std::string_view expected_hash) {
  std::ofstream out;
  out.rdbuf()->pubsetbuf(nullptr, 0);
  errno = 0;
  out.open(target, std::ios::binary | std::ios::trunc);
  if (!out) return fail(last_error_text());
  std::vector<char> buffer(kChunkSize);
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
  return {};
}

}  // namespace dovrel::store
