// "Get a copy": a project that others share comes onto this computer in a new folder, holding
// its newest version. A copy that fails takes back what it made and nothing else.
#include "backend/backend.h"
#include "ids/ids.h"
#include "platform/platform.h"
#include "records/json.h"
#include "store/store.h"
#include "store/text.h"
#include "store/version_parts.h"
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
  SaveHistory history = load_saves(*backend);
  std::optional<records::Save> chosen = latest_on_branch(history.saves, "main");
  if (!chosen && !history.saves.empty()) chosen = history.saves.back();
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
    if (daw::lower_case(it->path().extension().string()) == ".als") {
      fs::create_directories(target / "Ableton Project Info", ec);
      if (ec) return fail(platform::os_error_text(ec));
      break;
    }
  }
  return {};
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
  records::LocalProject local;
  local.path = target;
  local.branch = chosen->save.branch;
  settings.projects.insert_or_assign(std::string(name), std::move(local));
  std::error_code ec;
  bool existed = fs::exists(target, ec);

  auto copied = go_to_save(settings, name, chosen->save.id, true);
  if (!copied) {
    settings.projects.erase(std::string(name));
    if (!existed) {
      // Only what this copy made goes: the staging folder, and the folder when it is empty.
      std::error_code ignored;
      fs::remove_all(target / ".dovrel-incoming", ignored);
      fs::remove(target, ignored);
    }
    return copied.failure();
  }
  if (Status info = add_live_project_info(target); !info) return info.failure();
  return copied;
}

}  // namespace dovrel::store
