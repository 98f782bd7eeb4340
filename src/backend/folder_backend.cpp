// The shared folder as an exchange place. Nothing is cached: every call goes to the file system,
// and whatever the sync service has delivered so far is what the next call sees.
#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "backend/backend.h"
#include "backend/checked_copy.h"
#include "backend/file_io.h"
#include "base/parallel.h"
#include "base/utf8.h"
#include "ids/ids.h"
#include "platform/platform.h"

namespace dovrel::backend {
namespace {

namespace fs = std::filesystem;

// A name of its own for every write, so two writers of one record (the machine-record publisher
// and a command, or two processes) never write into the same temporary file.
fs::path temporary_sibling(const fs::path& target, std::string_view ending) {
  char random[17];
  std::snprintf(random, sizeof random, "%016llx",
                static_cast<unsigned long long>(ids::random_u64()));
  fs::path temporary = target;
  temporary.replace_filename(target.filename().string() + "." + random + std::string(ending));
  return temporary;
}

// Whether a name is one temporary_sibling gives: "<name>.<16 hex digits><ending>".
bool is_temporary_name(std::string_view name, std::string_view ending) {
  if (!name.ends_with(ending) || name.size() < ending.size() + 18) return false;
  std::string_view random = name.substr(name.size() - ending.size() - 16, 16);
  if (name[name.size() - ending.size() - 17] != '.') return false;
  return random.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Temporaries that a write cut short left here more than a day ago belong to no write still
// running, on this computer or another; they would otherwise sync to everyone for good.
void clear_stale_temporaries(const fs::path& folder, std::string_view ending) {
  platform::remove_stale_temporaries(
      folder, [ending](std::string_view name) { return is_temporary_name(name, ending); });
}

std::string os_text(std::error_code ec) {
  return platform::os_error_text(ec);
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// The length of an existing regular file; none when it is absent or can't be examined.
std::optional<std::uint64_t> stored_size(const fs::path& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  return static_cast<std::uint64_t>(size);
}

// stored_size of the file named so in an open folder: a file examined there, a link followed
// by its path as stored_size does.
template <class Path>
std::optional<std::uint64_t> stored_size_in(const platform::OpenFolder& folder,
                                            const std::string& name, const Path& path) {
  auto entry = folder.examine(name);
  if (!entry) return std::nullopt;
  if (entry->kind == platform::EntryKind::Link) return stored_size(path());
  if (entry->kind != platform::EntryKind::File) return std::nullopt;
  return entry->size;
}

// The store's own folders (the project's, "files" and its two-letter folders, one per record
// kind) are used only when they are real folders: a link made there by anyone who can write into
// the shared folder would send writes, and reads, anywhere on this computer. The first folder
// from root down to dir that exists and isn't a real folder; none when there is none.
std::optional<fs::path> unreal_folder(const fs::path& root, const fs::path& dir) {
  auto unreal = [](const fs::path& at) {
    std::error_code ec;
    fs::file_status status = fs::symlink_status(at, ec);
    return fs::exists(status) && !fs::is_directory(status);
  };
  if (unreal(root)) return root;
  fs::path at = root;
  for (const fs::path& part : dir.lexically_relative(root)) {
    if (part == ".") continue;
    at /= part;
    if (unreal(at)) return at;
  }
  return std::nullopt;
}

// What a read that failed found, from a look at what stands there: a file or a link to one is a
// record that can't be read, anything else (nothing, a folder) no record.
RecordRead unread_record(const Result<platform::FolderEntry, std::error_code>& there) {
  if (!there) return RecordRead::Missing;
  const bool file = there->kind == platform::EntryKind::File;
  return file || there->kind == platform::EntryKind::Link ? RecordRead::Unreadable
                                                          : RecordRead::Missing;
}

std::string unreal_folder_refusal(const fs::path& at) {
  return at.string() +
         " in the shared folder isn't a real folder (it is a link or a file), so Dovrel won't use "
         "it.";
}

}  // namespace

FolderBackend::FolderBackend(const fs::path& store_root, std::string_view project) {
  if (store_root.empty()) {
    refusal_ = "There's no shared folder set up on this computer yet. Pick one first.";
  } else if (!store_root.is_absolute()) {
    refusal_ = "The shared folder '" + store_root.string() +
               "' isn't a full path, so Dovrel won't use it. Pick the folder again.";
  } else if (!is_plain_component(project)) {
    refusal_ = "'" + std::string(project) +
               "' isn't a plain folder name, so Dovrel won't keep it in the shared folder.";
  } else {
    root_ = store_root / std::string(project);
  }
}

bool FolderBackend::has_file(std::string_view hash, std::uint64_t size) {
  auto path = file_path(hash);
  return path && !unreal_folder(*root_, path->parent_path()) && stored_size(*path) == size;
}

Status FolderBackend::put_file(const fs::path& source, std::string_view hash, std::uint64_t size) {
  if (!root_) return fail(refusal_);
  auto target = file_path(hash);
  if (!target) {
    return fail("'" + std::string(hash) +
                "' isn't a content hash, so Dovrel won't store a file under it.");
  }
  if (auto unreal = unreal_folder(*root_, target->parent_path())) {
    return fail(unreal_folder_refusal(*unreal));
  }
  if (stored_size(*target) == size) return {};
  std::error_code ec;
  fs::create_directories(target->parent_path(), ec);
  // Another thread or process may have made the folder in the same moment.
  std::error_code type_ec;
  if (ec && !fs::is_directory(target->parent_path(), type_ec)) return fail(os_text(ec));
  clear_stale_temporaries(target->parent_path(), ".partial");
  fs::path partial = temporary_sibling(*target, ".partial");
  if (Status copied = copy_checked(source, partial, hash, size); !copied) {
    remove_quietly(partial);
    return copied;
  }
  if (std::error_code renamed = platform::rename_replace(partial, *target)) {
    remove_quietly(partial);
    return fail(os_text(renamed));
  }
  return {};
}

Result<HashAndSize> FolderBackend::put_new_file(const fs::path& source) {
  if (!root_) return fail(refusal_);
  fs::path files = *root_ / "files";
  std::error_code ec;
  fs::create_directories(files, ec);
  std::error_code type_ec;
  if (ec && !fs::is_directory(files, type_ec)) return fail(os_text(ec));
  // Hashed while copied, the file is stored only once its hash names its place.
  fs::path partial = temporary_sibling(files / "new", ".partial");
  auto copied = copy_hashing(source, partial);
  if (!copied) {
    remove_quietly(partial);
    return copied.failure();
  }
  HashAndSize stored{std::move(copied->hash), copied->size};
  auto target = file_path(stored.hash);
  if (stored_size(*target) == stored.size) {
    remove_quietly(partial);
    return stored;
  }
  fs::create_directories(target->parent_path(), ec);
  if (ec && !fs::is_directory(target->parent_path(), type_ec)) {
    remove_quietly(partial);
    return fail(os_text(ec));
  }
  if (std::error_code renamed = platform::rename_replace(partial, *target)) {
    remove_quietly(partial);
    return fail(os_text(renamed));
  }
  return stored;
}

Result<std::unique_ptr<ByteReader>> FolderBackend::open_file(std::string_view hash) {
  if (!root_) return fail(refusal_);
  auto path = file_path(hash);
  if (!path) {
    return fail("'" + std::string(hash) +
                "' isn't a content hash, so Dovrel can't look for a file under it.");
  }
  if (auto unreal = unreal_folder(*root_, path->parent_path())) {
    return fail(unreal_folder_refusal(*unreal));
  }
  return FileReader::open(*path);
}

std::optional<fs::path> FolderBackend::local_file(std::string_view hash) {
  auto path = root_ ? file_path(hash) : std::nullopt;
  if (!path || unreal_folder(*root_, path->parent_path())) return std::nullopt;
  return path;
}

std::optional<fs::path> FolderBackend::records_folder(std::string_view kind) const {
  if (!root_) return std::nullopt;
  fs::path folder = *root_;
  if (!kind.empty()) {
    if (!is_plain_component(kind)) return std::nullopt;
    folder /= std::string(kind);
  }
  if (unreal_folder(*root_, folder)) return std::nullopt;
  return folder;
}

std::vector<std::pair<std::string, fs::path>> FolderBackend::record_files(std::string_view kind) {
  std::vector<std::pair<std::string, fs::path>> out;
  auto folder = records_folder(kind);
  if (!folder) return out;
  std::error_code ec;
  fs::directory_iterator it(*folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    // Only finished records: ".dovrel-tmp" and other left-overs don't end in ".json".
    if (path.extension().native() != ".json") continue;
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec) || type_ec) continue;
    std::string file_name = path.filename().native();
    std::string name = file_name.substr(0, file_name.size() - 5);
    if (!is_valid_utf8(name)) continue;
    out.emplace_back(std::move(name), path);
  }
  return out;
}

std::vector<NamedRecord> FolderBackend::read_records(std::string_view kind) {
  std::vector<NamedRecord> out;
  for (auto& [name, path] : record_files(kind)) {
    auto content = platform::read_whole_file(path);
    if (!content) continue;
    out.push_back({std::move(name), std::move(*content)});
  }
  return out;
}

std::vector<std::string> FolderBackend::record_names(std::string_view kind) {
  // The names of record_files, from one listing of the open folder: a history of thousands of
  // saves is listed on every read, and a path per entry would cost more than the listing.
  std::vector<std::string> names;
  auto folder = records_folder(kind);
  if (!folder) return names;
  auto open = platform::OpenFolder::open(*folder);
  if (!open) return names;
  std::vector<std::string> files;
  (void)open->list_files(files);
  for (std::string& file : files) {
    // Only finished records: ".dovrel-tmp" and other left-overs don't end in ".json"; a name that
    // is only ".json" has no extension.
    if (file.size() <= 5 || !file.ends_with(".json")) continue;
    file.resize(file.size() - 5);
    if (is_valid_utf8(file)) names.push_back(std::move(file));
  }
  return names;
}

LimitedRecord FolderBackend::read_record_up_to(std::string_view kind, std::string_view name,
                                               std::uint64_t max_bytes) {
  LimitedRecord read;
  auto path = record_path(kind, name);
  if (!path) return read;
  auto content = platform::read_file_up_to(*path, max_bytes);
  if (!content) return read;
  read.too_large = !content->has_value();
  read.content = std::move(*content);
  return read;
}

RecordRead FolderBackend::read_record_into(std::string_view kind, std::string_view name,
                                           std::uint64_t max_bytes, platform::ReadBuffer& into) {
  // As every other read of a record, none through a store folder that is a link.
  auto path = record_path(kind, name);
  if (!path || unreal_folder(*root_, path->parent_path())) return RecordRead::Missing;
  auto read = platform::read_file_into(*path, max_bytes, into);
  if (!read) return unread_record(platform::examine_path(*path));
  return *read ? RecordRead::Read : RecordRead::TooLarge;
}

namespace {

// Records by name in their kind's open folder, which was no link when it was opened.
class FolderRecordReader final : public RecordReader {
 public:
  explicit FolderRecordReader(std::optional<platform::OpenFolder> folder)
      : folder_(std::move(folder)) {}
  RecordRead read(std::string_view name, std::uint64_t max_bytes,
                  platform::ReadBuffer& into) const override {
    if (!folder_ || !is_plain_component(name)) return RecordRead::Missing;
    const std::string file = std::string(name) + ".json";
    auto read = folder_->read_file_into(file, max_bytes, into);
    if (!read) return unread_record(folder_->examine(file));
    return *read ? RecordRead::Read : RecordRead::TooLarge;
  }

