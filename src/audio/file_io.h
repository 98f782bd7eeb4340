// Buffered reading and writing of audio files through one buffer each, so memory stays the same
// for files of any length; internal to the module.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace dovrel::audio {

// A file read through a buffer of a fixed size. Seeking drops what the buffer holds.
class BufferedReader {
 public:
  // The reader, or the operating system's error text.
  static Result<BufferedReader> open(const std::filesystem::path& path, std::size_t buffer_size);

  // The file's length, or the operating system's error text.
  Result<std::uint64_t> length();
  Status seek(std::uint64_t offset);
  // Exactly count bytes into out; false when the file ends first or a read fails.
  bool read_exact(unsigned char* out, std::size_t count);
  // The next count bytes (at most the buffer's size) where they lie in the buffer, valid until
  // the next call; nullptr when the file ends first or a read fails. Saves a copy for callers
  // that only look at the bytes.
  const unsigned char* next_exact(std::size_t count);
  // The absolute offset of the next byte read_exact would give.
  std::uint64_t position() const { return file_position_ - (filled_ - next_); }

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  BufferedReader(std::FILE* file, std::size_t buffer_size);
  bool refill();

  std::unique_ptr<std::FILE, Closer> file_;
  std::vector<unsigned char> buffer_;
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
  std::uint64_t file_position_ = 0;  // offset just past what the buffer holds
};

// Exactly count bytes from the reader, or "the file ends too early"; the reader's own error is
// dropped.
Status read_exact_checked(BufferedReader& reader, unsigned char* out, std::size_t count);

// A file written through a buffer of a fixed size.
class BufferedWriter {
 public:
  // Creates or truncates the file; the operating system's error text on failure.
  static Result<BufferedWriter> create(const std::filesystem::path& path, std::size_t buffer_size);

  Status write(const unsigned char* bytes, std::size_t count);
  // Writes out what is buffered and closes the file.
  Status finish();

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  BufferedWriter(std::FILE* file, std::size_t buffer_size);
  Status flush_buffer();

  std::unique_ptr<std::FILE, Closer> file_;
  std::vector<unsigned char> buffer_;
  std::size_t filled_ = 0;
};

}  // namespace dovrel::audio
