// The exchange place of one project behind one interface: files addressed by their content hash,
// and records (small JSON documents) addressed by a kind and a name. The store never touches the
// shared folder or the hosted service directly; it opens a Backend and asks it.
//
// Reads never fail: a missing or unreadable record reads as none, a missing kind as an empty list.
// Writes fail with a sentence the user can read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/platform.h"
#include "records/json_value.h"
#include "records/settings.h"

namespace dovrel::backend {

// A stream over the bytes of one stored file.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Fills the front of buffer and says how much it filled; 0 only at the end of the file.
  // A failure is the system's error text.
  virtual Result<std::size_t> read(std::span<char> buffer) = 0;
};

struct NamedRecord {
  std::string name;
  std::string content;
};

// One record read with a limit on its size: a larger one is left unread.
struct LimitedRecord {
  std::optional<std::string> content;  // none when missing, unreadable or too large
  bool too_large = false;
};

// What reading one record into a caller's buffer found. Unreadable: a file is there that this
// user may not read, or whose reading failed, so it is no missing record.
enum class RecordRead { Missing, Unreadable, TooLarge, Read };

// Reads many records of one kind, each as read_record_into reads it; what the place looks at once
// for the kind (the folder place: its folder) is looked at when the reader is made. Made for one
// pass over a kind and dropped after it; read may be called from several threads at once when the
// place's files may be.
class RecordReader {
 public:
  virtual ~RecordReader() = default;
  virtual RecordRead read(std::string_view name, std::uint64_t max_bytes,
                          platform::ReadBuffer& into) const = 0;
};

struct HashAndSize {
  std::string hash;
  std::uint64_t size = 0;
};

// What an exchange place can do, in the terms its callers decide by.
struct Capabilities {
  // Files may be put and read on several threads at once (each is a plain copy of its own).
  bool concurrent_files = false;
  // The hosted service ("Dovrel Sync" to the user), which holds a file once it is uploaded.
  // Otherwise a shared folder that another program syncs between computers, where a file or
  // record that is missing or short may still be on its way.
  bool hosted = false;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // The place holds a file under this hash with exactly this size.
  virtual bool has_file(std::string_view hash, std::uint64_t size) = 0;
  // Stores the local file source under its hash; nothing is copied when it is already there.
  virtual Status put_file(const std::filesystem::path& source, std::string_view hash,
                          std::uint64_t size) = 0;
  // Stores a local file whose hash isn't known yet, reading it once: the hash and size of what
  // was stored. Places that can copy and hash in one pass do; the others hash, then put. Safe
  // from several threads at once where concurrent_files says so.
  virtual Result<HashAndSize> put_new_file(const std::filesystem::path& source);
  // The stored bytes as they are; callers check the hash.
  virtual Result<std::unique_ptr<ByteReader>> open_file(std::string_view hash) = 0;
  // The stored file as a plain file on this computer that open_file would read, for a look at
  // its first bytes in place; none where the place keeps no such file.
  virtual std::optional<std::filesystem::path> local_file(std::string_view hash);
  // The folder of this computer that holds the kind's records as plain files, for a look at
  // their stamps; none where the place keeps no such folder.
  virtual std::optional<std::filesystem::path> local_records_folder(std::string_view kind) const;
  // Why the kind's records can't be read as the place holds them, when they can't: the reads
  // below then give only what this computer knew, which must not pass for all there is.
  virtual std::optional<std::string> unread_records(std::string_view kind);
  // Every readable record of the kind, in the place's own order (callers that need one sort).
  virtual std::vector<NamedRecord> read_records(std::string_view kind) = 0;
  virtual std::vector<std::string> read_record_data(std::string_view kind) = 0;
  // The names of the kind's records in the order read_records gives them, without their bytes,
  // so that a caller can read them one at a time (on several threads where concurrent_files).
  virtual std::vector<std::string> record_names(std::string_view kind);
  // One record, unless it holds more than max_bytes; a record from elsewhere may be of any size.
  virtual LimitedRecord read_record_up_to(std::string_view kind, std::string_view name,
                                          std::uint64_t max_bytes);
  // The same into a buffer the caller keeps from one record to the next (a history is read
  // one record at a time, each thread with a buffer of its own); its bytes are set only when read.
  virtual RecordRead read_record_into(std::string_view kind, std::string_view name,
                                      std::uint64_t max_bytes, platform::ReadBuffer& into);
  // A reader for the records of a kind, which asks read_record_into unless the place has a
  // quicker way.
  virtual std::unique_ptr<RecordReader> record_reader(std::string_view kind);
  // The word a move's marker stores for this kind of place: "folder" or "sync".
  virtual std::string_view backend_kind() const = 0;
  // What the place can do. Callers decide by these answers, never by the kind's word; a place
  // that doesn't answer for itself is taken to be what its word says.
  virtual Capabilities capabilities() const;
  virtual bool is_offline() = 0;
  virtual std::optional<std::string> read_record(std::string_view kind, std::string_view name) = 0;
  // Replaces the record whole.
  virtual Status write_record(std::string_view kind, std::string_view name,
                              std::string_view content) = 0;
  // The hashes of pairs the place lacks (absent, unreadable or of another size), in the given
  // order, repeats kept.
  virtual std::vector<std::string> missing_hashes(std::span<const HashAndSize> pairs) = 0;
  // Both store the turn under kind "turns"; taking is the one write the place may refuse.
  virtual Status take_turn(std::string_view name, std::string_view content) = 0;
  virtual Status hand_back_turn(std::string_view name, std::string_view content) = 0;
};

