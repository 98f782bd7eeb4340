#include "backend/checked_copy.h"

#include <cerrno>
#include <fstream>
#include <string>

#include "backend/file_io.h"
#include "base/sha256.h"
#include "platform/platform.h"

namespace dovrel::backend {

Result<platform::FileHash> copy_hashing(const std::filesystem::path& source,
                                        const std::filesystem::path& target) {
  auto os_failure = [&] {
    return fail("copying " + source.string() + ": " + platform::os_error_text(last_stream_error()));
  };

  std::ifstream in;
  // Unbuffered both ways: each chunk goes straight from the system into ours and back.
  in.rdbuf()->pubsetbuf(nullptr, 0);
  errno = 0;
  in.open(source, std::ios::binary);
  if (!in) return os_failure();
  std::ofstream out;
  out.rdbuf()->pubsetbuf(nullptr, 0);
  errno = 0;
  out.open(target, std::ios::binary | std::ios::trunc);
  if (!out) return os_failure();

  Sha256 sha;
  std::span<char> buffer = thread_chunk_buffer();
  std::uint64_t copied = 0;
  while (in) {
    errno = 0;
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.bad()) return os_failure();
    auto n = static_cast<std::size_t>(in.gcount());
    if (n == 0) break;
    sha.update(std::string_view(buffer.data(), n));
    errno = 0;
    out.write(buffer.data(), static_cast<std::streamsize>(n));
    if (!out) return os_failure();
    copied += n;
  }
  errno = 0;
  out.close();
  if (!out) return os_failure();
  return platform::FileHash{sha.hex_digest(), copied};
}

Status copy_checked(const std::filesystem::path& source, const std::filesystem::path& target,
                    std::string_view hash, std::uint64_t size) {
  auto copied = copy_hashing(source, target);
  if (!copied) return copied.failure();
  // Stored under a hash, a file must be exactly those bytes: anything else would be handed to
  // everyone as that content.
  if (copied->size != size || copied->hash != hash) {
    return fail("copying " + source.string() +
                ": the file changed after Dovrel read it. Save again once the program writing it "
                "has finished.");
  }
  return {};
}

}  // namespace dovrel::backend