 private:
  std::optional<platform::OpenFolder> folder_;  // none: the kind has no records to read
};

}  // namespace

std::unique_ptr<RecordReader> FolderBackend::record_reader(std::string_view kind) {
  std::optional<platform::OpenFolder> folder;
  if (auto any = record_path(kind, "x"); any && !unreal_folder(*root_, any->parent_path())) {
    if (auto open = platform::OpenFolder::open(any->parent_path())) folder = std::move(*open);
  }
  return std::make_unique<FolderRecordReader>(std::move(folder));
}

std::vector<std::string> FolderBackend::read_record_data(std::string_view kind) {
  std::vector<std::string> out;
  for (NamedRecord& record : read_records(kind)) out.push_back(std::move(record.content));
  return out;
}

std::optional<std::string> FolderBackend::read_record(std::string_view kind,
                                                      std::string_view name) {
  auto path = record_path(kind, name);
  if (!path || unreal_folder(*root_, path->parent_path())) return std::nullopt;
  auto content = platform::read_whole_file(*path);
  if (!content) return std::nullopt;
  return std::move(content).value();
}

Status FolderBackend::write_record(std::string_view kind, std::string_view name,
                                   std::string_view content) {
  if (!root_) return fail(refusal_);
  auto path = record_path(kind, name);
  if (!path) {
    std::string_view bad = (!kind.empty() && !is_plain_component(kind)) ? kind : name;
    return fail("'" + std::string(bad) +
                "' isn't a plain record name, so Dovrel won't write it into the shared folder.");
  }
  if (auto unreal = unreal_folder(*root_, path->parent_path())) {
    return fail(unreal_folder_refusal(*unreal));
  }
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) return fail(os_text(ec));
  clear_stale_temporaries(path->parent_path(), ".dovrel-tmp");
  fs::path temporary = temporary_sibling(path->parent_path() / path->stem(), ".dovrel-tmp");
  if (std::error_code written = write_whole_file(temporary, content)) {
    remove_quietly(temporary);
    return fail(os_text(written));
  }
  if (std::error_code renamed = platform::rename_replace(temporary, *path)) {
    remove_quietly(temporary);
    return fail(os_text(renamed));
  }
  return {};
}

