#include "backend/checked_copy.h"

#include <cerrno>
#include <fstream>
#include <string>

#include "backend/file_io.h"
#include "base/sha256.h"
#include "platform/platform.h"

namespace dovrel::backend {

std::string read_failure_text(std::string_view error_text, const std::filesystem::path& source) {
  if (auto words = platform::read_failure_in_words(error_text, source)) return *words + ".";
  return "Couldn't read " + source.string() + ": " + std::string(error_text) + ".";
}

Result<platform::FileHash> copy_hashing(const std::filesystem::path& source,
                                        const std::filesystem::path& target) {
  // Which side failed decides the sentence: the file being read, or the place it goes.
  auto read_failure = [&] {
    return fail(read_failure_text(platform::os_error_text(last_stream_error()), source));
  };
  auto write_failure = [&] {
    return fail("Couldn't copy " + source.string() + ": " +
                platform::failure_in_words(platform::os_error_text(last_stream_error()),
                                           target.parent_path()) +
                ".");
  };

  std::ifstream in;
  // Unbuffered both ways: each chunk goes straight from the system into ours and back.
  in.rdbuf()->pubsetbuf(nullptr, 0);
  errno = 0;
  in.open(source, std::ios::binary);
  if (!in) return read_failure();
  std::ofstream out;
  out.rdbuf()->pubsetbuf(nullptr, 0);
  errno = 0;
  out.open(target, std::ios::binary | std::ios::trunc);
  if (!out) return write_failure();

  Sha256 sha;
  std::span<char> buffer = thread_chunk_buffer();
  std::uint64_t copied = 0;
  while (in) {
    errno = 0;
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.bad()) return read_failure();
    auto n = static_cast<std::size_t>(in.gcount());
    if (n == 0) break;
    sha.update(std::string_view(buffer.data(), n));
    errno = 0;
    out.write(buffer.data(), static_cast<std::streamsize>(n));
    if (!out) return write_failure();
    copied += n;
  }
  errno = 0;
  out.close();
  if (!out) return write_failure();
  return platform::FileHash{sha.hex_digest(), copied};
}

Status copy_checked(const std::filesystem::path& source, const std::filesystem::path& target,
                    std::string_view hash, std::uint64_t size) {
  auto copied = copy_hashing(source, target);
  if (!copied) return copied.failure();
  // Stored under a hash, a file must be exactly those bytes: anything else would be handed to
  // everyone as that content.
  if (copied->size != size || copied->hash != hash) {
    return fail(source.string() +
                " changed while Dovrel was copying it. Save again once the program writing it "
                "has finished.");
  }
  return {};
}

}  // namespace dovrel::backend
