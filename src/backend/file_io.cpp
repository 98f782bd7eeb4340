/*
 * Whole-file writes and chunked reads on standard streams, with failures turned into system error
 * codes. Both set errno to 0 before the stream call and ask last_stream_error right after it
 * fails, because an older failure or a call in between would put a wrong code there.
 */
#include "backend/file_io.h"

#include <cerrno>

#include "platform/platform.h"

namespace dovrel::backend {

std::error_code last_stream_error() {
  // The streams report failure without a code; the system call underneath left it in errno.
  int code = errno;
  // With errno still 0, EIO stands in: a zero code would read as success to callers that test it.
  return {code != 0 ? code : EIO, std::generic_category()};
}

std::error_code write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return last_stream_error();
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what the stream still buffers, so a full disk may show up here first; hence
  // the check after it.
  out.close();
  if (!out) return last_stream_error();
  return {};
}

Result<std::unique_ptr<ByteReader>> FileReader::open(const std::filesystem::path& path) {
  auto reader = std::make_unique<FileReader>();
  // Unbuffered: reads of a large chunk then go straight to the system.
  reader->in_.rdbuf()->pubsetbuf(nullptr, 0);
  errno = 0;
  reader->in_.open(path, std::ios::binary);
  if (!reader->in_) return fail(platform::os_error_text(last_stream_error()));
  // Linux lets a folder be opened for reading and fails at the first read, so it is refused here.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    return fail(platform::os_error_text(std::make_error_code(std::errc::is_a_directory)));
  }
  return std::unique_ptr<ByteReader>(std::move(reader));
}

Result<std::size_t> FileReader::read(std::span<char> buffer) {
  if (buffer.empty() || in_.eof()) return std::size_t{0};
  errno = 0;
  in_.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  // A short last read sets eof and fail but not bad: 10 bytes read in fours give 4, 4, 2, then 0
  // from the eof check above.
  if (in_.bad()) return fail(platform::os_error_text(last_stream_error()));
  return static_cast<std::size_t>(in_.gcount());
}

}  // namespace dovrel::backend
