// The threads the window starts beside itself: the sign-in methods fetch, the machine record
// publisher, the live manager with one live-connection thread per hosted project, and the outbox
// uploader. Each loop is a pass that answers how long to wait, repeated with a sleep, so that a
// test runs passes by hand through the hooks below.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/deep_links.h"
#include "base/result.h"
#include "records/settings.h"

namespace dovrel::app {

class App;

using ProjectPair = std::pair<std::string, std::string>;  // project name, hosted project id

// What the threads call beyond App. The window fills it with `background_hooks()`; tests with
// fakes that record what was asked.
struct BackgroundHooks {
  // The hosted client's operations.
  std::function<std::vector<ProjectPair>(const records::SyncAccount&)> account_projects;
  // The ids the hosted client has learnt from the service for the account's url.
  std::function<std::vector<std::string>(const records::SyncAccount&)> known_project_ids;
  std::function<std::filesystem::path(std::string_view install, std::string_view id)> outbox_dir;
  std::function<bool(const std::filesystem::path& outbox)> outbox_pending;
  std::function<Status(const records::SyncAccount&, std::string_view install, std::string_view id)>
      drain_outbox;
  std::function<void(std::string_view id)> mark_records_stale;
  // Told once, when the outbox thread starts: from then on writes leave the draining to it.
  std::function<void()> outbox_thread_started;
  // Holds one live connection until it ends; why it ended.
  std::function<std::string(const records::SyncAccount&, std::string_view id,
                            const std::function<void()>& on_change,
                            std::function<void(std::string_view)> mark_stale)>
      run_live_session;
  // Whether the account may be used: a token of its own, or a signed-in user of a configured
  // service.
  std::function<bool(const records::SyncAccount&)> usable_account;
  std::function<void()> fetch_sign_in_methods;
  // Publishes this computer's machine record into every project of the settings.
  std::function<void(const records::Settings&)> publish_machine_everywhere;
  // Sends an event to the page; the payload is JSON text.
  std::function<void(std::string_view event, std::string_view payload)> emit;
  std::function<void(std::chrono::milliseconds)> sleep;
  // Starts the function on a detached thread of its own; false when no thread could be had.
  std::function<bool(std::function<void()>)> spawn;
};

// The real operations; `emit` reaches the window's page.
BackgroundHooks background_hooks(
    std::function<void(std::string_view event, std::string_view payload)> emit);

// Starts the four threads, then hands the links the process was started with to opened_with.
// A thread that can't be started stops the program: it can't run without them.
void setup_app(App& app, const BackgroundHooks& hooks, const std::vector<std::string>& links,
               const LinkActions& actions);

// A copy of the hosted account, taken under App; none without one.
std::optional<records::SyncAccount> snapshot_sync_account(App& app);
// Tells the page that the project changed.
void emit_sync_changed(const BackgroundHooks& hooks, std::string_view project);

// The live manager: each pass starts a live-connection thread for every hosted project id that
// never had one in this process.
class LiveManager {
 public:
  LiveManager(App& app, BackgroundHooks hooks) : app_(app), hooks_(std::move(hooks)) {}
  // False when a thread could not be started.
  bool pass();
  const std::set<std::string>& started() const { return started_; }

 private:
  App& app_;
  BackgroundHooks hooks_;
  std::set<std::string> started_;  // only ever grows: one thread per id for the process's life
};

// The loops; they never return.
void live_updates_loop(App& app, const BackgroundHooks& hooks);
void live_project_thread(App& app, const BackgroundHooks& hooks, const ProjectPair& project);
void outbox_upload_loop(App& app, const BackgroundHooks& hooks);

// One connection attempt of a project's live thread; the wait before the next.
std::chrono::milliseconds live_project_pass(App& app, const BackgroundHooks& hooks,
                                            const ProjectPair& project);
// One pass of the outbox uploader; the wait before the next.
std::chrono::milliseconds outbox_pass(App& app, const BackgroundHooks& hooks);

}  // namespace dovrel::app
