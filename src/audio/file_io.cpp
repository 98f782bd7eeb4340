/*
 * Reads and writes files through one fixed buffer per object, with the C library's own buffering
 * turned off. The reader serves bytes from buffer_ between next_ and filled_ and keeps
 * file_position_ level with the real file offset, so position() can be worked out without a system
 * call. The writer gathers small writes and passes large ones straight on; its last bytes reach
 * the file only through finish().
 */
#include "audio/file_io.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

#include "platform/platform.h"

namespace dovrel::audio {
namespace {

// A failed call that did not set errno still needs a text; EIO is the nearest truthful one.
int last_errno() {
  return errno != 0 ? errno : EIO;
}

}  // namespace

BufferedReader::BufferedReader(std::FILE* file, std::size_t buffer_size)
    : file_(file), buffer_(buffer_size) {}

Result<BufferedReader> BufferedReader::open(const std::filesystem::path& path,
                                            std::size_t buffer_size) {
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return fail(platform::os_error_text(last_errno()));
  // Our own buffer does the buffering; a second one in the C library would only copy twice.
  std::setvbuf(file, nullptr, _IONBF, 0);
  return BufferedReader(file, buffer_size);
}

Result<std::uint64_t> BufferedReader::length() {
  std::FILE* f = file_.get();
  errno = 0;
  // The offset is put back afterwards, because the buffer and file_position_ still describe the
  // old place.
  long here = std::ftell(f);
  if (here < 0 || std::fseek(f, 0, SEEK_END) != 0)
    return fail(platform::os_error_text(last_errno()));
  long end = std::ftell(f);
  if (end < 0 || std::fseek(f, here, SEEK_SET) != 0)
    return fail(platform::os_error_text(last_errno()));
  return static_cast<std::uint64_t>(end);
}

Status BufferedReader::seek(std::uint64_t offset) {
  next_ = filled_ = 0;
  errno = 0;
  // fseek takes a long, so a larger offset would be converted to a different place in the file.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<long>::max())) {
    return fail(platform::os_error_text(EINVAL));
  }
  if (std::fseek(file_.get(), static_cast<long>(offset), SEEK_SET) != 0) {
    return fail(platform::os_error_text(last_errno()));
  }
  file_position_ = offset;
  return {};
}

bool BufferedReader::refill() {
  next_ = 0;
  filled_ = std::fread(buffer_.data(), 1, buffer_.size(), file_.get());
  file_position_ += filled_;
  return filled_ > 0;
}

// On false, out may be partly filled and the bytes taken so far are used up; seek before reading
// again.
bool BufferedReader::read_exact(unsigned char* out, std::size_t count) {
  while (count > 0) {
    if (next_ == filled_) {
      // A request at least as large as the buffer goes straight to the file.
      if (count >= buffer_.size()) {
        // The buffer is empty here, so reading around it keeps the bytes in order and position()
        // right.
        std::size_t got = std::fread(out, 1, count, file_.get());
        file_position_ += got;
        return got == count;
      }
      if (!refill()) return false;
    }
    std::size_t n = std::min(count, filled_ - next_);
    std::memcpy(out, buffer_.data() + next_, n);
    next_ += n;
    out += n;
    count -= n;
  }
  return true;
}

const unsigned char* BufferedReader::next_exact(std::size_t count) {
  if (count > buffer_.size()) return nullptr;
  if (filled_ - next_ < count) {
    // Keep what is left at the front and fill up the rest of the buffer behind it.
    std::size_t left = filled_ - next_;
    // With a buffer of 8, next_ at 6, filled_ at 8 and a count of 4, the 2 unread bytes move to
    // the front and up to 6 more are read behind them. The areas can overlap, hence memmove.
    std::memmove(buffer_.data(), buffer_.data() + next_, left);
    next_ = 0;
    filled_ = left;
    // fread may give fewer bytes than asked, so this goes on until count are there; the check at
    // the top ensures that they fit.
    while (filled_ < count) {
      std::size_t got =
          std::fread(buffer_.data() + filled_, 1, buffer_.size() - filled_, file_.get());
      if (got == 0) return nullptr;
      filled_ += got;
      file_position_ += got;
    }
  }
  const unsigned char* out = buffer_.data() + next_;
  next_ += count;
  return out;
}

Status read_exact_checked(BufferedReader& reader, unsigned char* out, std::size_t count) {
  if (!reader.read_exact(out, count)) return fail("the file ends too early");
  return {};
}

BufferedWriter::BufferedWriter(std::FILE* file, std::size_t buffer_size)
    : file_(file), buffer_(buffer_size) {}

Result<BufferedWriter> BufferedWriter::create(const std::filesystem::path& path,
                                              std::size_t buffer_size) {
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return fail(platform::os_error_text(last_errno()));
  std::setvbuf(file, nullptr, _IONBF, 0);
  return BufferedWriter(file, buffer_size);
}

Status BufferedWriter::flush_buffer() {
  if (filled_ == 0) return {};
  errno = 0;
  if (std::fwrite(buffer_.data(), 1, filled_, file_.get()) != filled_) {
    return fail(platform::os_error_text(last_errno()));
  }
  filled_ = 0;
  return {};
}

Status BufferedWriter::write(const unsigned char* bytes, std::size_t count) {
  if (filled_ + count > buffer_.size()) {
    // Earlier bytes must go out first, or a large write would overtake them. With a buffer of
    // 8192, a 44-byte header is held until a block of 131,072 bytes comes; then the header is
    // flushed and the block written directly.
    if (auto flushed = flush_buffer(); !flushed) return flushed;
    if (count >= buffer_.size()) {
      errno = 0;
      if (std::fwrite(bytes, 1, count, file_.get()) != count) {
        return fail(platform::os_error_text(last_errno()));
      }
      return {};
    }
  }
  std::memcpy(buffer_.data() + filled_, bytes, count);
  filled_ += count;
  return {};
}

Status BufferedWriter::finish() {
  if (auto flushed = flush_buffer(); !flushed) return flushed;
  errno = 0;
  // Ownership is given up before closing, so the destructor does not close the file again. fclose
  // can report a late write error, which the destructor would drop. The writer has no file after
  // this.
  std::FILE* f = file_.release();
  if (std::fclose(f) != 0) return fail(platform::os_error_text(last_errno()));
  return {};
}

}  // namespace dovrel::audio
