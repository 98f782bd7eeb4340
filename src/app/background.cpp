// The background threads. None holds App across disk or network work: each takes a copy of the
// hosted account and lets go. Failures are never shown here; the only trace of one is a longer
// wait (and what the drain itself records for the page).
#include "app/background.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <system_error>
#include <thread>

#include "app/app.h"
#include "auth/auth.h"
#include "net/net.h"
#include "platform/platform.h"
#include "records/json.h"
#include "sync/sync.h"
#include "views/views.h"

namespace dovrel::app {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kLiveManagerPeriod = 5s;
constexpr std::chrono::milliseconds kLiveRetry = 10s;
// Longer than kLiveRetry, so that a service which answered with an HTTP error isn't asked again at
// the usual pace.
constexpr std::chrono::milliseconds kLiveRetryAfterRefusal = 60s;
constexpr std::chrono::milliseconds kOutboxPeriod = 2s;
constexpr std::chrono::milliseconds kOutboxAfterFailure = 15s;

// An account with its own token is accepted without looking at the service configuration or the
// stored session. Otherwise both are needed, and they are loaded anew on each call, so a sign-in
// or sign-out counts from the next pass.
bool usable_account(const records::SyncAccount& account) {
  if (!account.token.empty()) return true;
  auto config = net::load_service_config();
  return config && auth::load_session(*config).has_value();
}

// A thread's failure ends that thread alone.
bool spawn_detached(std::function<void()> body) {
  try {
    // The inner catch is needed because an exception that leaves a thread's function terminates
    // the whole program. The outer one sees only a failure to start the thread, so true says that
    // the body was started, not that it succeeded.
    std::thread([body = std::move(body)] {
      try {
        body();
      } catch (...) {
      }
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// The copy is complete and App is free again before the hook runs.
void startup_publish(App& app, const BackgroundHooks& hooks) {
  hooks.publish_machine_everywhere(app.copy_settings());
}

// The hosted account and this installation's id, copied under App.
std::optional<std::pair<records::SyncAccount, std::string>> account_and_install(App& app) {
  // Any failure here, even App's own exception for locking twice, reads as "no account": the
  // passes then wait and try again. Both values are copied while `held` lives, so callers use them
  // without the lock.
  try {
    auto held = app.lock();
    if (!held->sync) return std::nullopt;
    return std::pair{*held->sync, held->install};
  } catch (...) {
    return std::nullopt;
  }
}

// Every project id whose outbox the pass looks at, in byte order, each once.
std::vector<std::string> outbox_ids(const records::SyncAccount& account,
                                    const BackgroundHooks& hooks) {
  std::vector<std::string> ids;
  for (const auto& [name, id] : account.projects) ids.push_back(id);
  for (auto& id : hooks.known_project_ids(account)) ids.push_back(std::move(id));
  // Sorting comes first because std::unique drops only neighbouring duplicates: b, a, b becomes a,
  // b, b and then a, b. Without this an outbox known from both sources would be drained twice in
  // one pass.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

}  // namespace

BackgroundHooks background_hooks(
    std::function<void(std::string_view event, std::string_view payload)> emit) {
  BackgroundHooks h;
  h.account_projects = sync::account_projects;
  h.known_project_ids = sync::known_project_ids;
  h.outbox_dir = sync::outbox_dir;
  h.outbox_pending = sync::outbox_pending;
  h.drain_outbox = sync::drain_outbox;
  h.mark_records_stale = sync::mark_records_stale;
  // Wrapped in a lambda because the hook takes no argument while the setter needs one.
  h.outbox_thread_started = [] { sync::set_outbox_uploader_started(true); };
  h.run_live_session = [](const records::SyncAccount& account, std::string_view id,
                          const std::function<void()>& on_change,
                          std::function<void(std::string_view)> mark_stale) {
    sync::LiveOptions options;
    options.mark_stale = std::move(mark_stale);
    return sync::run_live_session(account, id, on_change, options);
  };
  h.usable_account = usable_account;
  h.fetch_sign_in_methods = auth::fetch_sign_in_methods;
  h.publish_machine_everywhere = views::publish_machine_everywhere;
  h.emit = std::move(emit);
  h.sleep = platform::sleep_for;
  h.spawn = spawn_detached;
  return h;
}

void setup_app(App& app, const BackgroundHooks& hooks, const std::vector<std::string>& links,
               const LinkActions& actions) {
  // The threads copy the hooks but keep a reference to App, so App must outlive them. The && chain
  // stops at the first thread that can't be started.
  const bool started = hooks.spawn([hooks] { hooks.fetch_sign_in_methods(); }) &&
                       hooks.spawn([&app, hooks] { startup_publish(app, hooks); }) &&
                       hooks.spawn([&app, hooks] { live_updates_loop(app, hooks); }) &&
                       hooks.spawn([&app, hooks] { outbox_upload_loop(app, hooks); });
  if (!started) {
    std::cerr << "failed to spawn thread\n";
    std::abort();
  }
  // Links come last, once every thread has been started.
  if (!links.empty()) opened_with(links, actions);
}

std::optional<records::SyncAccount> snapshot_sync_account(App& app) {
  auto found = account_and_install(app);
  if (!found) return std::nullopt;
  return std::move(found->first);
}

void emit_sync_changed(const BackgroundHooks& hooks, std::string_view project) {
  // Encoding as JSON adds the quotes and escapes that a project name may need. When the encoding
  // fails, no event is sent.
  auto payload = records::to_compact_json(records::JsonValue(project));
  if (hooks.emit && payload) hooks.emit("sync-changed", *payload);
}

bool LiveManager::pass() {
  auto account = snapshot_sync_account(app_);
  std::vector<ProjectPair> pairs;
  // Without a usable account `pairs` stays empty and the pass still answers true, so the manager
  // keeps looking until someone signs in.
  if (account && hooks_.usable_account(*account)) pairs = hooks_.account_projects(*account);
  for (const auto& pair : pairs) {
    // Marked by id before the spawn, so two names with one id share a single thread, and a project
    // already seen on an earlier pass is skipped.
    if (!started_.insert(pair.second).second) continue;
    // Hooks and pair are captured by value because the thread can outlive this manager, which is a
    // local of live_updates_loop and goes away once a pass answers false.
    if (!hooks_.spawn(
            [&app = app_, hooks = hooks_, pair] { live_project_thread(app, hooks, pair); }))
      return false;
  }
  return true;
}

void live_updates_loop(App& app, const BackgroundHooks& hooks) {
  LiveManager manager(app, hooks);
  while (manager.pass()) hooks.sleep(kLiveManagerPeriod);
}

std::chrono::milliseconds live_project_pass(App& app, const BackgroundHooks& hooks,
                                            const ProjectPair& project) {
  // Taken afresh for each attempt, so a changed token or address is used from the next connection
  // on.
  auto account = snapshot_sync_account(app);
  if (!account) return kLiveRetry;
  const std::string& name = project.first;
  // Blocks for as long as the connection lasts, with App free. The callback captures by reference,
  // which holds because `name` and `hooks` outlive the call.
  const std::string ended = hooks.run_live_session(
      *account, project.second, [&] { emit_sync_changed(hooks, name); }, hooks.mark_records_stale);
  // The reason is plain text, so the wait depends on its wording: one containing "HTTP error"
  // waits 60 s, any other 10 s. Changing that wording in the live session changes the pace here.
  return ended.find("HTTP error") != std::string::npos ? kLiveRetryAfterRefusal : kLiveRetry;
}

void live_project_thread(App& app, const BackgroundHooks& hooks, const ProjectPair& project) {
  for (;;) hooks.sleep(live_project_pass(app, hooks, project));
}

// One failing project doesn't hold up the rest: if the second of three drains fails, the third is
// still tried, and the pass then answers 15 s instead of 2 s. A later success doesn't shorten the
// wait again.
std::chrono::milliseconds outbox_pass(App& app, const BackgroundHooks& hooks) {
  auto found = account_and_install(app);
  // A missing or unusable account isn't a failure, so the short period applies and uploads begin
  // soon after a sign-in.
  if (!found || !hooks.usable_account(found->first)) return kOutboxPeriod;
  const auto& [account, install] = *found;
  std::chrono::milliseconds wait = kOutboxPeriod;
  for (const auto& id : outbox_ids(account, hooks)) {
    if (!hooks.outbox_pending(hooks.outbox_dir(install, id))) continue;
    if (!hooks.drain_outbox(account, install, id)) wait = kOutboxAfterFailure;
  }
  return wait;
}

void outbox_upload_loop(App& app, const BackgroundHooks& hooks) {
  // Announced before the first pass, because writes leave the draining to this thread from then
  // on.
  hooks.outbox_thread_started();
  for (;;) hooks.sleep(outbox_pass(app, hooks));
}

}  // namespace dovrel::app
