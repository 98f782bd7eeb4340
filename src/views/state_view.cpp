// The state view: asked for every few seconds, so it reads what the rows need and no more.
#include "views/state_view.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>

#include "auth/auth.h"
#include "base/parallel.h"
#include "daw/daw.h"
#include "net/net.h"
#include "platform/platform.h"
#include "plugins/plugins.h"
#include "store/store.h"
#include "sync/sync.h"
#include "views/machine_publish.h"

namespace dovrel::views {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxHelpers = 8;

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

// The folder that holds the store root; a root path or an empty one has none.
bool parent_is_folder(fs::path root) {
  if (!root.has_filename() && root.has_relative_path()) root = root.parent_path();  // "a/b/"
  if (!root.has_relative_path()) return false;
  return is_folder(root.parent_path());
}

// Projects the shared folder, the settings and the hosted account know of, each name once
// (exactly: names that differ only in case are two projects), in the case-insensitive order.
std::vector<std::string> project_names(const records::Settings& settings) {
  std::vector<std::string> names = store::list_shared_projects(settings);
  std::vector<std::string> gone;
  if (settings.sync) {
    gone = sync::gone_projects(*settings.sync);
    for (const auto& [name, id] : settings.sync->projects) {
      if (sync::find_gone_project(*settings.sync, name)) gone.push_back(name);
    }
  }
  auto add = [&](const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  };
  for (const auto& [name, project] : settings.projects) add(name);
  for (const auto& name : gone) add(name);
  std::stable_sort(names.begin(), names.end(), name_order_less);
  return names;
}

// The rows, in the order of the names. Each row reads its own project only, so the rows are
// built side by side: the page waits for this view, under App, every few seconds.
std::vector<records::ProjectSummary> summaries(const records::Settings& settings,
                                               const std::vector<std::string>& names) {
  std::vector<records::ProjectSummary> rows(names.size());
  std::size_t helpers =
      std::min<std::size_t>({kMaxHelpers, std::max(1u, std::thread::hardware_concurrency())});
  run_in_parallel(names.size(), helpers, [&](std::size_t i) {
    rows[i] = project_summary(settings, names[i]);
    return true;
  });
  return rows;
}

// A place to suggest for new project copies: Music/Ableton, Documents/Ableton, then Music, in the
// desktop's own music and documents folders.
std::optional<fs::path> suggested_projects_dir() {
  auto music = platform::user_folder(platform::UserFolder::Music);
  auto documents = platform::user_folder(platform::UserFolder::Documents);
  for (const auto& candidate :
       {music ? std::optional(*music / "Ableton") : std::nullopt,
        documents ? std::optional(*documents / "Ableton") : std::nullopt, music}) {
    if (candidate && is_folder(*candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

records::AppState build_app_state(const records::Settings& settings) {
  records::AppState state;
  state.projects = summaries(settings, project_names(settings));
  state.user = settings.user;
  state.machine = settings.machine;
  state.install = settings.install;
  state.live = daw::ableton::live_installs();
  if (!state.live.empty()) state.daws.push_back("Live");
  for (const auto& [daw, versions] : this_machine_record(settings).daws) {
    if (daw != "Live") state.daws.push_back(daw);  // listed first, from `live`
  }
  state.store_root = settings.store_root;
  state.store_ok = parent_is_folder(settings.store_root);
  state.plugin_count = plugins::cached_plugins().size();
  state.can_report = net::hub_url().has_value();
  state.has_tester_code = !settings.tester_token.empty();
  if (settings.sync) {
    const records::SyncAccount& account = *settings.sync;
    if (!account.token.empty()) {
      // A token given at start-up: the service can be used, but nobody is signed in as a person.
      state.sync_ready = true;
      state.sync_offline = sync::is_sync_offline(account);
    } else if (auto email = auth::signed_in_email()) {
      state.sync_ready = true;
      state.sync_offline = sync::is_sync_offline(account);
      state.account = std::move(email);
    }
  }
  const bool hosted =
      std::any_of(state.projects.begin(), state.projects.end(),
                  [](const records::ProjectSummary& p) { return p.on_sync && !p.moved_to; });
  state.sync_signed_out =
      hosted && (!state.sync_ready || (settings.sync && sync::is_sign_in_refused(*settings.sync)));
  state.sign_in = auth::cached_sign_in_methods();
  state.moving = move_progress();
  state.projects_dir = suggested_projects_dir();
  return state;
}

}  // namespace dovrel::views
