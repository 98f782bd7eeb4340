// "Get a copy": a project that others share comes onto this computer in a new folder, holding
// its newest version. The folder is built under a hidden name beside its place and renamed at
// the end; a copy that fails takes back what it made and nothing else.
#include <chrono>
#include <cstdio>

#include "backend/backend.h"
#include "base/text.h"
#include "ids/ids.h"
#include "platform/platform.h"
#include "records/json.h"
#include "store/new_saves.h"
#include "store/store.h"
#include "store/versions.h"

namespace dovrel::store {
namespace {

namespace fs = std::filesystem;

// The copy progress lives exactly as long as the copy.
class CopyProgressScope {
 public:
  explicit CopyProgressScope(std::string name) { begin_copy_progress(std::move(name)); }
  ~CopyProgressScope() { end_copy_progress(); }
  CopyProgressScope(const CopyProgressScope&) = delete;
  CopyProgressScope& operator=(const CopyProgressScope&) = delete;
};

std::string copy_folder_name(backend::Backend& backend, std::string_view name) {
  if (auto bytes = backend.read_record("", "project")) {
    if (auto record = records::from_json_bytes<records::JsonValue>(*bytes)) {
      const records::JsonValue* folder = record->find("folder");
      if (folder && folder->is_string()) {
        std::string trimmed(trim_white_space(folder->as_string()));
        if (ids::is_plain_name(trimmed)) return trimmed;
      }
    }
  }
  return std::string(name) + " Project";
}

// Whether anything, hidden or not, is in the folder; a failure to look is the system's text.
Result<bool> holds_anything(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(platform::os_error_text(ec));
  return it != fs::directory_iterator();
}

// The version a copy down writes, and the name of the folder it goes into.
struct ToCopy {
  records::Save save;
  std::string folder_name;
};

// The newest version of "main", else the newest save of all.
Result<ToCopy> version_to_copy(const records::Settings& settings, std::string_view name) {
  auto backend = backend::open_backend(settings, name);
  // A copy marked as moved is the old place: its versions stop where the project went on.
  if (auto moved = backend::moved_message(*backend)) return fail(std::move(*moved));
  // Every record is read and checked to find the version; only that one is read whole.
  SaveOutlines history = load_save_outlines(*backend, false);
  std::optional<records::Save> chosen = latest_on_branch(history.saves, "main");
  if (!chosen && !history.saves.empty()) chosen = history.saves.back();
  if (chosen) chosen = load_whole_save(*backend, chosen->id);
  if (!chosen && history.unread) return fail(std::move(*history.unread));
  if (!chosen) {
    if (backend->capabilities().hosted) {
      return fail(
          "That project has no versions yet: whoever shared it hasn't saved one. Try "
          "again once they have.");
    }
    return fail("That project has no saves yet (or it's still syncing).");
  }
  std::string folder_name = copy_folder_name(*backend, name);
  if (!ids::is_plain_name(folder_name)) {
    return fail("'" + std::string(name) +
                "' can't be a folder name. Ask whoever shared it to "
                "rename it.");
  }
  return ToCopy{std::move(*chosen), std::move(folder_name)};
}

// The target may exist only as an empty folder, and never inside the shared folder.
Status check_target(const records::Settings& settings, const fs::path& target) {
  std::error_code ec;
  if (fs::exists(target, ec)) {
    auto full = holds_anything(target);
    if (!full) return full.failure();
    if (*full) return fail(target.string() + " already exists and isn't empty.");
  }
  return check_not_in_store(settings.store_root, target);
}

// Live keeps an "Ableton Project Info" folder in each project folder; a copy with a set gets one.
Status add_live_project_info(const fs::path& target) {
  std::error_code ec;
  fs::directory_iterator it(target, ec);
  if (ec) return fail(platform::os_error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(platform::os_error_text(ec));
    if (lower_case(it->path().extension().string()) == ".als") {
      fs::create_directories(target / "Ableton Project Info", ec);
      if (ec) return fail(platform::os_error_text(ec));
      break;
    }
  }
  return {};
}

// The folder a copy is built in, beside where it goes: a copy cut short leaves only this hidden
// folder, which blocks no later copy.
constexpr std::string_view kBuilding = ".dovrel-import";

fs::path building_folder(const fs::path& target) {
  char random[17];
  std::snprintf(random, sizeof random, "%016llx",
                static_cast<unsigned long long>(ids::random_u64()));
  return target.parent_path() /
         ("." + target.filename().string() + "." + random + std::string(kBuilding));
}

// Copies of this kind that were cut short more than a day ago are nobody's work in progress.
void remove_stale_building_folders(const fs::path& parent) {
  std::error_code ec;
  const auto day_ago = fs::file_time_type::clock::now() - std::chrono::hours(24);
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code kind;
    if (name.size() <= kBuilding.size() + 18 || name[0] != '.' || !name.ends_with(kBuilding) ||
        !fs::is_directory(fs::symlink_status(it->path(), kind))) {
      continue;
    }
    if (fs::last_write_time(it->path(), kind) < day_ago && !kind) stale.push_back(it->path());
  }
  for (const fs::path& path : stale) fs::remove_all(path, ec);
}

}  // namespace

Result<records::Save> copy_project_down(records::Settings& settings, std::string_view name,
                                        const fs::path& parent) {
  CopyProgressScope progress{std::string(name)};
  auto chosen = version_to_copy(settings, name);
  if (!chosen) return chosen.failure();
  fs::path target = parent / chosen->folder_name;
  if (Status free = check_target(settings, target); !free) return free.failure();

  if (auto id = hosted_project_id(settings, name);
      id && settings.sync && !settings.sync->projects.count(std::string(name))) {
    settings.sync->projects.emplace(std::string(name), *id);
  }
  remove_stale_building_folders(parent);
  const fs::path building = building_folder(target);
  records::LocalProject local;
  local.path = building;
  local.branch = chosen->save.branch;
  settings.projects.insert_or_assign(std::string(name), std::move(local));
  // Only what this copy made goes when it fails: the folder it was built in. Its hidden name means
  // nothing to the user, and it is gone, so a sentence names the folder the copy was going to.
  auto forget = [&](Status failed) {
    settings.projects.erase(std::string(name));
    std::error_code ignored;
    fs::remove_all(building, ignored);
    std::string sentence = failed.error();
    const std::string hidden = building.string();
    for (std::size_t at = 0; (at = sentence.find(hidden, at)) != std::string::npos;) {
      sentence.replace(at, hidden.size(), target.string());
      at += target.string().size();
    }
    return fail(std::move(sentence));
  };

  auto copied = go_to_save(settings, name, chosen->save.id, true);
  if (!copied) return forget(copied.failure());
  if (Status info = add_live_project_info(building); !info) return forget(info);
  // An empty folder that was there is replaced by the rename.
  if (std::error_code ec = platform::rename_replace(building, target)) {
    return forget(fail("Dovrel couldn't put the copy in place at " + target.string() + " because " +
                       platform::failure_in_words(platform::os_error_text(ec), target) + "."));
  }
  settings.projects.at(std::string(name)).path = target;
  if (Status saved = save_settings(settings); !saved) {
    (void)platform::rename_replace(target, building);
    return forget(saved);
  }
  return copied;
}

}  // namespace dovrel::store
