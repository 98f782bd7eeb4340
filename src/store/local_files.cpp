#include "store/local_files.h"

#include "backend/file_io.h"

namespace dovrel::store {

// This computer's own files are read the same way as the exchange place's.
std::optional<std::string> read_local_file(const std::filesystem::path& path) {
  return backend::read_whole_file(path);
}

}  // namespace dovrel::store
