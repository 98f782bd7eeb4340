// A hosted project as an exchange place. Records are read through the records cache; every save,
// and every write while earlier ones still wait, goes into the outbox; files are staged there
// and downloaded into "Sync cache", where a file is used only while its bytes match its hash.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "base/sha256.h"
#include "base/text.h"
#include "base/utf8.h"
#include "ids/ids.h"
#include "platform/platform.h"
#include "records/json.h"
#include "sync/internal.h"
#include "sync/sync.h"

namespace dovrel::sync {
namespace {

namespace fs = std::filesystem;

// Serves one hosted project by choosing, call by call, between the service, the outbox and copies
// on this computer. Files are looked for in the outbox, then in the download cache, then on the
// service; a record is sent directly when nothing waits before it, and otherwise queued so that
// the order of writes holds. The error text of a failed call matters to control flow: a failure
// that means "out of reach" leads to queueing or to a local answer, while a refusal goes back to
// the caller. An unusable project id is noted once at construction and then answers reads and
// writes of records and files.
constexpr const char* kMomentsAgo =
    "Can't reach Dovrel Sync right now (it was out of reach moments ago).";

std::string not_a_hash(std::string_view hash) {
  return "'" + std::string(hash) +
         "' isn't a content hash, so Dovrel can't look for a file under it.";
}

// Reads a local file; with a hash, checks it at the end and removes a file that doesn't match, so
// that the next use downloads it again.
class LocalReader final : public backend::ByteReader {
 public:
  LocalReader(fs::path path, std::optional<std::string> hash)
      : path_(std::move(path)), in_(path_, std::ios::binary), hash_(std::move(hash)) {}
  bool is_open() const { return in_.is_open(); }

  // Bytes are handed out before they are checked: the hash is compared only on the read that
  // yields nothing, so a caller must read until it gets 0 before relying on the content. The
  // buffer must not be empty, because a read of zero bytes is taken for the end of the file.
  Result<std::size_t> read(std::span<char> buffer) override {
    in_.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // A short last read sets the stream's end and fail flags but not bad(), so it passes here and
    // gcount() tells how much arrived.
    if (in_.bad())
      return fail(platform::os_error_text(std::error_code(EIO, std::generic_category())));
    const auto n = static_cast<std::size_t>(in_.gcount());
    if (!hash_) return n;
    digest_.update(std::string_view(buffer.data(), n));
    if (n > 0) return n;
    if (digest_.hex_digest() == *hash_) {
      // Further reads at the end then return 0 without finishing the digest a second time.
      hash_.reset();
      return n;
    }
    // Closed first, since Windows won't remove a file that is still open this way.
    in_.close();
    std::error_code ignored;
    fs::remove(path_, ignored);
    return fail("A file in Dovrel's download cache was damaged. Try again to download it afresh.");
  }

