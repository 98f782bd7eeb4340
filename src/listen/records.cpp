// This installation's listen record, reading everyone's, and the rules their entries must keep.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "backend/record_access.h"
#include "base/utf8.h"
#include "ids/ids.h"
#include "listen/listen.h"
#include "platform/platform.h"
#include "store/store.h"

namespace dovrel::listen {

namespace {

bool is_optional_id(const std::optional<std::string>& id) {
  return !id || is_well_formed_id(*id);
}

// fetch_audio_for_playback builds a file path from the hash and the name's extension, so both are
// checked before an entry from anyone's record gets that far.
bool keeps_audio(const records::Audio& a) {
  return is_well_formed_id(a.save) && is_usable_file_name(a.name) &&
         backend::is_content_hash(a.hash) && (a.kind == "main" || a.kind == "stem");
}

bool keeps_note(const records::Note& n) {
  // Infinity passes n.at >= 0, hence the separate test. A stem or a reply target may be absent,
  // but one that is present must be well formed, so an empty string there drops the note.
  return is_well_formed_id(n.id) && is_well_formed_id(n.save) && std::isfinite(n.at) && n.at >= 0 &&
         (!n.stem || backend::is_content_hash(*n.stem)) && is_optional_id(n.reply_to);
}

bool keeps_done(const records::Done& d) {
  return is_well_formed_id(d.note) && is_optional_id(d.save);
}

template <class T, class Keep>
void keep_only(std::vector<T>& list, Keep keep) {
  std::erase_if(list, [&](const T& entry) { return !keep(entry); });
}

// A bad entry is dropped alone; the rest of its list stays, in order. For this installation's own
// record, what is dropped here is missing from the stored record too once it is next written.
void clean_one(ListenRecord& record) {
  keep_only(record.audio, keeps_audio);
  keep_only(record.notes, keeps_note);
  keep_only(record.done, keeps_done);
}

// The entries of a list that still read one by one, of a record that doesn't read as a whole.
template <class T>
void salvage_list(const records::JsonValue& whole, std::string_view key, std::vector<T>& out) {
  const records::JsonValue* list = whole.find(key);
  if (!list || !list->is_array()) return;
  for (const records::JsonValue& entry : list->as_array()) {
    auto read = records::from_json_value<T>(entry);
    // An entry that doesn't read is passed over without giving up the list: of three notes with
    // the second broken, two survive.
    if (read) out.push_back(std::move(read).value());
  }
}

ListenRecord salvage(std::string_view bytes) {
  ListenRecord record;
  auto whole = records::parse_json(bytes);
  // Bytes that aren't a JSON object give an empty record rather than a failure, so this
  // installation can go on adding notes. The caller has set the bytes aside by then.
  if (!whole || !whole->is_object()) return record;
  salvage_list(*whole, "audio", record.audio);
  salvage_list(*whole, "notes", record.notes);
  salvage_list(*whole, "done", record.done);
  return record;
}

// The unreadable record as it was, under a name of its own beside it, before a new record takes
// its place: only this installation writes its record, so nothing else would keep what it held.
Status set_aside(backend::Backend& backend, const std::string& name, const std::string& bytes) {
  std::string stamp;
  // Nineteen characters reach to the second: a text like 2025-03-14T09:26:53 becomes
  // 20250314T092653, and the name ends in .unreadable-20250314T092653Z.
  for (char c : store::utc_time_text(platform::now()).substr(0, 19)) {
    if (c != '-' && c != ':') stamp += c;
  }
  const std::string base = name + ".unreadable-" + stamp + "Z";
  const std::vector<std::string> taken = backend.record_names("listen");
  // A second one within the same second would get the same name, so names already listed are
  // passed over: the next tries end in -2, -3 and so on up to -999.
  for (int n = 1; n < 1000; ++n) {
    std::string aside = n == 1 ? base : base + "-" + std::to_string(n);
    if (std::find(taken.begin(), taken.end(), aside) != taken.end()) continue;
    return backend.write_record("listen", aside, bytes);
  }
  return fail("the unreadable listen record " + name + " couldn't be set aside");
}

}  // namespace

std::string own_record_name(const records::Settings& settings) {
  return backend::installation_name(settings.install, settings.machine);
}

Result<ListenRecord> get_listen_record(backend::Backend& backend,
                                       const records::Settings& settings) {
  const std::string name = own_record_name(settings);
  ListenRecord record;
  if (auto bytes = backend.read_record("listen", name)) {
    auto stored = records::from_json_bytes<ListenRecord>(*bytes);
    if (stored) {
      record = std::move(stored).value();
    } else {
      // This has to succeed before anything is salvaged: the caller may write the salvaged record
      // over the old one, and the entries that didn't read would be gone. On failure the caller
      // gets no record to write.
      if (Status aside = set_aside(backend, name, *bytes); !aside) return aside.failure();
      record = salvage(*bytes);
    }
  }
  clean_one(record);
  record.machine = settings.machine;
  record.user = settings.user;
  record.install = settings.install;
  return record;
}

Status put_listen_record(backend::Backend& backend, const records::Settings& settings,
                         const ListenRecord& record) {
  // Takes no lock itself: whoever read the record first must hold lock_own_record from that read
  // until this write, as change_own_record does.
  ListenRecord refreshed = record;
  refreshed.machine = settings.machine;
  refreshed.user = settings.user;
  refreshed.install = settings.install;
  return backend::put_record(backend, "listen", own_record_name(settings), refreshed);
}

std::vector<ListenRecord> read_listen_records(backend::Backend& backend,
                                              std::vector<std::string>* strays) {
  // A sync client's copy of a record would show every note in it twice.
  return clean_listen_records(backend::own_named_records<ListenRecord>(backend, "listen", strays));
}

std::vector<ListenRecord> clean_listen_records(std::vector<ListenRecord> records) {
  for (auto& record : records) clean_one(record);
  return records;
}

bool is_well_formed_id(std::string_view id) {
  if (id.empty() || id.size() > 200) return false;
  for (unsigned char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool is_usable_file_name(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  return for_each_scalar(name, [](UChar32 c, std::string_view) {
    bool control = (c >= 0 && c < 0x20) || (c >= 0x7F && c <= 0x9F);
    return c >= 0 && !control && c != '/' && c != ':' && c != '\\';
  });
}

Status check_save_exists(backend::Backend& backend, std::string_view save, bool noted) {
  const std::vector<records::Save> saves = store::load_save_outlines(backend, false).saves;
  auto found = store::find_save(saves, save);
  if (found) return {};
  // A save someone's note is on exists on their computer: it hasn't arrived here yet.
  if (noted) return found.failure();
  return fail("There's no save " + std::string(save) + " in this project.");
}

std::string record_time_now() {
  using namespace std::chrono;
  auto ms = floor<milliseconds>(platform::now());
  auto day = floor<days>(ms);
  year_month_day date{day};
  hh_mm_ss time{ms - day};
  char text[64];
  // Zero padding gives times with four-digit years the same width, which the text comparisons in
  // latest_marks and note_threads depend on. The casts are needed because snprintf can't convert
  // chrono's wider counts to match %d.
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()),
                static_cast<int>(time.subseconds().count()));
  return text;
}

// ---- the own-record lock: a mutex per (project, record) for this process's threads, then a
// lock file in the configuration folder for the command line beside the window.

struct OwnRecordLock::State {
  // Members are destroyed in reverse order: the file lock goes first, then `held` unlocks the
  // mutex, then this share of the mutex is dropped. A thread waiting on the mutex therefore finds
  // this thread's file lock already given up, and `held` doesn't outlive its mutex.
  std::shared_ptr<std::mutex> mutex;
  std::unique_lock<std::mutex> held;
  platform::FolderLock file;
};

namespace {

std::shared_ptr<std::mutex> process_mutex(const std::string& key) {
  static std::mutex guard;
  static std::map<std::string, std::shared_ptr<std::mutex>> mutexes;
  // `guard` covers just the look-up; the caller locks the returned mutex afterwards, so waiting
  // for one project doesn't hold up another. Entries aren't removed, so a key keeps its mutex for
  // the life of the process.
  std::lock_guard lock(guard);
  auto& m = mutexes[key];
  if (!m) m = std::make_shared<std::mutex>();
  return m;
}

}  // namespace

Result<OwnRecordLock> lock_own_record(const records::Settings& settings, std::string_view project) {
  std::string record = own_record_name(settings);
  auto state = std::make_unique<OwnRecordLock::State>();
  state->mutex = process_mutex(std::string(project) + '\n' + record);
  // Taken before the file lock, and not recursive: code that already holds this lock, such as a
  // change passed to change_own_record, must not ask for it again. An early return below unlocks
  // it as `state` goes.
  state->held = std::unique_lock(*state->mutex);
  // The folder's name only needs to tell projects apart on this computer.
  std::string folder_name = "listen-" + ids::slug(project) + "-" + ids::slug(record);
  std::filesystem::path folder = store::config_dir() / "locks" / folder_name;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(platform::os_error_text(ec));
  auto file = platform::lock_folder(folder);
  if (!file) return file.failure();
  state->file = std::move(*file);
  return OwnRecordLock(state.release());
}

OwnRecordLock::~OwnRecordLock() {
  delete state_;
}

// The source is left with null, and deleting null does nothing, so the state is freed, and its
// locks released, once.
OwnRecordLock::OwnRecordLock(OwnRecordLock&& other) noexcept : state_(other.state_) {
  other.state_ = nullptr;
}

}  // namespace dovrel::listen
