#include "backend/record_data.h"

#include <fstream>
#include <optional>
#include <system_error>

#include "records/reader.h"

namespace dovrel::backend {
namespace {

namespace fs = std::filesystem;

// The whole file, or none when it can't be opened or read. Unbuffered, so a record smaller
// than the chunk costs one read that fills it and one that finds the end.
std::optional<std::string> read_file(const fs::directory_entry& entry) {
  std::ifstream in;
  in.rdbuf()->pubsetbuf(nullptr, 0);
  in.open(entry.path(), std::ios::binary);
  if (!in) return std::nullopt;
  std::string out;
  char chunk[64 * 1024];
  for (bool first = true;; first = false) {
    in.read(chunk, sizeof chunk);
    auto got = static_cast<std::size_t>(in.gcount());
    if (first && got == sizeof chunk) {
      // A large record: one allocation for all of it.
      std::error_code ec;
      auto size = entry.file_size(ec);
      if (!ec) out.reserve(static_cast<std::size_t>(size));
    }
    out.append(chunk, got);
    if (got < sizeof chunk) break;
  }
  if (in.bad()) return std::nullopt;
  return out;
}

}  // namespace

std::vector<std::string> read_all_record_data(Backend& backend, std::string_view kind) {
  auto* folder_backend = dynamic_cast<FolderBackend*>(&backend);
  if (!folder_backend) return backend.read_record_data(kind);
  // The listing rules of FolderBackend::read_records.
  std::vector<std::string> out;
  if (!folder_backend->root()) return out;
  fs::path folder = *folder_backend->root();
  if (!kind.empty()) {
    if (!is_plain_component(kind)) return out;
    folder /= std::string(kind);
  }
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    if (path.extension().native() != ".json") continue;
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec) || type_ec) continue;
    std::string file_name = path.filename().native();
    if (!records::is_valid_utf8(std::string_view(file_name).substr(0, file_name.size() - 5))) {
      continue;
    }
    auto content = read_file(*it);
    if (!content) continue;
    out.push_back(std::move(*content));
  }
  return out;
}

}  // namespace dovrel::backend
