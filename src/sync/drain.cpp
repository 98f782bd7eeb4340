// Draining an outbox: the staged files the service lacks go up first, then the queued records in
// the order they were queued, each deleted once the service has it. A record the service refuses
// is kept in a "rejected" folder beside the queue and named in the outbox's problem; a refused
// save's sentence is kept there too, for every process to show, and the project is taken back to
// the last version the service took. A failure to reach the service keeps everything not yet
// sent for the next drain.
#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <set>

#include "backend/backend.h"
#include "files/files.h"
#include "ids/ids.h"
#include "platform/platform.h"
#include "records/json.h"
#include "records/save.h"
#include "store/store.h"
#include "sync/internal.h"
#include "sync/sync.h"

namespace dovrel::sync {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOfflineNote =
    "note: saved offline; what changed shows once it's uploaded";

std::mutex& outbox_lock() {
  static std::mutex m;
  return m;
}

struct Problems {
  std::mutex mutex;
  std::map<std::string, detail::OutboxProblem> by_key;
  std::map<fs::path, std::string> refusals;  // queue file -> why the service refused it
};
Problems& problems() {
  static Problems p;
  return p;
}

struct Progress {
  std::mutex mutex;
  std::map<std::string, records::UploadStatus> by_key;
};
Progress& progress() {
  static Progress p;
  return p;
}

std::atomic<bool> uploader_started{false};

void set_drain_problem(const std::string& key, std::string sentence) {
  std::lock_guard lock(problems().mutex);
  problems().by_key[key].drain = std::move(sentence);
}

void set_refused(const std::string& key, std::string sentence) {
  std::lock_guard lock(problems().mutex);
  problems().by_key[key].refused = std::move(sentence);
  problems().by_key[key].refused_seen = false;
}

// A new drain forgets the last one's failure, and a refused record's sentence once it was shown.
void clear_problems(const std::string& key) {
  std::lock_guard lock(problems().mutex);
  auto it = problems().by_key.find(key);
  if (it == problems().by_key.end()) return;
  it->second.drain.reset();
  if (it->second.refused_seen) it->second.refused.reset();
  if (!it->second.drain && !it->second.refused) problems().by_key.erase(it);
}

void update_progress(const std::string& key, const std::function<void(records::UploadStatus&)>& f) {
  std::lock_guard lock(progress().mutex);
  auto it = progress().by_key.find(key);
  if (it != progress().by_key.end()) f(it->second);
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// The hashes a queued save names, read as plain JSON so that a save of any shape is held back.
std::vector<std::string> hashes_of_save(const records::Queued& entry) {
  std::vector<std::string> out;
  if (entry.kind != "saves") return out;
  auto value = records::parse_json(entry.data);
  if (!value) return out;
  const records::JsonValue* files = value->find("files");
  if (!files || !files->is_array()) return out;
  for (const records::JsonValue& f : files->as_array()) {
    if (auto hash = detail::text_member(f, "hash")) out.push_back(std::move(*hash));
  }
  return out;
}

// Where a file of the project folder still holds the hash: the project this id is on, and the
// path a queued save gives the hash there.
std::optional<fs::path> project_copy(const detail::Place& place, std::string_view hash) {
  records::Settings settings = store::load_settings();
  if (!settings.sync) return std::nullopt;
  for (const auto& [name, id] : settings.sync->projects) {
    if (id != place.project_id || !settings.projects.count(name)) continue;
    const fs::path folder = settings.projects.at(name).path;
    for (const detail::QueuedEntry& q : detail::list_queue(place.outbox)) {
      auto save = records::from_json_bytes<records::Save>(q.entry.data);
      if (!save || q.entry.kind != "saves") continue;
      for (const records::FileEntry& f : save->files) {
        if (f.hash != hash || !ids::is_safe_relative_path(f.path)) continue;
        fs::path candidate = folder / fs::path(f.path);
        std::error_code ec;
        if (fs::is_symlink(candidate, ec)) continue;
        auto hashed = platform::hash_file(candidate);
        if (hashed && hashed->hash == hash) return candidate;
      }
    }
  }
  return std::nullopt;
}

// Stages the hash again from the project folder; whether the copy in the outbox is good now.
bool restage(const detail::Place& place, std::string_view hash) {
  auto source = project_copy(place, hash);
  if (!source) return false;
  const fs::path target = detail::staged_path(place.outbox, hash);
  fs::path partial = target;
  partial += ".partial";
  std::error_code ec;
  fs::copy_file(*source, partial, fs::copy_options::overwrite_existing, ec);
  if (ec) return false;
  auto hashed = platform::hash_file(partial);
  if (!hashed || hashed->hash != hash || platform::rename_replace(partial, target)) {
    remove_quietly(partial);
    return false;
  }
  return true;
}

// Sends the staged files the service lacks; the hashes whose copy went bad and couldn't be
// staged again are added to `lost`.
Status upload_files(const detail::Place& place, const std::string& key,
                    const std::vector<detail::StagedFile>& staged, std::set<std::string>& lost) {
  auto missing = detail::find_missing_files(place, staged);
  if (!missing) return missing.failure();
  const std::set<std::string> lacking(missing->begin(), missing->end());
  records::UploadStatus counts;
  for (const auto& f : staged) {
    if (!lacking.count(f.hash)) continue;
    ++counts.files;
    counts.bytes += f.size;
  }
  {
    std::lock_guard lock(progress().mutex);
    progress().by_key.insert_or_assign(key, counts);
  }
  for (const detail::StagedFile& file : staged) {
    const fs::path path = detail::staged_path(place.outbox, file.hash);
    if (!lacking.count(file.hash)) {
      remove_quietly(path);
      continue;
    }
    // The bytes are checked against the hash as they go; a copy that changed is staged again
    // from the project folder when a file there still holds the hash, and sent once more.
    bool changed = false;
    Status sent = detail::send_file(place, key, file, changed);
    if (changed) {
      remove_quietly(path);
      std::error_code ec;
      if (restage(place, file.hash)) {
        const detail::StagedFile again{file.hash, fs::file_size(path, ec)};
        if (!ec) sent = detail::send_file(place, key, again, changed);
      }
      if (changed) {
        remove_quietly(path);
        lost.insert(file.hash);
        continue;
      }
    }
    if (!sent) return sent;
    update_progress(key, [](records::UploadStatus& s) { ++s.files_done; });
    remove_quietly(path);
  }
  return {};
}

// What a problem sentence calls the record.
std::string record_label(const records::Queued& entry) {
  auto value = records::parse_json(entry.data);
  if (value) {
    if (auto message = detail::text_member(*value, "message"))
      return "Version \"" + *message + "\"";
  }
  return "A " + (entry.kind.empty() ? std::string("project") : entry.kind) + " record";
}

// A save written while offline gets its change lines once its parent is on the service; they
// take the place of the offline note, and the save's other notes stay as they were.
std::string data_to_send(const detail::Place& place, const records::Queued& entry) {
  auto save = records::from_json_bytes<records::Save>(entry.data);
  if (!save || !save->parent) return entry.data;
  auto note = std::find(save->changes.begin(), save->changes.end(), kOfflineNote);
  if (note == save->changes.end()) return entry.data;
  auto saves = detail::fetch_records(place, "saves");
  auto it = saves.find(*save->parent);
  if (it == saves.end()) return entry.data;
  auto parent = records::from_json_bytes<records::Save>(it->second);
  if (!parent) return entry.data;
  std::vector<std::string> described = store::describe_changes(*parent, *save);
  note = save->changes.erase(note);
  save->changes.insert(note, described.begin(), described.end());
  auto pretty = records::to_pretty_json(*save);
  return pretty ? *pretty : entry.data;
}

fs::path rejected_dir(const fs::path& outbox) {
  return outbox / "rejected";
}

// Keeps a refused record where nothing sends it again and nothing deletes it; a refused save's
// sentence goes beside it, named so that it sorts before every save queued after the refusal.
void set_aside(const detail::Place& place, const detail::QueuedEntry& q,
               const std::string& sentence) {
  {
    std::lock_guard lock(problems().mutex);
    problems().refusals.insert_or_assign(q.path, sentence);
  }
  const fs::path rejected = rejected_dir(place.outbox);
  std::error_code ec;
  fs::create_directories(rejected, ec);
  // Where it can't be moved it stays queued; the next drain tries it again.
  if (ec || platform::rename_replace(q.path, rejected / q.path.filename())) return;
  if (q.entry.kind != "saves") return;
  fs::path problem = rejected / detail::next_queue_name();
  problem.replace_extension(".problem");
  (void)files::write_file_atomic(problem, sentence);
}

// A save that went up makes good the refusals that came before it was queued.
void clear_refusals_before(const fs::path& outbox, const fs::path& queued) {
  const std::string sent = queued.stem().string();
  std::error_code ec;
  fs::directory_iterator it(rejected_dir(outbox), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().extension() == ".problem" && it->path().stem().string() < sent)
      remove_quietly(it->path());
  }
}

// The version a queued save was made on.
std::optional<std::string> parent_of(const records::Queued& entry) {
  auto value = records::parse_json(entry.data);
  if (!value) return std::nullopt;
  return detail::text_member(*value, "parent");
}

// Refused saves: id -> the version the save was made on.
using RefusedSaves = std::map<std::string, std::optional<std::string>>;

// The refused saves kept aside.
RefusedSaves refused_saves(const fs::path& outbox) {
  RefusedSaves out;
  std::error_code ec;
  fs::directory_iterator it(rejected_dir(outbox), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().extension() != ".json") continue;
    auto bytes = platform::read_whole_file(it->path());
    if (!bytes) continue;
    auto entry = records::from_json_bytes<records::Queued>(*bytes);
    if (!entry || entry->kind != "saves") continue;
    out.insert_or_assign(entry->name, parent_of(*entry));
  }
  return out;
}

