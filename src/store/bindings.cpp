// Where a project lives and which folder of this computer holds it, and giving the set back.
#include "backend/backend.h"
#include "platform/platform.h"
#include "store/new_saves.h"
#include "store/store.h"
#include "store/versions.h"

namespace dovrel::store {

std::optional<std::string> account_project_id(const records::SyncAccount& account,
                                              std::string_view name) {
  auto it = account.projects.find(std::string(name));
  if (it == account.projects.end() || account.left.count(it->second)) return std::nullopt;
  return it->second;
}

std::optional<std::string> hosted_project_id(const records::Settings& settings,
                                             std::string_view name) {
  if (!settings.sync) return std::nullopt;
  // The hosted client also knows the projects the service listed, beside the account's own.
  if (auto listed = backend::hosted_client_project_id(settings, name)) return listed;
  auto id = account_project_id(*settings.sync, name);
  if (!id) return std::nullopt;
  if (settings.sync->projects.count(std::string(name))) return id;
  // A folder project of this computer that happens to share a hosted project's name.
  if (settings.projects.count(std::string(name))) return std::nullopt;
  return id;
}

Status relink_project(records::Settings& settings, std::string_view name,
                      const std::filesystem::path& folder) {
  auto local = local_project(settings, name);
  if (!local) return local.failure();
  if (Status outside = check_not_in_store(settings.store_root, folder); !outside) return outside;
  std::error_code ec;
  std::filesystem::directory_iterator listing(folder, ec);
  if (ec) return fail(platform::os_error_text(ec));
  if (!daw::daw_for_folder(folder)) {
    return fail(daw::folder_daw(local->path).no_project_message(folder));
  }
  settings.projects.at(std::string(name)).path = folder;
  return save_settings(settings);
}

Status hand_back_set(const records::Settings& settings, std::string_view name) {
  auto backend = backend::open_backend(settings, name);
  return hand_back(settings, *backend);
}

}  // namespace dovrel::store
