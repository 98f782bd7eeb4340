// The outbox on disk: records waiting for the service as queue files named by the time they were
// queued and a counter, and files staged under their content hash.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "backend/backend.h"
#include "base/utf8.h"
#include "files/files.h"
#include "platform/platform.h"
#include "records/json.h"
#include "store/store.h"
#include "sync/internal.h"
#include "sync/sync.h"

namespace dovrel::sync {
namespace {

namespace fs = std::filesystem;

std::atomic<std::uint64_t> queue_counter{0};

// "%Y%m%dT%H%M%S%.6f-{:06}.json" of the UTC time now and the next counter value.
std::string queue_file_name() {
  using namespace std::chrono;
  auto at = time_point_cast<microseconds>(platform::now());
  auto day = floor<days>(at);
  year_month_day date{day};
  hh_mm_ss<microseconds> clock{at - day};
  const std::uint64_t n = queue_counter.fetch_add(1);
  char out[96];
  std::snprintf(out, sizeof out, "%04d%02u%02uT%02d%02d%02d.%06lld-%06llu.json", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                int(clock.minutes().count()), int(clock.seconds().count()),
                static_cast<long long>(clock.subseconds().count()),
                static_cast<unsigned long long>(n));
  return out;
}

}  // namespace

fs::path outbox_dir(std::string_view install, std::string_view project_id) {
  fs::path dir = store::config_dir() / "Sync outbox";
  if (!install.empty()) dir /= std::string(install);
  return dir / std::string(project_id);
}

bool outbox_pending(const fs::path& outbox) {
  return !detail::list_queue(outbox).empty() || !detail::list_staged_files(outbox).empty();
}

namespace detail {

Status queue_upload(const fs::path& outbox, const records::Queued& entry) {
  auto queued = queue_entry(outbox, entry);
  if (!queued) return queued.failure();
  return {};
}

Result<fs::path> queue_entry(const fs::path& outbox, const records::Queued& entry) {
  std::error_code ec;
  fs::create_directories(outbox / "queue", ec);
  if (ec) return fail(platform::os_error_text(ec));
  auto text = records::to_compact_json(entry);
  if (!text) return fail(text.error().text());
  fs::path path = outbox / "queue" / queue_file_name();
  if (Status written = files::write_file_atomic(path, *text); !written) return written.failure();
  return path;
}

std::string next_queue_name() {
  return queue_file_name();
}

namespace {

// What the last listing of one queue folder found. Queue files are written whole under names
// never used twice and are only ever removed or moved away, so an entry read once stays as read;
// a folder whose time hasn't moved since a listing taken well after that time holds just what
// the listing found (a change within the file system's clock tick would not move it).
struct QueueListing {
  fs::file_time_type folder_time;
  fs::file_time_type listed_at;
  std::map<std::string, records::Queued> entries;  // file name -> entry
  // Each kind's entries in the order of `entries`, made whenever `entries` is: a view asks kind
  // by kind, and walking every waiting record for each ask would cost more than the ask.
  std::map<std::string, std::vector<const std::pair<const std::string, records::Queued>*>,
           std::less<>>
      by_kind;
};

struct QueueMemory {
  std::mutex mutex;
  std::map<fs::path, QueueListing> by_folder;
};

QueueMemory& queue_memory() {
  static QueueMemory m;
  return m;
}

constexpr auto kSettled = std::chrono::seconds(2);

void index_kinds(QueueListing& listing) {
  listing.by_kind.clear();
  for (const auto& named : listing.entries) listing.by_kind[named.second.kind].push_back(&named);
}

// The listing's entries, or those of one kind.
std::vector<QueuedEntry> entries_of(const fs::path& folder, const QueueListing& listing,
                                    std::optional<std::string_view> kind) {
  std::vector<QueuedEntry> out;
  if (!kind) {
    out.reserve(listing.entries.size());
    for (const auto& [name, entry] : listing.entries) out.push_back({folder / name, entry});
    return out;
  }
  auto found = listing.by_kind.find(*kind);
  if (found == listing.by_kind.end()) return out;
  out.reserve(found->second.size());
  for (const auto* named : found->second) out.push_back({folder / named->first, named->second});
  return out;
}

std::vector<QueuedEntry> listed(const fs::path& outbox, std::optional<std::string_view> kind);

}  // namespace

std::vector<QueuedEntry> list_queue(const fs::path& outbox) {
  return listed(outbox, std::nullopt);
}

std::vector<QueuedEntry> list_queue(const fs::path& outbox, std::string_view kind) {
  return listed(outbox, kind);
}

namespace {

std::vector<QueuedEntry> listed(const fs::path& outbox, std::optional<std::string_view> kind) {
  const fs::path folder = outbox / "queue";
  std::error_code ec;
  const auto folder_time = fs::last_write_time(folder, ec);
  if (ec) return {};
  std::lock_guard lock(queue_memory().mutex);
  QueueListing& known = queue_memory().by_folder[folder];
  if (known.folder_time == folder_time && folder_time + kSettled < known.listed_at)
    return entries_of(folder, known, kind);
  QueueListing fresh{folder_time, fs::file_time_type::clock::now(), {}, {}};
  bool whole = true;  // every file was read
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().extension() != ".json") continue;
    std::string name = it->path().filename().string();
    if (auto seen = known.entries.find(name); seen != known.entries.end()) {
      fresh.entries.emplace(std::move(name), std::move(seen->second));
      continue;
    }
    bool read = false;
    if (auto bytes = platform::read_whole_file(it->path())) {
      if (auto entry = records::from_json_bytes<records::Queued>(*bytes)) {
        fresh.entries.emplace(std::move(name), std::move(*entry));
        read = true;
      }
    }
    whole = whole && read;
  }
  // A listing cut short, or with a file that didn't read, is looked at again next time.
  if (ec || !whole) fresh.listed_at = fresh.folder_time;
  known = std::move(fresh);
  index_kinds(known);
  return entries_of(folder, known, kind);
}

}  // namespace

std::vector<StagedFile> list_staged_files(const fs::path& outbox) {
  std::vector<StagedFile> out;
  std::error_code ec;
  fs::directory_iterator it(outbox / "files", ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    // Partial copies carry a "."; anything that isn't a content hash was never staged here.
    if (!backend::is_content_hash(name)) continue;
    std::error_code size_ec;
    const auto size = it->file_size(size_ec);
    if (size_ec) continue;
    out.push_back({std::move(name), static_cast<std::uint64_t>(size)});
  }
  return out;
}

void forget_queue_memory() {
  std::lock_guard lock(queue_memory().mutex);
  queue_memory().by_folder.clear();
}

fs::path staged_path(const fs::path& outbox, std::string_view hash) {
  return outbox / "files" / std::string(hash);
}

bool is_staged(const fs::path& outbox, std::string_view hash) {
  std::error_code ec;
  return backend::is_content_hash(hash) && fs::is_regular_file(staged_path(outbox, hash), ec);
}

}  // namespace detail
}  // namespace dovrel::sync