// A project whose folder stands on a refused save goes back to the version that save was made
// on (past any refused ones), which the service has; the folder itself is left as it is, so its
// work shows as changes that can be saved again.
void step_back_from_refused(const detail::Place& place, const RefusedSaves& refused) {
  if (refused.empty()) return;
  records::Settings settings = store::load_settings();
  if (!settings.sync) return;
  bool changed = false;
  for (const auto& [name, id] : settings.sync->projects) {
    auto local = settings.projects.find(name);
    if (id != place.project_id || local == settings.projects.end()) continue;
    std::optional<std::string> base = local->second.base;
    std::set<std::string> passed;
    while (base && refused.count(*base) && passed.insert(*base).second) base = refused.at(*base);
    if (base == local->second.base) continue;
    local->second.base = std::move(base);
    changed = true;
  }
  if (changed) (void)store::save_settings(settings);
}

bool is_hand_back(const records::Queued& e) {
  return e.kind == "turns" && !e.import;
}

// Sends one queued record; `later` when the service should simply be asked again.
detail::Called send_record(const detail::Place& place, const records::Queued& e,
                           std::string& sent) {
  detail::Called called;
  if (is_hand_back(e)) {
    sent = e.data;
    Status posted = detail::post_turn(place, e.name, e.data, false);
    if (!posted) {
      called.later = detail::is_unreached(posted.error());
      called.value = posted.failure();
    }
    return called;
  }
  sent = e.kind == "saves" ? data_to_send(place, e) : e.data;
  std::string path = "/projects/" + place.project_id +
                     "/record?kind=" + net::percent_encode(e.kind) +
                     "&name=" + net::percent_encode(e.name);
  if (e.import) path += "&import=1";
  Prepared p = authorized_request(place.account, "PUT", path);
  p.request.json_body(sent);
  return detail::send_json(p);
}