 private:
  // Must stay declared before in_: members are initialized in this order, and in_ opens the file
  // through path_.
  fs::path path_;
  std::ifstream in_;
  std::optional<std::string> hash_;
  Sha256 digest_;
};

Result<std::unique_ptr<backend::ByteReader>> open_local(const fs::path& path,
                                                        std::optional<std::string> hash) {
  // The open happens in the constructor, and errno is read straight after it; a call put in
  // between could replace the reason.
  auto reader = std::make_unique<LocalReader>(path, std::move(hash));
  if (!reader->is_open())
    return fail(path.string() + ": " +
                platform::os_error_text(std::error_code(errno, std::generic_category())));
  return std::unique_ptr<backend::ByteReader>(std::move(reader));
}

// A path that can't be examined counts as no file, instead of throwing.
bool is_regular(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// A copy into the outbox that failed, in words: the file that can't be read, or the outbox that
// can't take it.
std::string copy_failure(const fs::path& source, const fs::path& target, std::error_code ec) {
  const std::string text = platform::os_error_text(ec);
  // The copy's error code doesn't say which side failed, so the source is tried again: if it can't
  // be opened, it gets the blame, otherwise the outbox folder does.
  if (!is_regular(source) || !std::ifstream(source, std::ios::binary)) {
    if (auto words = platform::read_failure_in_words(text, source)) return *words + ".";
    return "Couldn't read " + source.string() + ": " + text + ".";
  }
  return "Couldn't copy " + source.string() +
         " to upload it: " + platform::failure_in_words(text, target.parent_path()) + ".";
}

// Kinds whose writes never overwrite what others wrote, so they may wait while offline.
bool queues_when_offline(std::string_view kind) {
  for (std::string_view k :
       {"machines", "presence", "contract", "parts", "turns", "stems", "touched"})
    if (kind == k) return true;
  return false;
}

class SyncBackend final : public backend::Backend {
 public:
  explicit SyncBackend(detail::Place place) : place_(std::move(place)) {
    if (!is_hosted_id(place_.project_id))
      refusal_ = "Dovrel Sync gave a project id Dovrel won't use ('" + place_.project_id + "').";
  }

  // A cached file answers without a request, and its bytes aren't checked until open_file reads
  // it. Otherwise the question goes to missing_hashes, which counts a staged file as present too.
  bool has_file(std::string_view hash, std::uint64_t size) override {
    if (!backend::is_content_hash(hash)) return false;
    if (is_regular(detail::sync_cache_path(hash))) return true;
    backend::HashAndSize pair{std::string(hash), size};
    return missing_hashes(std::span(&pair, 1)).empty();
  }

  // Only stages the file; a later drain of the outbox uploads it. The size is ignored and the
  // source isn't hashed here, so the caller must pass the hash that belongs to the content. A hash
  // already staged returns at once without reading the source.
  Status put_file(const fs::path& source, std::string_view hash, std::uint64_t) override {
    if (!refusal_.empty()) return fail(refusal_);
    if (!backend::is_content_hash(hash))
      return fail("'" + std::string(hash) +
                  "' isn't a content hash, so Dovrel won't store a file under it.");
    const fs::path target = detail::staged_path(place_.outbox, hash);
    if (is_regular(target)) return {};
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail(copy_failure(source, target, ec));
    // Copied under a random name in the same folder and then renamed, so the staged name never
    // shows a half-copied file and two copies of one hash don't write into each other.
    fs::path partial = target;
    partial += "." + std::to_string(ids::random_u64()) + ".partial";
    fs::copy_file(source, partial, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      std::error_code ignored;
      fs::remove(partial, ignored);
      return fail(copy_failure(source, target, ec));
    }
    if (std::error_code renamed = platform::rename_replace(partial, target)) {
      fs::remove(partial, ec);
      return fail(platform::os_error_text(renamed));
    }
    return {};
  }

  Result<std::unique_ptr<backend::ByteReader>> open_file(std::string_view hash) override;

  // None means the records can be used, which includes being out of reach with this kind fetched
  // before. read_records and read_record_data return an empty list on a refusal, so this is where
  // a caller learns that empty doesn't mean there are none.
  std::optional<std::string> unread_records(std::string_view kind) override {
    if (!refusal_.empty()) return refusal_;
    auto why = detail::records_failure(place_.project_id, kind);
    if (!why) return std::nullopt;
    const std::string what = kind == "saves" ? "the history" : "this project's records";
    return "Dovrel can't read " + what + " from Dovrel Sync: " + *why +
           " Try again in a bit, and report a problem if this stays.";
  }
  std::vector<backend::NamedRecord> read_records(std::string_view kind) override {
    std::vector<backend::NamedRecord> out;
    if (!refusal_.empty()) return out;
    for (auto& [name, data] : detail::fetch_records(place_, kind)) out.push_back({name, data});
    return out;
  }
  // Data comes in the order of the record names, as fetch_records returns a sorted map, not in the
  // order of writing.
  std::vector<std::string> read_record_data(std::string_view kind) override {
    std::vector<std::string> out;
    if (!refusal_.empty()) return out;
    for (auto& [name, data] : detail::fetch_records(place_, kind)) out.push_back(std::move(data));
    return out;
  }
  std::string_view backend_kind() const override { return "sync"; }
  backend::Capabilities capabilities() const override {
    return {.concurrent_files = false, .hosted = true};
  }
  bool is_offline() override { return is_sync_offline(place_.account); }
  std::optional<std::string> read_record(std::string_view kind, std::string_view name) override {
    if (!refusal_.empty()) return std::nullopt;
    return detail::fetch_record(place_, kind, name);
  }
  Status write_record(std::string_view kind, std::string_view name,
                      std::string_view content) override;
  std::vector<std::string> missing_hashes(std::span<const backend::HashAndSize> pairs) override;
  Status take_turn(std::string_view name, std::string_view content) override;
  Status hand_back_turn(std::string_view name, std::string_view content) override;

 private:
  Status try_service(std::string_view kind, std::string_view name, std::string_view text);
  Status queue(std::string_view kind, std::string_view name, std::string_view text);
  void drain_now();

  detail::Place place_;
  std::string refusal_;  // why this place can't be used; empty when it can
};

Result<std::unique_ptr<backend::ByteReader>> SyncBackend::open_file(std::string_view hash) {
  if (!refusal_.empty()) return fail(refusal_);
  if (!backend::is_content_hash(hash)) return fail(not_a_hash(hash));
  // The staged copy comes first because the service may not have the file yet. Both local copies
  // are opened with their hash, so LocalReader checks them as they are read.
  const fs::path staged = detail::staged_path(place_.outbox, hash);
  if (is_regular(staged)) return open_local(staged, std::string(hash));
  const fs::path cached = detail::sync_cache_path(hash);
  if (is_regular(cached)) return open_local(cached, std::string(hash));
  if (was_unreachable_recently(place_.account)) return fail(kMomentsAgo);
  std::error_code ec;
  fs::create_directories(cached.parent_path(), ec);
  if (ec) return fail(platform::os_error_text(ec));
  // A name of its own per download: two downloads of one hash never write into one file.
  fs::path partial = cached;
  partial += "." + std::to_string(ids::random_u64()) + ".partial";
  std::ofstream out(partial, std::ios::binary | std::ios::trunc);
  if (!out)
    return fail(partial.string() + ": " +
                platform::os_error_text(std::error_code(errno, std::generic_category())));
  Sha256 digest;
  std::string local_failure;
  Prepared p = authorized_request(place_.account, "GET",
                                  "/projects/" + place_.project_id + "/files/" + std::string(hash));
  // Each piece is hashed and written as it arrives, so a large file isn't held in memory.
  // local_failure notes that the disk, not the network, ended the download.
  p.request.body_sink = [&](std::string_view piece) -> Status {
    digest.update(piece);
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    if (out) return {};
    local_failure = "Dovrel couldn't write the download into its cache.";
    return fail(local_failure);
  };
  const net::Outcome outcome = net::send(p.client, p.request);
  out.close();
  auto remove_partial = [&] { fs::remove(partial, ec); };
  // Tested before check_response, so that a full disk here doesn't mark the service as out of
  // reach.
  if (!local_failure.empty()) {
    remove_partial();
    return fail(local_failure);
  }
  auto response = check_response(outcome);
  if (!response) {
    remove_partial();
    return response.failure();
  }
  // Compared only after the status was judged, so that an error answer gives its own sentence
  // instead of one about damage.
  if (digest.hex_digest() != hash) {
    remove_partial();
    return fail("A file came down damaged from Dovrel Sync. Try again.");
  }
  if (std::error_code renamed = platform::rename_replace(partial, cached)) {
    remove_partial();
    return fail(platform::os_error_text(renamed));
  }
  // Opened without a hash, since the bytes were hashed as they came down.
  return open_local(cached, std::nullopt);
}

Status SyncBackend::try_service(std::string_view kind, std::string_view name,
                                std::string_view text) {
  if (was_unreachable_recently(place_.account)) return fail(kMomentsAgo);
  const std::string path = "/projects/" + place_.project_id +
                           "/record?kind=" + net::percent_encode(kind) +
                           "&name=" + net::percent_encode(name);
  Prepared p = authorized_request(place_.account, "PUT", path);
  p.request.json_body(std::string(text));
  detail::Called called = detail::send_json(p);
  // Done even when the call failed, because the service may have taken the record before the
  // answer was lost; the next read asks again.
  mark_records_stale(place_.project_id);
  if (!called.value) return called.value.failure();
  // Serves records of any kind, not just turns. It leaves the stale mark in place, so the written
  // record is there to read while offline and is still refreshed at the next chance.
  detail::store_turn_record(place_.project_id, kind, name, text);
  return {};
}

// Puts the record in the outbox, then reports a refusal of this very entry. An ordinary write
// leaves sending to the window's uploader if one runs; a move's record drains the outbox here
// either way.
Status SyncBackend::queue(std::string_view kind, std::string_view name, std::string_view text) {
  records::Queued entry{std::string(kind), std::string(name), std::string(text), place_.import};
  auto queued = detail::queue_entry(place_.outbox, entry);
  if (!queued) return queued.failure();
  if (!place_.import) {
    drain_now();
    // A refusal met here is told at once: the write didn't happen.
    if (auto refused = detail::take_refusal(*queued)) return fail(std::move(*refused));
    return {};
  }
  // A move is done only once the service took what it carries: a refusal fails the move before
  // any marker closes the old place.
  Status drained = drain_outbox(place_.account, place_.install, place_.project_id);
  if (auto refused = detail::take_refusal(*queued)) return fail(std::move(*refused));
  // Being out of reach isn't a failure at this point, since the record is queued;
  // finish_move_upload is the step that insists on nothing waiting.
  if (!drained && !detail::is_unreached(drained.error())) return drained;
  return {};
}

// Without the window's uploader (the command line), a write sends the outbox itself.
void SyncBackend::drain_now() {
  if (outbox_uploader_started()) return;
  Status drained = drain_outbox(place_.account, place_.install, place_.project_id);
  // Told on stderr and not returned, because the record is already kept. Errors can carry the
  // service's own words, so control characters are escaped before they reach the terminal.
  if (!drained)
    std::cerr << escape_controls("Saved here; uploading to Dovrel Sync waits: " + drained.error())
              << "\n";
}

Status SyncBackend::write_record(std::string_view kind, std::string_view name,
                                 std::string_view content) {
  if (!refusal_.empty()) return fail(refusal_);
  if (!is_valid_utf8(content)) return fail("The record isn't UTF-8 text.");
  // Saves and a move's records always wait in the outbox; nothing overtakes what waits there.
  if (kind == "saves" || place_.import) return queue(kind, name, content);
  // With an empty outbox the service is asked directly, and both success and a refusal end the
  // write here. Only a failure to reach it goes on to the queue.
  if (!outbox_pending(place_.outbox)) {
    Status sent = try_service(kind, name, content);
    if (sent || !detail::is_unreached(sent.error())) return sent;
  }
  // A queued record may replace one of the same name that this computer never saw. Offline,
  // "listen" records are therefore turned away until that kind has been fetched once, while
  // "parts" records queue regardless.
  if (is_sync_offline(place_.account) && !queues_when_offline(kind) &&
      !detail::kind_fetched(place_.project_id, kind)) {
    std::string what = kind == "listen" ? "notes and bounces" : "records like this";
    return fail("You're offline, and this computer hasn't loaded this project's " + what +
                " yet. Try again when you're back online, so nothing you added before gets lost.");
  }
  return queue(kind, name, content);
}

// Staged files count as present and aren't asked about. With A staged, B named in a cached save
// and C in neither, an unreachable service gives just C. A save that can't be parsed adds nothing
// to the known hashes, so its files are reported missing rather than wrongly assumed to be there.
std::vector<std::string> SyncBackend::missing_hashes(std::span<const backend::HashAndSize> pairs) {
  std::vector<detail::StagedFile> ask;
  for (const auto& p : pairs) {
    if (!detail::is_staged(place_.outbox, p.hash)) ask.push_back({p.hash, p.size});
  }
  if (ask.empty()) return {};
  auto missing = detail::find_missing_files(place_, ask);
  if (missing) return std::move(*missing);
  // Unreached: the saves this computer has seen tell which files the service holds.
  std::set<std::string> known;
  for (const auto& [name, data] : detail::cached_records(place_.project_id, "saves")) {
    auto value = records::parse_json(data);
    if (!value) continue;
    const records::JsonValue* files = value->find("files");
    if (!files || !files->is_array()) continue;
    for (const auto& f : files->as_array())
      if (auto h = detail::text_member(f, "hash")) known.insert(*h);
  }
  std::vector<std::string> out;
  for (const auto& f : ask)
    if (!known.count(f.hash)) out.push_back(f.hash);
  return out;
}

// Never queued, unlike handing back: only the service can decide between two people taking the
// turn at once.
Status SyncBackend::take_turn(std::string_view name, std::string_view content) {
  if (!refusal_.empty()) return fail(refusal_);
  Status posted = detail::post_turn(place_, name, content, true);
  if (!posted) {
    const std::string& e = posted.error();
    // A transport failure becomes the offline sentence; a 5xx, whose text holds "it answered",
    // keeps its own.
    if (e.starts_with("Can't reach") && e.find("it answered") == std::string::npos) {
      return fail(
          "You're offline. Taking the set needs Dovrel Sync, so two people can't take it at once. "
          "You can still save versions; take the set when you're back online.");
    }
    return posted;
  }
  std::error_code ignored;
  // An older turn record still waiting would be laid over the new one by fetch_record and later
  // sent over it, so it is dropped once the service accepted this one. Entries of a move stay, as
  // they belong to the history being carried over.
  for (const auto& q : detail::list_queue(place_.outbox)) {
    if (q.entry.kind == "turns" && !q.entry.import) fs::remove(q.path, ignored);
  }
  return {};
}

// Earlier writes should reach the service before the turn is given up, so without an uploader the
// outbox is drained first. The turn is posted directly only if nothing waits; otherwise it queues
// behind what does.
Status SyncBackend::hand_back_turn(std::string_view name, std::string_view content) {
  if (!refusal_.empty()) return fail(refusal_);
  if (!outbox_uploader_started() && outbox_pending(place_.outbox)) drain_now();
  if (!outbox_pending(place_.outbox)) {
    Status posted = detail::post_turn(place_, name, content, false);
    if (posted || !detail::is_unreached(posted.error())) return posted;
  }
  // post_turn makes this check itself, but it is skipped when the outbox still holds something.
  if (!is_valid_utf8(content)) return fail("The turn record isn't UTF-8 text.");
  return detail::queue_upload(
      place_.outbox, records::Queued{"turns", std::string(name), std::string(content), false});
}

}  // namespace

// Asks nothing of the service and doesn't fail on a bad project id: the backend is still returned,
// and its refusal shows on use. The install name picks the outbox folder and goes along for later
// drains.
std::unique_ptr<backend::Backend> open_sync_backend(const records::SyncAccount& account,
                                                    std::string_view project_id,
                                                    std::string_view install, bool import) {
  return std::make_unique<SyncBackend>(detail::Place{account, std::string(project_id),
                                                     outbox_dir(install, project_id), import,
                                                     std::string(install)});
}

}  // namespace dovrel::sync