namespace {

// Below this many contents a thread costs more than it saves: each examination takes a few
// microseconds, starting a thread a few hundred.
constexpr std::size_t kContentsPerThread = 256;
// The contents a thread takes at a time: small enough that the threads end together, however
// much longer some examinations take than others.
constexpr std::size_t kContentsPerPiece = 128;

int hex_value(char c) {
  return c <= '9' ? c - '0' : c - 'a' + 10;
}

// The place of a content hash's folder among the 256 two-digit folders.
std::size_t fan_out_of(std::string_view hash) {
  return std::size_t(hex_value(hash[0]) * 16 + hex_value(hash[1]));
}

}  // namespace

namespace {

// One of the 256 two-digit folders a question about contents needs, opened by the first thread
// that needs it.
struct FanOut {
  std::once_flag looked;
  bool unreal = false;
  std::optional<platform::OpenFolder> folder;
};

// The fan-outs of a question, each looked at and opened once. The folders above them are the
// same for all, so they are looked at once, first; a fan-out is then opened from "files" without
// following a link in its place.
class FanOuts {
 public:
  explicit FanOuts(const fs::path& root)
      : root_(root), above_unreal_(unreal_folder(root, root / "files").has_value()) {
    if (above_unreal_) return;
    if (auto open = platform::OpenFolder::open(root / "files")) files_ = std::move(*open);
  }