// When the record was written, as turn and machine records say it.
std::optional<std::string> written_at(std::string_view data) {
  auto value = records::parse_json(data);
  if (!value) return std::nullopt;
  if (auto time = detail::text_member(*value, "time")) return time;
  return detail::text_member(*value, "updated");
}

// A record a move brings never replaces one another computer wrote on the service since the move
// read it: the service's record of that name differs and was written later.
bool overtaken_on_service(const detail::Place& place, const records::Queued& e,
                          std::map<std::string, std::map<std::string, std::string>>& there) {
  if (!e.import) return false;
  auto kind = there.find(e.kind);
  if (kind == there.end()) {
    (void)detail::fetch_records(place, e.kind);
    kind = there.emplace(e.kind, detail::cached_records(place.project_id, e.kind)).first;
  }
  auto it = kind->second.find(e.name);
  if (it == kind->second.end() || it->second == e.data) return false;
  auto theirs = written_at(it->second);
  auto ours = written_at(e.data);
  return theirs && ours && *theirs > *ours;
}

// The queued records in order. One that waits for a file that went bad stops the drain there,
// so nothing after it overtakes it. Each save refused is added to `refused`.
Status upload_records(const detail::Place& place, const std::string& key,
                      const std::set<std::string>& lost, RefusedSaves& refused) {
  // A save made on top of a refused one would name a version the service lacks: it is set
  // aside with it, and the project goes back past both.
  auto refuse = [&](const detail::QueuedEntry& q, const std::string& sentence) {
    set_refused(key, sentence);
    set_aside(place, q, sentence);
    if (q.entry.kind == "saves") refused.insert_or_assign(q.entry.name, parent_of(q.entry));
  };
  std::map<std::string, std::map<std::string, std::string>> there;
  for (const detail::QueuedEntry& q : detail::list_queue(place.outbox)) {
    if (overtaken_on_service(place, q.entry, there)) {
      remove_quietly(q.path);
      continue;
    }
    for (const std::string& hash : hashes_of_save(q.entry)) {
      if (lost.count(hash)) {
        return fail(record_label(q.entry) +
                    " waits for a file that changed on this computer before it went up. Save "
                    "again to send what the project folder holds now.");
      }
    }
    if (q.entry.kind == "saves") {
      const std::optional<std::string> parent = parent_of(q.entry);
      if (parent && refused.count(*parent)) {
        refuse(q, record_label(q.entry) +
                      " didn't go up: it was saved on top of a version Dovrel Sync refused. Save "
                      "again to send what the project folder holds now.");
        continue;
      }
    }
    std::string sent;
    detail::Called called = send_record(place, q.entry, sent);
    if (called.value) {
      if (!is_hand_back(q.entry) && !q.entry.import)
        detail::store_turn_record(place.project_id, q.entry.kind, q.entry.name, sent);
      remove_quietly(q.path);
      if (q.entry.kind == "saves") clear_refusals_before(place.outbox, q.path);
      continue;
    }
    const std::string& e = called.value.error();
    if (called.later || detail::is_unreached(e)) return fail(e);
    refuse(q, record_label(q.entry) + " didn't go up: " + e);
  }
  return {};
}

