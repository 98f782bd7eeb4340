// Whole-file writes and streamed reads for the folder backend; internal to the module.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "backend/backend.h"

namespace dovrel::backend {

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
