// Choosing a project's exchange place, and the projects a shared folder holds.
#include <algorithm>
#include <mutex>

#include "backend/backend.h"
#include "base/utf8.h"

namespace dovrel::backend {

namespace {

struct Opener {
  std::mutex mutex;
  HostedOpener hosted;
};

// Built on first use, so an opener can be installed even while other files' statics are still
// being initialized.
Opener& opener() {
  static Opener o;
  return o;
}

// Hands out a copy, so the callbacks run without the lock: a slow one holds up nobody, and one
// that installs an opener doesn't deadlock.
HostedOpener installed_opener() {
  std::lock_guard lock(opener().mutex);
  return opener().hosted;
}

}  // namespace

void install_hosted_opener(HostedOpener hosted) {
  std::lock_guard lock(opener().mutex);
  opener().hosted = std::move(hosted);
}

std::optional<std::string> hosted_client_project_id(const records::Settings& settings,
                                                    std::string_view project) {
  HostedOpener hosted = installed_opener();
  if (!hosted.project_id) return std::nullopt;
  return hosted.project_id(settings, project);
}

Result<std::vector<std::string>> list_hosted_projects(const records::SyncAccount& account) {
  HostedOpener hosted = installed_opener();
  if (!hosted.list) return fail("This copy of Dovrel can't reach Dovrel Sync.");
  return hosted.list(account);
}

std::unique_ptr<Backend> open_backend(const records::Settings& settings, std::string_view project) {
  HostedOpener hosted = installed_opener();
  // Both callbacks are needed to open a hosted place; without them, or when the project has no
  // hosted id, the shared folder is used.
  if (hosted.project_id && hosted.open) {
    if (auto id = hosted.project_id(settings, project)) return hosted.open(settings, *id);
  }
  // An empty or relative store_root still gives a backend, whose writes then fail with its refusal
  // text.
  return std::make_unique<FolderBackend>(settings.store_root, project);
}

std::vector<std::string> folder_project_names(const std::filesystem::path& store_root) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(store_root, ec);
  if (ec) return names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    // A folder counts as a project when it holds a "saves" folder; one that can't be examined is
    // skipped.
    if (!fs::is_directory(it->path() / "saves", type_ec)) continue;
    std::string name = it->path().filename().native();
    if (!is_valid_utf8(name)) continue;
    names.push_back(std::move(name));
  }
  // Directory order is unspecified; sorting by bytes makes it stable, with "Zoo" before "apple".
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace dovrel::backend
