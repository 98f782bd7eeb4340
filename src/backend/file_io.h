// Whole-file and streamed reads and writes for the folder backend; internal to the module.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "backend/backend.h"

namespace dovrel::backend {

// The whole content, or none when it can't be read for any reason.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);
// The same for a file that a folder listing has already found to be a regular file, with no
// look at it beforehand: records are listed by the thousand every few seconds.
std::optional<std::string> read_whole_file(const std::filesystem::directory_entry& entry);

// Creates or truncates path and writes bytes into it.
std::error_code write_whole_file(const std::filesystem::path& path, std::string_view bytes);

// The system's error of the stream call that just failed; never "no error".
std::error_code last_stream_error();

// Streams one file without a buffer of its own: callers read in large chunks.
class FileReader final : public ByteReader {
 public:
  static Result<std::unique_ptr<ByteReader>> open(const std::filesystem::path& path);
  Result<std::size_t> read(std::span<char> buffer) override;

 private:
  std::ifstream in_;
};

}  // namespace dovrel::backend
