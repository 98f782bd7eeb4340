// What the files of the hosted client share and nobody else sees.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "net/net.h"
#include "records/json_value.h"
#include "records/settings.h"
#include "sync/sync.h"

namespace dovrel::sync::detail {

// One request to the account's service, judged by check_response, its answer read as JSON (an
// answer that isn't JSON fails with the reader's message).
Result<records::JsonValue> call_json(const records::SyncAccount& account, std::string_view method,
                                     std::string_view path,
                                     std::optional<std::string> json_body = std::nullopt);

// The text member, or none when it is missing or not a text.
std::optional<std::string> text_member(const records::JsonValue& value, std::string_view key);

// "Sign in to Dovrel Sync first." without an account.
Result<const records::SyncAccount*> account_of(const records::Settings& settings);

// A failure sentence that means the service wasn't reached (or not as this user): the write
// waits in the outbox instead.
bool is_unreached(std::string_view sentence);

}  // namespace dovrel::sync::detail

#include <cstdint>
#include <filesystem>
#include <map>
#include <vector>

#include "records/sync.h"

namespace dovrel::sync::detail {

// ---- the outbox queue

struct QueuedEntry {
  std::filesystem::path path;
  records::Queued entry;
};
struct StagedFile {
  std::string hash;
  std::uint64_t size = 0;
};

Status queue_upload(const std::filesystem::path& outbox, const records::Queued& entry);
// The same, answering the queue file the entry went into.
Result<std::filesystem::path> queue_entry(const std::filesystem::path& outbox,
                                          const records::Queued& entry);
// A name that sorts after every queue file named so far, as the next queued entry would get.
std::string next_queue_name();
// The readable queued records in name order (so in queuing order); unreadable ones stay on disk.
std::vector<QueuedEntry> list_queue(const std::filesystem::path& outbox);
// The same for the records of one kind only.
std::vector<QueuedEntry> list_queue(const std::filesystem::path& outbox, std::string_view kind);
// Forgets what the listings read, as a new process starts.
void forget_queue_memory();
// The staged copies: names that are content hashes, in directory order.
std::vector<StagedFile> list_staged_files(const std::filesystem::path& outbox);
// The staged copy of a hash, whether or not it exists.
std::filesystem::path staged_path(const std::filesystem::path& outbox, std::string_view hash);
bool is_staged(const std::filesystem::path& outbox, std::string_view hash);

}  // namespace dovrel::sync::detail

namespace dovrel::sync::detail {

// ---- what a hosted exchange place holds

struct Place {
  records::SyncAccount account;
  std::string project_id;
  std::filesystem::path outbox;
  bool import = false;
  std::string install;  // the installation the outbox belongs to
};

// ---- the records cache

// The records of the kind: from memory when fetched less than 3 s ago or when the service failed
// moments ago, else what changed since the cursor merged in; the queued records of the kind laid
// over them. Never fails.
std::map<std::string, std::string> fetch_records(const Place& place, std::string_view kind);
// One record of that kind, as fetch_records would give it.
std::optional<std::string> fetch_record(const Place& place, std::string_view kind,
                                        std::string_view name);
// The cached records of the kind as they are, without asking the service.
std::map<std::string, std::string> cached_records(std::string_view project_id,
                                                  std::string_view kind);
// Why the kind's records can't be read as the service holds them: the last fetch failed, and
// this computer has no earlier fetch to stand in while the service is out of reach.
std::optional<std::string> records_failure(std::string_view project_id, std::string_view kind);
// Whether a fetch of the kind ever succeeded on this computer.
bool kind_fetched(std::string_view project_id, std::string_view kind);
void store_turn_record(std::string_view project_id, std::string_view kind, std::string_view name,
                       std::string_view data);
// Takes or hands back the set at the service.
Status post_turn(const Place& place, std::string_view key, std::string_view data, bool holding);
records::Seen load_records_cache(std::string_view project_id, std::string_view kind);
void save_records_cache(std::string_view project_id, std::string_view kind,
                        const records::Seen& seen);
std::filesystem::path records_cache_path(std::string_view project_id, std::string_view kind);
// <config dir>/Sync cache/<first two characters>/<hash>.
std::filesystem::path sync_cache_path(std::string_view hash);
// Forgets the memory cache, as a new process starts; for tests.
void forget_records_memory();

}  // namespace dovrel::sync::detail

namespace dovrel::sync::detail {

// A request's outcome, and whether it is worth simply asking again later: no answer, a 5xx, a
// 401, a 408 or 429, or a success whose body isn't JSON. Anything else is the service's refusal.
struct Called {
  Result<records::JsonValue> value = records::JsonValue();
  bool later = false;
};
Called send_json(const Prepared& prepared);
// The same for a request the caller sent itself.
Called answer_of(const net::Outcome& outcome);

// ---- uploads

// Adds to the bytes done of the outbox's running drain; nothing when none runs.
void count_upload_bytes(const std::string& key, std::uint64_t bytes);
// The staged hashes the service lacks; fails at once while the service failed moments ago.
Result<std::vector<std::string>> find_missing_files(const Place& place,
                                                    const std::vector<StagedFile>& files);
// Sends one staged file: in one request up to 64 MiB, in the service's parts above. `changed`
// says the staged copy no longer matched its hash, which stopped the upload before it was done.
Status send_file(const Place& place, const std::string& key, const StagedFile& file, bool& changed);

}  // namespace dovrel::sync::detail

namespace dovrel::sync::detail {

// The outbox's problem: the last drain's failure, and a refused record's sentence, which stays
// until a state view has shown it.
struct OutboxProblem {
  std::optional<std::string> drain;
  std::optional<std::string> refused;
  bool refused_seen = false;
};
// The counts of the outbox's running drain, if one runs.
std::optional<records::UploadStatus> running_upload(const std::string& key);
// The sentence to show for the outbox, marking a refused record's sentence as shown.
std::optional<std::string> take_problem(const std::string& key);
// Why the drain refused the record of that queue file, when it did; asked once.
std::optional<std::string> take_refusal(const std::filesystem::path& queued);
// The sentence of the newest refused save that no later save has made good, as the outbox keeps
// it on disk for every process.
std::optional<std::string> refused_save_problem(const std::filesystem::path& outbox);
void forget_upload_state();

}  // namespace dovrel::sync::detail