// Names from other computers become paths only through these rules.
// A project name, record kind or record name: one plain folder or file name (ids::is_plain_name).
bool is_plain_component(std::string_view name);
// A content hash: exactly 64 lower-case hexadecimal digits.
bool is_content_hash(std::string_view hash);
// The name an installation keeps its one record of a kind under (turns, machines, listen
// records): its install id, or the file-safe machine name when it has none.
std::string installation_name(std::string_view install, std::string_view machine);

// The shared folder's exchange place of one project: <store root>/<project>.
//   <kind>/<name>.json        a record (records of the empty kind lie in the root itself)
//   files/<xx>/<hash>         a stored file, xx the hash's first two digits
// Writes go to a temporary sibling with a name of their own (ending ".dovrel-tmp" for records,
// ".partial" for files) and are put in place by one rename, so nobody ever reads half a record.
// A file is stored only when its bytes have the hash it is stored under. put_file may be called
// from several threads at once.
class FolderBackend final : public Backend {
 public:
  // A project name that isn't one plain component, or a store root that is empty or relative,
  // gives a place that holds nothing and refuses every write with a sentence.
  FolderBackend(const std::filesystem::path& store_root, std::string_view project);

  // The project's folder; none when the place can't be used.
  const std::optional<std::filesystem::path>& root() const { return root_; }
  // Where a record or a stored file lies; none for a name or hash the rules above refuse.
  std::optional<std::filesystem::path> record_path(std::string_view kind,
                                                   std::string_view name) const;
  std::optional<std::filesystem::path> file_path(std::string_view hash) const;

  bool has_file(std::string_view hash, std::uint64_t size) override;
  Status put_file(const std::filesystem::path& source, std::string_view hash,
                  std::uint64_t size) override;
  Result<HashAndSize> put_new_file(const std::filesystem::path& source) override;
  Result<std::unique_ptr<ByteReader>> open_file(std::string_view hash) override;
  std::optional<std::filesystem::path> local_file(std::string_view hash) override;
  std::optional<std::filesystem::path> local_records_folder(std::string_view kind) const override {
    return records_folder(kind);
  }
  std::vector<NamedRecord> read_records(std::string_view kind) override;
  std::vector<std::string> read_record_data(std::string_view kind) override;
  std::vector<std::string> record_names(std::string_view kind) override;
  LimitedRecord read_record_up_to(std::string_view kind, std::string_view name,
                                  std::uint64_t max_bytes) override;
  RecordRead read_record_into(std::string_view kind, std::string_view name, std::uint64_t max_bytes,
                              platform::ReadBuffer& into) override;
  // Looks at the kind's folder once and reads each record by its name in the open folder.
  std::unique_ptr<RecordReader> record_reader(std::string_view kind) override;
  std::string_view backend_kind() const override { return "folder"; }
  Capabilities capabilities() const override { return {.concurrent_files = true, .hosted = false}; }
  bool is_offline() override { return false; }
  std::optional<std::string> read_record(std::string_view kind, std::string_view name) override;
  Status write_record(std::string_view kind, std::string_view name,
                      std::string_view content) override;
  std::vector<std::string> missing_hashes(std::span<const HashAndSize> pairs) override;
  Status take_turn(std::string_view name, std::string_view content) override;
  Status hand_back_turn(std::string_view name, std::string_view content) override;

 private:
  // The folder a kind's records lie in; none for a kind that isn't a plain name, or when a
  // folder on the way there is a link or not a folder.
  std::optional<std::filesystem::path> records_folder(std::string_view kind) const;
  // The finished records of the kind: their names and files, in the folder's order.
  std::vector<std::pair<std::string, std::filesystem::path>> record_files(std::string_view kind);

  std::optional<std::filesystem::path> root_;
  std::string refusal_;  // why root_ is none
};

// The exchange place of a project as the settings say; touches no file and never fails.
std::unique_ptr<Backend> open_backend(const records::Settings& settings, std::string_view project);

// The hosted client's side of open_backend, given to it once at the start of every program that
// has the client; without one every project opens in the shared folder.
struct HostedOpener {
  // The project's hosted id, or none when it lives in the shared folder.
  std::function<std::optional<std::string>(const records::Settings&, std::string_view project)>
      project_id;
  // The hosted project's exchange place.
  std::function<std::unique_ptr<Backend>(const records::Settings&, std::string_view id)> open;
  // The names of the account's projects on the service, or why it couldn't say.
  std::function<Result<std::vector<std::string>>(const records::SyncAccount&)> list;
};
void install_hosted_opener(HostedOpener opener);

// The whole stored file under `hash`, checked as it is read to be `size` bytes with that hash;
// every whole read of a stored file goes through here. `name` is the file as the user knows it:
// "{name} in the shared folder is damaged or not complete yet. ...", or for Dovrel Sync "{name}
// came down damaged from Dovrel Sync. Try again in a bit."
Result<std::string> read_stored_file(Backend& backend, std::string_view hash, std::uint64_t size,
                                     std::string_view name);
// The hosted id the hosted client gives the project; none without a client.
std::optional<std::string> hosted_client_project_id(const records::Settings& settings,
                                                    std::string_view project);
// The account's projects as the service lists them; a sentence without a client.
Result<std::vector<std::string>> list_hosted_projects(const records::SyncAccount& account);

// The projects in a store root: its folders that hold a "saves" folder, in byte order.
std::vector<std::string> folder_project_names(const std::filesystem::path& store_root);

// The marker a move left behind ({by, time, to}) when the project moved away from this place.
std::optional<records::JsonValue> read_moved(Backend& backend);
// "{} moved this project to {}. Follow it there first." when it moved away; none otherwise.
std::optional<std::string> moved_message(Backend& backend);

}  // namespace dovrel::backend