std::string problem_of(const std::string& e) {
  if (e.starts_with("Sign in")) return "Sign in to Dovrel Sync again to upload it.";
  if (e.starts_with("Can't reach Dovrel Sync"))
    return "You're offline. It goes up when you're back online.";
  return e + " Dovrel keeps trying.";
}

}  // namespace

Status drain_outbox(const records::SyncAccount& account, std::string_view install,
                    std::string_view project_id) {
  std::lock_guard lock(outbox_lock());
  if (!is_hosted_id(project_id)) return check_hosted_id(project_id);
  detail::Place place{account, std::string(project_id), outbox_dir(install, project_id), false,
                      std::string(install)};
  const std::string key = place.outbox.string();
  const auto staged = detail::list_staged_files(place.outbox);
  clear_problems(key);
  std::set<std::string> lost;
  RefusedSaves refused = refused_saves(place.outbox);
  Status result = upload_files(place, key, staged, lost);
  if (result) result = upload_records(place, key, lost, refused);
  step_back_from_refused(place, refused);
  {
    std::lock_guard progress_lock(progress().mutex);
    progress().by_key.erase(key);
  }
  mark_records_stale(project_id);
  if (!result) set_drain_problem(key, problem_of(result.error()));
  return result;
}

Status finish_move_upload(const records::SyncAccount& account, std::string_view install,
                          std::string_view project_id) {
  Status drained = drain_outbox(account, install, project_id);
  const fs::path outbox = outbox_dir(install, project_id);
  const std::size_t files = detail::list_staged_files(outbox).size();
  const std::size_t queued = detail::list_queue(outbox).size();
  if (files == 0 && queued == 0) return {};
  std::string waiting;
  if (files > 0) waiting = std::to_string(files) + " file(s)";
  if (queued > 0)
    waiting += (waiting.empty() ? "" : " and ") + std::to_string(queued) + " record(s)";
  std::string why = drained ? std::string() : " " + drained.error();
  return fail("The move to Dovrel Sync didn't finish: " + waiting +
              " haven't gone up yet, so the project stays in the shared folder." + why +
              " Move it again to finish.");
}

void set_outbox_uploader_started(bool started) {
  uploader_started = started;
}
bool outbox_uploader_started() {
  return uploader_started;
}

namespace detail {

void count_upload_bytes(const std::string& key, std::uint64_t bytes) {
  update_progress(key, [bytes](records::UploadStatus& s) { s.bytes_done += bytes; });
}

std::optional<records::UploadStatus> running_upload(const std::string& key) {
  std::lock_guard lock(progress().mutex);
  auto it = progress().by_key.find(key);
  if (it == progress().by_key.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> take_problem(const std::string& key) {
  std::lock_guard lock(problems().mutex);
  auto it = problems().by_key.find(key);
  if (it == problems().by_key.end()) return std::nullopt;
  if (it->second.refused) {
    it->second.refused_seen = true;
    return it->second.refused;
  }
  return it->second.drain;
}

std::optional<std::string> take_refusal(const fs::path& queued) {
  std::lock_guard lock(problems().mutex);
  auto it = problems().refusals.find(queued);
  if (it == problems().refusals.end()) return std::nullopt;
  std::string sentence = std::move(it->second);
  problems().refusals.erase(it);
  return sentence;
}

std::optional<std::string> refused_save_problem(const fs::path& outbox) {
  std::optional<fs::path> newest;
  std::error_code ec;
  fs::directory_iterator it(rejected_dir(outbox), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().extension() == ".problem" && (!newest || *newest < it->path()))
      newest = it->path();
  }
  if (!newest) return std::nullopt;
  auto text = platform::read_whole_file(*newest);
  if (!text || text->empty()) return std::nullopt;
  return std::move(*text);
}

void forget_upload_state() {
  {
    std::scoped_lock lock(problems().mutex, progress().mutex);
    problems().by_key.clear();
    problems().refusals.clear();
    progress().by_key.clear();
  }
  forget_queue_memory();
}

}  // namespace detail
}  // namespace dovrel::sync
