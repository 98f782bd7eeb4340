// The records of hosted projects, fetched by kind with a cursor so that only what changed
// travels, kept in memory and in "Sync records" in the configuration folder, and answered from
// there while the service is out of reach. Records waiting in the outbox win over the service's.
#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <utility>

#include "base/utf8.h"
#include "platform/platform.h"
#include "records/json.h"
#include "store/store.h"
#include "sync/internal.h"
#include "sync/sync.h"

namespace dovrel::sync {
namespace {

namespace fs = std::filesystem;

struct Entry {
  std::optional<std::chrono::steady_clock::time_point> fetched_at;
  records::Seen seen;
  // Why the last fetch failed, until one succeeds.
  std::optional<std::string> failure;
};

// A records answer may hold a record of up to 64 MiB, written as JSON text inside JSON text.
constexpr std::size_t kMaxRecordsAnswerBytes = std::size_t(256) << 20;
// A service that answers what changed in pieces says "more"; a history is read whole, piece by
// piece, but never in more requests than this at once.
constexpr int kMaxPieces = 10'000;

struct Memory {
  std::mutex mutex;
  std::map<std::string, Entry, std::less<>> entries;  // "<project id>|<kind>" -> entry
};

Memory& memory() {
  static Memory m;
  return m;
}

std::string key_of(std::string_view project_id, std::string_view kind) {
  return std::string(project_id) + "|" + std::string(kind);
}

// Runs with the memory's lock held.
Entry& entry_of(std::string_view project_id, std::string_view kind) {
  auto [it, added] = memory().entries.try_emplace(key_of(project_id, kind));
  if (added) it->second.seen = detail::load_records_cache(project_id, kind);
  return it->second;
}

bool fresh(const Entry& entry) {
  using namespace std::chrono;
  return entry.fetched_at &&
         duration_cast<seconds>(platform::monotonic_now() - *entry.fetched_at).count() < 3;
}

// Merges a records answer into the entry; runs with the memory's lock held.
void merge_answer(std::string_view project_id, std::string_view kind, Entry& entry,
                  const records::JsonValue& answer) {
  entry.fetched_at = platform::monotonic_now();
  bool changed = false;
  if (const records::JsonValue* list = answer.find("records"); list && list->is_array()) {
    for (const records::JsonValue& e : list->as_array()) {
      auto name = detail::text_member(e, "name");
      auto data = detail::text_member(e, "data");
      if (!name || !data) continue;
      auto [it, added] = entry.seen.records.try_emplace(*name, *data);
      if (!added && it->second != *data) {
        it->second = *data;
        changed = true;
      }
      changed = changed || added;
    }
  }
  std::uint64_t cursor = entry.seen.cursor;
  if (const records::JsonValue* c = answer.find("cursor");
      c && c->kind() == records::JsonValue::Kind::UInt && c->as_uint() > cursor) {
    cursor = c->as_uint();
  }
  const bool first = !entry.seen.fetched;
  entry.seen.fetched = true;
  if (changed || first || cursor != entry.seen.cursor) {
    entry.seen.cursor = cursor;
    detail::save_records_cache(project_id, kind, entry.seen);
  }
}

Result<records::JsonValue> ask_service(const detail::Place& place, std::string_view kind,
                                       std::uint64_t cursor) {
  const std::string path = "/projects/" + place.project_id +
                           "/records?kind=" + net::percent_encode(kind) +
                           "&since=" + std::to_string(cursor);
  Prepared p = authorized_request(place.account, "GET", path);
  p.request.max_answer_bytes = kMaxRecordsAnswerBytes;
  return detail::send_json(p).value;
}

bool says_more(const records::JsonValue& answer) {
  const records::JsonValue* more = answer.find("more");
  return more && more->is_bool() && more->as_bool();
}

}  // namespace

void mark_records_stale(std::string_view project_id) {
  std::lock_guard lock(memory().mutex);
  for (auto& [key, entry] : memory().entries) {
    if (std::string_view(key).substr(0, key.find('|')) == project_id) entry.fetched_at.reset();
  }
}

namespace detail {

namespace {

// Brings the kind's cached records up to date unless they are fresh (or the service was out of
// reach a moment ago), then hands them to `read` under the cache's lock.
template <class Read>
void read_fresh_records(const Place& place, std::string_view kind, Read read) {
  std::optional<std::uint64_t> ask_from;
  {
    std::lock_guard lock(memory().mutex);
    Entry& entry = entry_of(place.project_id, kind);
    if (!fresh(entry) && !was_unreachable_recently(place.account)) ask_from = entry.seen.cursor;
    if (!ask_from) return read(std::as_const(entry.seen.records));
  }
  for (int piece = 0; piece < kMaxPieces; ++piece) {
    auto answer = ask_service(place, kind, *ask_from);
    std::lock_guard lock(memory().mutex);
    Entry& entry = entry_of(place.project_id, kind);
    if (!answer) {
      entry.failure = answer.error();
      break;
    }
    entry.failure.reset();
    merge_answer(place.project_id, kind, entry, *answer);
    // Each piece's records are kept as they come, so a later piece that fails loses nothing.
    if (!says_more(*answer) || entry.seen.cursor == *ask_from) break;
    ask_from = entry.seen.cursor;
  }
  std::lock_guard lock(memory().mutex);
  read(std::as_const(entry_of(place.project_id, kind).seen.records));
}

}  // namespace

std::map<std::string, std::string> fetch_records(const Place& place, std::string_view kind) {
  std::map<std::string, std::string> records;
  read_fresh_records(place, kind, [&](const auto& cached) { records = cached; });
  for (QueuedEntry& queued : list_queue(place.outbox, kind))
    records.insert_or_assign(std::move(queued.entry.name), std::move(queued.entry.data));
  return records;
}

std::optional<std::string> fetch_record(const Place& place, std::string_view kind,
                                        std::string_view name) {
  std::optional<std::string> found;
  read_fresh_records(place, kind, [&](const auto& cached) {
    if (auto it = cached.find(std::string(name)); it != cached.end()) found = it->second;
  });
  // The queue is laid over what the service has, the newest queued entry last.
  for (QueuedEntry& queued : list_queue(place.outbox, kind)) {
    if (queued.entry.name == name) found = std::move(queued.entry.data);
  }
  return found;
}

std::map<std::string, std::string> cached_records(std::string_view project_id,
                                                  std::string_view kind) {
  std::lock_guard lock(memory().mutex);
  return entry_of(project_id, kind).seen.records;
}

std::optional<std::string> records_failure(std::string_view project_id, std::string_view kind) {
  std::lock_guard lock(memory().mutex);
  const Entry& entry = entry_of(project_id, kind);
  // Out of reach with the kind read before, the records this computer has stand in for them.
  if (!entry.failure || (entry.seen.fetched && is_unreached(*entry.failure))) return std::nullopt;
  return entry.failure;
}

bool kind_fetched(std::string_view project_id, std::string_view kind) {
  std::lock_guard lock(memory().mutex);
  return entry_of(project_id, kind).seen.fetched;
}

void store_turn_record(std::string_view project_id, std::string_view kind, std::string_view name,
                       std::string_view data) {
  std::lock_guard lock(memory().mutex);
  Entry& entry = entry_of(project_id, kind);
  entry.seen.records.insert_or_assign(std::string(name), std::string(data));
  save_records_cache(project_id, kind, entry.seen);
}

Status post_turn(const Place& place, std::string_view key, std::string_view data, bool holding) {
  if (!is_valid_utf8(data)) return fail("The turn record isn't UTF-8 text.");
  records::JsonObject body{
      {"data", std::string(data)}, {"holding", holding}, {"key", std::string(key)}};
  auto text = records::to_compact_json(records::JsonValue(std::move(body)));
  if (!text) return fail(text.error().text());
  auto answer = call_json(place.account, "POST", "/projects/" + place.project_id + "/turn", *text);
  mark_records_stale(place.project_id);
  if (!answer) return answer.failure();
  store_turn_record(place.project_id, "turns", key, data);
  return {};
}

fs::path records_cache_path(std::string_view project_id, std::string_view kind) {
  std::string file = kind.empty() ? std::string("_") : std::string(kind);
  return store::config_dir() / "Sync records" / std::string(project_id) / (file + ".json");
}

records::Seen load_records_cache(std::string_view project_id, std::string_view kind) {
  auto bytes = platform::read_whole_file(records_cache_path(project_id, kind));
  if (!bytes) return {};
  auto seen = records::from_json_bytes<records::Seen>(*bytes);
  if (!seen) return {};
  return std::move(*seen);
}

void save_records_cache(std::string_view project_id, std::string_view kind,
                        const records::Seen& seen) {
  fs::path target = records_cache_path(project_id, kind);
  fs::path partial = target;
  partial.replace_extension(".partial");
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return;
  auto text = records::to_compact_json(seen);
  if (!text) return;
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(text->data(), static_cast<std::streamsize>(text->size()));
    if (!out.flush()) return;
  }
  platform::rename_replace(partial, target);
}

fs::path sync_cache_path(std::string_view hash) {
  std::string folder = hash.size() >= 2 ? std::string(hash.substr(0, 2)) : std::string("__");
  return store::config_dir() / "Sync cache" / folder / std::string(hash);
}

void forget_records_memory() {
  std::lock_guard lock(memory().mutex);
  memory().entries.clear();
}

}  // namespace detail
}  // namespace dovrel::sync
