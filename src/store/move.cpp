// Moving a project between the shared folder and the hosted service: its records and the files
// they name go to the new place, then a marker on both sides sends everyone to the new place.
// The old place keeps everything; a move that fails part-way can simply be run again, and a
// move onto the service then fills the project it made there the first time.
#include <algorithm>
#include <set>

#include "backend/backend.h"
#include "files/files.h"
#include "platform/platform.h"
#include "records/json.h"
#include "records/turn.h"
#include "store/new_saves.h"
#include "store/store.h"
#include "store/versions.h"

namespace dovrel::store {
namespace {

namespace fs = std::filesystem;

struct KindRecord {
  std::string_view kind;
  backend::NamedRecord record;
};

Status write_marker(backend::Backend& place, const records::Settings& settings, bool to_sync) {
  records::JsonObject marker;
  marker.emplace("by", settings.user);
  marker.emplace("time", utc_now_text());
  marker.emplace("to", to_sync ? "sync" : "folder");
  auto bytes = records::to_pretty_json(records::JsonValue(std::move(marker)));
  if (!bytes) return fail(bytes.error().text());
  return place.write_record("", "moved", *bytes);
}

bool is_hash_text(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Whether the record stays behind: the old place's own marker, and holding turns that no longer
// speak for anyone.
bool stays_behind(const KindRecord& r, const std::optional<records::Turn>& holder) {
  if (r.kind.empty()) return r.record.name == "moved";
  if (r.kind != "turns") return false;
  auto turn = records::from_json_bytes<records::Turn>(r.record.content);
  return turn && is_stale_holding_turn(holder, *turn);
}

std::string place_words(backend::Backend& place) {
  return place.capabilities().hosted ? "Dovrel Sync" : "the shared folder";
}

// A copy's failure in words that name no path inside the configuration folder: the staging copy
// is Dovrel's own business.
std::string copy_failure(const std::string& error, const fs::path& staged, std::string_view hash,
                         backend::Backend& from) {
  if (error.find(staged.string()) == std::string::npos) return error;
  return "A stored file (" + std::string(hash.substr(0, 12)) + "…) came from " + place_words(from) +
         " damaged, so the project wasn't moved. Try again in a bit.";
}

// Copies the files the new place lacks, one at a time through the staging folder. A file that
// one of the moved saves needs and the old place can't give yet stops the move before anything
// else is written, so the old place is never closed over versions whose files don't arrive. A
// file whose size isn't the one the records give isn't put: `wrong_size` gets its real size, and
// the records that give the other size are left out as damaged.
Status copy_files(backend::Backend& old_place, backend::Backend& new_place,
                  const std::map<std::string, std::uint64_t>& refs,
                  const std::set<std::string>& save_refs, const ProgressSink& progress,
                  std::map<std::string, std::uint64_t>& wrong_size) {
  std::vector<backend::HashAndSize> pairs;
  for (const auto& [hash, size] : refs) pairs.push_back({hash, size});
  std::vector<std::string> missing = new_place.missing_hashes(pairs);
  fs::path staging = config_dir() / "Moving";
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec) return fail(platform::os_error_text(ec));

  CopyCounts counts{.files = missing.size()};
  for (const std::string& hash : missing) counts.bytes += refs.at(hash);
  progress(counts);
  std::uint64_t unreadable = 0;
  for (const std::string& hash : missing) {
    std::uint64_t size = refs.at(hash);
    // An unreadable file counts only when a save needs it; files that only notes or presence
    // name are passed over, as they always were.
    if (auto reader = old_place.open_file(hash)) {
      fs::path staged = staging / hash;
      Status copied = copy_verified(**reader, staged, hash);
      std::error_code ec;
      const std::uint64_t real = copied ? fs::file_size(staged, ec) : size;
      if (copied && !ec && real != size) {
        wrong_size.emplace(hash, real);
      } else if (copied) {
        copied = new_place.put_file(staged, hash, size);
      }
      fs::remove(staged, ec);
      if (!copied) return fail(copy_failure(copied.error(), staged, hash, old_place));
    } else if (save_refs.count(hash)) {
      ++unreadable;
    }
    ++counts.files_done;
    counts.bytes_done += size;
    progress(counts);
  }
  if (unreadable > 0) {
    const std::string from = place_words(old_place);
    const std::string again = old_place.capabilities().hosted
                                  ? "Try again once Dovrel Sync can be reached and holds them."
                                  : "Try again once the shared folder has finished syncing.";
    return fail(std::to_string(unreadable) + " file(s) that this project's versions need can't " +
                "be read from " + from + " yet, so the project wasn't moved. " + again);
  }
  return {};
}

// Every record of the kinds that travel, but for save records the history leaves out as damaged,
// whose names go to `left_out`.
std::vector<KindRecord> records_that_travel(backend::Backend& old_place,
                                            std::vector<std::string>& left_out) {
  const std::vector<std::string> damaged = load_save_outlines(old_place, false).damaged_names;
  std::vector<KindRecord> out;
  for (std::string_view kind : move_kinds()) {
    for (auto& record : old_place.read_records(kind)) {
      if (kind == "saves" && std::binary_search(damaged.begin(), damaged.end(), record.name)) {
        left_out.push_back(record.name);
        continue;
      }
      out.push_back({kind, std::move(record)});
    }
  }
  return out;
}

// Leaves out the save records that give a file another size than its bytes have.
void drop_wrong_sizes(std::vector<KindRecord>& records_to_move,
                      const std::map<std::string, std::uint64_t>& wrong_size,
                      std::vector<std::string>& left_out) {
  if (wrong_size.empty()) return;
  std::erase_if(records_to_move, [&](const KindRecord& r) {
    if (r.kind != "saves") return false;
    auto value = records::from_json_bytes<records::JsonValue>(r.record.content);
    if (!value) return false;
    std::map<std::string, std::uint64_t> found;
    collect_file_refs(*value, found);
    for (const auto& [hash, size] : found) {
      auto real = wrong_size.find(hash);
      if (real != wrong_size.end() && real->second != size) {
        left_out.push_back(r.record.name);
        return true;
      }
    }
    return false;
  });
}

// A move onto the service that hasn't finished keeps the id of the project it made there in
// "unfinished moves.json" ({account url: {project name: id}}), not in the settings: until the
// copy is whole, the settings keep opening the project from the shared folder, so no command
// sees a half-filled history or saves into it.
fs::path unfinished_moves_path() {
  return config_dir() / "unfinished moves.json";
}

records::JsonObject read_unfinished_moves() {
  auto bytes = platform::read_whole_file(unfinished_moves_path());
  if (!bytes) return {};
  auto value = records::parse_json(*bytes);
  if (!value || !value->is_object()) return {};
  return value->as_object();
}

std::optional<std::string> unfinished_move(const records::SyncAccount& account,
                                           std::string_view name) {
  records::JsonObject moves = read_unfinished_moves();
  auto of_account = moves.find(account.url);
  if (of_account == moves.end() || !of_account->second.is_object()) return std::nullopt;
  const records::JsonValue* id = of_account->second.find(name);
  if (!id || !id->is_string()) return std::nullopt;
  return id->as_string();
}

// Records the id (or, with none, forgets the entry) under the configuration folder's lock.
Status note_unfinished_move(const records::SyncAccount& account, std::string_view name,
                            const std::optional<std::string>& id) {
  auto lock = lock_config_dir();
  if (!lock) return lock.failure();
  records::JsonObject moves = read_unfinished_moves();
  records::JsonValue& of_account = moves[account.url];
  if (!of_account.is_object()) of_account = records::JsonObject{};
  if (id) {
    of_account.as_object().insert_or_assign(std::string(name), records::JsonValue(*id));
  } else {
    of_account.as_object().erase(std::string(name));
    if (of_account.as_object().empty()) moves.erase(account.url);
  }
  if (moves.empty()) {
    std::error_code ignored;
    fs::remove(unfinished_moves_path(), ignored);
    return {};
  }
  auto bytes = records::to_pretty_json(records::JsonValue(std::move(moves)));
  if (!bytes) return fail(bytes.error().text());
  return files::write_file_atomic(unfinished_moves_path(), *bytes);
}

// The place a move goes to; for the hosted service, the id of the project made there (by this
// move, or by an earlier run of it that didn't finish).
struct NewPlace {
  std::unique_ptr<backend::Backend> place;
  std::string hosted_id;
};

Result<NewPlace> open_new_place(const records::Settings& settings, std::string_view name,
                                bool to_sync, HostedService* hosted) {
  NewPlace made;
  if (to_sync) {
    if (!settings.sync) return fail("Sign in to Dovrel Sync first.");
    if (!hosted) return fail("This copy of Dovrel can't move projects to Dovrel Sync yet.");
    // A project the account moved off the service is never filled again.
    auto earlier = unfinished_move(*settings.sync, name);
    if (earlier && !settings.sync->left.count(*earlier)) {
      made.hosted_id = std::move(*earlier);
    } else {
      auto created = hosted->create_project(*settings.sync, name);
      if (!created) return created.failure();
      made.hosted_id = std::move(*created);
      if (Status noted = note_unfinished_move(*settings.sync, name, made.hosted_id); !noted)
        return noted.failure();
    }
    made.place = hosted->open_project(*settings.sync, made.hosted_id, settings.install);
    return made;
  }
  std::error_code ec;
  fs::create_directories(settings.store_root, ec);
  if (ec) {
    return fail("Dovrel can't use the shared folder " + settings.store_root.string() + ": " +
                platform::os_error_text(ec));
  }
  made.place = std::make_unique<backend::FolderBackend>(settings.store_root, name);
  return made;
}

// The files the records name (hash -> size), and those of them that saves name.
struct FileRefs {
  std::map<std::string, std::uint64_t> all;
  std::set<std::string> of_saves;
};

FileRefs file_refs(const std::vector<KindRecord>& records_to_move) {
  FileRefs refs;
  for (const KindRecord& r : records_to_move) {
    auto value = records::from_json_bytes<records::JsonValue>(r.record.content);
    if (!value) continue;
    std::map<std::string, std::uint64_t> found;
    collect_file_refs(*value, found);
    for (const auto& [hash, size] : found) {
      refs.all.insert_or_assign(hash, size);
      if (r.kind == "saves") refs.of_saves.insert(hash);
    }
  }
  return refs;
}

}  // namespace

const std::vector<std::string_view>& move_kinds() {
  static const std::vector<std::string_view> kinds{
      "", "saves", "machines", "turns", "listen", "rules", "presence", "parts", "workflow"};
  return kinds;
}

void collect_file_refs(const records::JsonValue& value, std::map<std::string, std::uint64_t>& out) {
  if (value.is_array()) {
    for (const auto& element : value.as_array()) collect_file_refs(element, out);
    return;
  }
  if (!value.is_object()) return;
  const records::JsonValue* hash = value.find("hash");
  const records::JsonValue* size = value.find("size");
  if (hash && size && hash->is_string() && is_hash_text(hash->as_string()) &&
      size->kind() == records::JsonValue::Kind::UInt) {
    out.insert_or_assign(hash->as_string(), size->as_uint());
  }
  for (const auto& [key, member] : value.as_object()) collect_file_refs(member, out);
}

Status move_to_backend(records::Settings& settings, std::string_view name, bool to_sync,
                       const ProgressSink& progress, HostedService* hosted,
                       std::vector<std::string>* left_out) {
  auto old_place = backend::open_backend(settings, name);
  return move_from(settings, name, *old_place, to_sync, progress, hosted, left_out);
}

Status move_from(records::Settings& settings, std::string_view name, backend::Backend& old_place,
                 bool to_sync, const ProgressSink& progress, HostedService* hosted,
                 std::vector<std::string>* left_out) {
  std::vector<std::string> damaged;
  if (!left_out) left_out = &damaged;
  std::string quoted = "\"" + std::string(name) + "\"";
  if (old_place.read_record_data("saves").empty()) {
    return fail(quoted + " has no versions to move yet.");
  }
  if (old_place.capabilities().hosted == to_sync) return fail(quoted + " is there already.");
  if (auto moved = backend::moved_message(old_place)) return fail(std::move(*moved));
  std::optional<records::Turn> holder = current_holder(old_place);
  if (holder && !is_this_installation(holder->install, holder->machine, settings)) {
    return fail(holder->user +
                " has the set. Move the project when nobody has it, or when you do.");
  }

  std::vector<KindRecord> records_to_move = records_that_travel(old_place, *left_out);
  std::optional<std::string> previous_id;
  if (settings.sync) previous_id = account_project_id(*settings.sync, name);
  auto new_place = open_new_place(settings, name, to_sync, hosted);
  if (!new_place) return new_place.failure();

  FileRefs refs = file_refs(records_to_move);
  std::map<std::string, std::uint64_t> wrong_size;
  if (Status copied =
          copy_files(old_place, *new_place->place, refs.all, refs.of_saves, progress, wrong_size);
      !copied) {
    return copied;
  }
  drop_wrong_sizes(records_to_move, wrong_size, *left_out);
  // What an earlier run of the move already wrote there isn't written again.
  std::map<std::string_view, std::map<std::string, std::string>> there;
  for (std::string_view kind : move_kinds()) {
    for (auto& record : new_place->place->read_records(kind))
      there[kind].insert_or_assign(std::move(record.name), std::move(record.content));
  }
  for (const KindRecord& r : records_to_move) {
    if (stays_behind(r, holder)) continue;
    auto same = there[r.kind].find(r.record.name);
    if (same != there[r.kind].end() && same->second == r.record.content) continue;
    Status written = new_place->place->write_record(r.kind, r.record.name, r.record.content);
    if (!written) return written;
  }
  // The new place's marker first: until the old place has its marker, the move isn't done.
  if (Status marked = write_marker(*new_place->place, settings, to_sync); !marked) return marked;
  // Nobody is sent to the service before it holds every file and record of the move: a move
  // whose uploads wait stays unfinished, and running it again sends the rest.
  if (to_sync) {
    Status sent = hosted->finish_sending(*settings.sync, new_place->hosted_id, settings.install);
    if (!sent) return sent;
  }
  if (Status marked = write_marker(old_place, settings, to_sync); !marked) return marked;

  if (to_sync) {
    // Only now does this computer's settings send the project to the service.
    settings.sync->projects.insert_or_assign(std::string(name), new_place->hosted_id);
    if (Status saved = save_settings(settings); !saved) return saved;
    // The move is done whether or not the note goes; a note left behind is never used again.
    (void)note_unfinished_move(*settings.sync, name, std::nullopt);
    return {};
  } else if (settings.sync && previous_id) {
    settings.sync->left.insert(*previous_id);
    settings.sync->projects.erase(std::string(name));
  }
  return save_settings(settings);
}

std::optional<std::string> unfinished_move_notice(const records::Settings& settings,
                                                  std::string_view name) {
  if (!settings.sync || settings.sync->projects.count(std::string(name))) return std::nullopt;
  auto id = unfinished_move(*settings.sync, name);
  if (!id || settings.sync->left.count(*id)) return std::nullopt;
  return "The move of this project to Dovrel Sync didn't finish, so it still opens from the "
         "shared folder. Moving it to Dovrel Sync again finishes the move.";
}

Status follow_moved_project(records::Settings& settings, std::string_view name) {
  auto place = backend::open_backend(settings, name);
  return follow_from(settings, name, *place);
}

Status follow_from(records::Settings& settings, std::string_view name, backend::Backend& place) {
  std::string quoted = "\"" + std::string(name) + "\"";
  auto marker = backend::read_moved(place);
  if (!marker) return fail(quoted + " hasn't moved.");
  const records::JsonValue* by = marker->find("by");
  std::string mover = by && by->is_string() ? by->as_string() : "They";
  if (marker->find("to")->as_string() == "sync") {
    // The mover herself, on a computer that forgot the project, makes the link.
    if (by && by->is_string() && mover == settings.user) {
      return fail("You moved " + quoted +
                  " to Dovrel Sync. Make an invite link to it there, and open it here.");
    }
    return fail("Ask " + mover + " for an invite link to " + quoted +
                " on Dovrel Sync, and open it here.");
  }
  backend::FolderBackend folder(settings.store_root, name);
  if (folder.read_record_data("saves").empty()) {
    return fail(quoted + " isn't in your shared folder yet. Ask " + mover +
                " to share the Dovrel folder with you, and wait for it to sync.");
  }
  std::optional<std::string> id;
  if (settings.sync) id = account_project_id(*settings.sync, name);
  // Answering success with nothing changed would tell the user the project came along when it
  // already had.
  if (!id) {
    return fail(quoted +
                " already opens from the shared folder on this computer; there was nothing to "
                "follow.");
  }
  settings.sync->left.insert(*id);
  settings.sync->projects.erase(std::string(name));
  return save_settings(settings);
}

}  // namespace dovrel::store