  // The fan-out of a content hash, looked at now if no thread has yet.
  const FanOut& of(const std::string& hash) {
    FanOut& fan_out = fan_outs_[fan_out_of(hash)];
    std::call_once(fan_out.looked, [&] { look(fan_out, hash.substr(0, 2)); });
    return fan_out;
  }

 private:
  void look(FanOut& fan_out, const std::string& name) {
    if (files_) {
      if (auto folder = files_->open_folder(name)) {
        fan_out.folder = std::move(*folder);
        return;
      }
    }
    // Not opened as a real folder: a link or a file in its place, nothing, or a folder that
    // can't be listed, whose contents are then examined by their paths.
    fan_out.unreal = above_unreal_ || unreal_folder(root_, root_ / "files" / name).has_value();
  }

  const fs::path& root_;
  const bool above_unreal_;
  std::optional<platform::OpenFolder> files_;
  std::array<FanOut, 256> fan_outs_;
};

}  // namespace

std::vector<std::string> FolderBackend::missing_hashes(std::span<const HashAndSize> pairs) {
  // A view or a save asks about thousands of contents at once, which lie in at most 256 folders:
  // each content is examined by its name in its open folder rather than by its whole path, on
  // several threads when there are many, each taking a small piece at a time.
  std::vector<char> missing(pairs.size(), 1);
  std::unique_ptr<FanOuts> fan_outs = root_ ? std::make_unique<FanOuts>(*root_) : nullptr;
  auto look = [&](std::size_t i) {
    const HashAndSize& pair = pairs[i];
    if (!fan_outs || !is_content_hash(pair.hash)) return;
    const FanOut& fan_out = fan_outs->of(pair.hash);
    if (fan_out.unreal) return;
    auto path = [&] { return *file_path(pair.hash); };
    std::optional<std::uint64_t> size =
        fan_out.folder ? stored_size_in(*fan_out.folder, pair.hash, path) : stored_size(path());
    missing[i] = size != std::optional<std::uint64_t>(pair.size);
  };
  const std::size_t pieces = (pairs.size() + kContentsPerPiece - 1) / kContentsPerPiece;
  const std::size_t threads = std::min(
      platform::usable_cores(), (pairs.size() + kContentsPerThread - 1) / kContentsPerThread);
  run_in_parallel(pieces, threads, [&](std::size_t piece) {
    const std::size_t end = std::min(pairs.size(), (piece + 1) * kContentsPerPiece);
    for (std::size_t i = piece * kContentsPerPiece; i < end; ++i) look(i);
    return true;
  });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (missing[i]) out.push_back(pairs[i].hash);
  }
  return out;
}

Status FolderBackend::take_turn(std::string_view name, std::string_view content) {
  return write_record("turns", name, content);
}

Status FolderBackend::hand_back_turn(std::string_view name, std::string_view content) {
  return write_record("turns", name, content);
}

}  // namespace dovrel::backend
