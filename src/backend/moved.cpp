// The marker a move leaves in the place a project moved away from, and what a place can do.
#include "backend/backend.h"
#include "backend/checked_copy.h"
#include "platform/platform.h"

namespace dovrel::backend {

// The one place the kind's word says what a place can do, for places that only name themselves.
Capabilities Backend::capabilities() const {
  std::string_view kind = backend_kind();
  if (kind == "sync") return {.concurrent_files = false, .hosted = true};
  // A word other than "sync" and "folder" gets neither ability.
  return {.concurrent_files = kind == "folder", .hosted = false};
}

// Reads the source once just to hash it, since put_file must be told hash and size beforehand.
// FolderBackend replaces this with a single pass that hashes while copying.
Result<HashAndSize> Backend::put_new_file(const std::filesystem::path& source) {
  auto hashed = platform::hash_file(source);
  if (!hashed) return fail(read_failure_text(hashed.error(), source));
  if (Status put = put_file(source, hashed->hash, hashed->size); !put) return put.failure();
  return HashAndSize{std::move(hashed->hash), hashed->size};
}

std::optional<std::filesystem::path> Backend::local_file(std::string_view) {
  return std::nullopt;
}

std::optional<std::filesystem::path> Backend::local_records_folder(std::string_view) const {
  return std::nullopt;
}

std::optional<std::string> Backend::unread_records(std::string_view) {
  return std::nullopt;
}

// Reads the contents of the kind's records just to keep their names; FolderBackend lists the
// folder instead.
std::vector<std::string> Backend::record_names(std::string_view kind) {
  std::vector<std::string> names;
  for (NamedRecord& record : read_records(kind)) names.push_back(std::move(record.name));
  return names;
}

LimitedRecord Backend::read_record_up_to(std::string_view kind, std::string_view name,
                                         std::uint64_t max_bytes) {
  LimitedRecord read;
  read.content = read_record(kind, name);
  // The limit is applied after the whole record was read, so it bounds what the caller receives,
  // not what is loaded. A record of exactly max_bytes passes.
  if (read.content && read.content->size() > max_bytes) {
    read.content.reset();
    read.too_large = true;
  }
  return read;
}

RecordRead Backend::read_record_into(std::string_view kind, std::string_view name,
                                     std::uint64_t max_bytes, platform::ReadBuffer& into) {
  LimitedRecord read = read_record_up_to(kind, name, max_bytes);
  // Must come before the content check: a record over the limit has no content either and would be
  // reported as missing. In both cases `into` stays untouched.
  if (read.too_large) return RecordRead::TooLarge;
  if (!read.content) return RecordRead::Missing;
  into.assign(*read.content);
  return RecordRead::Read;
}

namespace {

// Opens nothing ahead: each read goes back to the backend by kind and name. It holds a reference,
// so the backend must outlive the reader, while the kind is copied because the caller's view may
// end sooner.
class AskingReader final : public RecordReader {
 public:
  AskingReader(Backend& backend, std::string_view kind) : backend_(backend), kind_(kind) {}
  RecordRead read(std::string_view name, std::uint64_t max_bytes,
                  platform::ReadBuffer& into) const override {
    return backend_.read_record_into(kind_, name, max_bytes, into);
  }

 private:
  Backend& backend_;
  std::string kind_;
};

}  // namespace

std::unique_ptr<RecordReader> Backend::record_reader(std::string_view kind) {
  return std::make_unique<AskingReader>(*this, kind);
}

// Gives the marker only when it parses, has a string "to" and names another kind of place: "sync"
// found in a "folder" place counts, "sync" found in a "sync" place doesn't. Callers may therefore
// use "to" without checking it again, as moved_message does.
std::optional<records::JsonValue> read_moved(Backend& backend) {
  auto bytes = backend.read_record("", "moved");
  if (!bytes) return std::nullopt;
  auto marker = records::from_json_bytes<records::JsonValue>(*bytes);
  if (!marker) return std::nullopt;
  const records::JsonValue* to = marker->find("to");
  if (!to || !to->is_string()) return std::nullopt;
  // A marker naming this kind of place means the project moved here, not away. The word is the
  // marker's own, as it lies on disk.
  if (to->as_string() == backend.backend_kind()) return std::nullopt;
  return std::move(*marker);
}

std::optional<std::string> moved_message(Backend& backend) {
  auto marker = read_moved(backend);
  if (!marker) return std::nullopt;
  std::string place =
      marker->find("to")->as_string() == "sync" ? "Dovrel Sync" : "the shared folder";
  // Unlike "to", "by" was not checked by read_moved, so a missing or non-string one becomes
  // "Someone".
  const records::JsonValue* by = marker->find("by");
  std::string mover = by && by->is_string() ? by->as_string() : "Someone";
  return mover + " moved this project to " + place + ". Follow it there first.";
}

}  // namespace dovrel::backend
