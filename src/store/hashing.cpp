// Copying a stored file out with its hash checked on the way.
#include <cerrno>
#include <fstream>
#include <vector>

#include "base/sha256.h"
#include "platform/platform.h"
#include "store/store.h"

namespace dovrel::store {
namespace {

std::string last_error_text() {
  // The streams report failure without a code; the system call underneath left it in errno.
  int code = errno;
  return platform::os_error_text(code != 0 ? code : EIO);
}

}  // namespace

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
