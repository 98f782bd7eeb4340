// Where the store meets the hosted client: opening hosted projects and moving projects onto the
// service, handed to the modules below at the start of the program.
#include "backend/backend.h"
#include "store/store.h"
#include "sync/sync.h"

namespace dovrel::sync {
namespace {

// The store's rule for a hosted name, over the ids the service's list gave as well.
std::optional<std::string> hosted_id(const records::Settings& settings, std::string_view name) {
  if (!settings.sync) return std::nullopt;
  auto id = sync_project_id(*settings.sync, name);
  if (!id) return std::nullopt;
  if (settings.sync->projects.count(std::string(name))) return id;
  // A folder project of this computer that happens to share a hosted project's name.
  if (settings.projects.count(std::string(name))) return std::nullopt;
  return id;
}

class Hosted final : public store::HostedService {
 public:
  Result<std::string> create_project(const records::SyncAccount& account,
                                     std::string_view name) override {
    return post_new_project(account, name);
  }
  std::unique_ptr<backend::Backend> open_project(const records::SyncAccount& account,
                                                 std::string_view id,
                                                 std::string_view install) override {
    return open_sync_backend(account, id, install, true);
  }
  Status finish_sending(const records::SyncAccount& account, std::string_view id,
                        std::string_view install) override {
    return finish_move_upload(account, install, id);
  }
};

}  // namespace

void install_hosted_backend() {
  auto open = [](const records::Settings& settings, std::string_view id) {
    return open_sync_backend(*settings.sync, id, settings.install, false);
  };
  backend::install_hosted_opener(backend::HostedOpener{hosted_id, open, list_sync_projects});
}

store::HostedService& hosted_service() {
  static Hosted hosted;
  return hosted;
}

}  // namespace dovrel::sync
