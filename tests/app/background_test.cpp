// The window's background threads, run pass by pass through their hooks: which live threads the
// manager starts, which outboxes are drained, and how long each loop waits after what happened.
#include <gtest/gtest.h>

#include "../auth/sign_in_world.h"
#include "app/app.h"
#include "support/fake_live.h"

namespace dovrel::app {
namespace {

using namespace std::chrono_literals;
using testing::FakeLive;
using testing::LiveStep;

// Thrown by the recorded sleep, as the one way out of loops that otherwise run forever.
struct StopLoop {};

// Hooks that record what the threads asked for; nothing leaves the test.
struct Recorder {
  // One log shared by several hooks, so tests can compare the order of calls across them.
  std::vector<std::string> calls;
  std::vector<std::function<void()>> spawned;
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<std::chrono::milliseconds> sleeps;
  std::vector<std::string> known;  // ids learnt from the service
  std::set<std::string> pending;   // ids whose outbox holds something
  std::set<std::string> failing;   // ids whose drain fails
  std::string live_ends = "the live connection ended: closed";
  // The sleep that brings the count to this number is still recorded before StopLoop is thrown.
  int sleeps_before_stop = 1000;

  // The hooks capture this, so the recorder must outlive them. Calling it again gives new hooks
  // that write to the same recorder.
  BackgroundHooks hooks() {
    BackgroundHooks h;
    h.account_projects = [](const records::SyncAccount& a) {
      std::vector<ProjectPair> pairs;
      // Goes by project name, as the map is sorted, and passes over the ids the account has left.
      for (const auto& [name, id] : a.projects)
        if (!a.left.contains(id)) pairs.emplace_back(name, id);
      return pairs;
    };
    h.known_project_ids = [this](const records::SyncAccount&) { return known; };
    h.outbox_dir = [](std::string_view install, std::string_view id) {
      return std::filesystem::path(std::string(install)) / std::string(id);
    };
    h.outbox_pending = [this](const std::filesystem::path& dir) {
      calls.push_back("pending:" + dir.string());
      // The last part of the path is the id, because outbox_dir above builds install/id.
      return pending.contains(dir.filename().string());
    };
    h.drain_outbox = [this](const records::SyncAccount&, std::string_view install,
                            std::string_view id) -> Status {
      calls.push_back("drain:" + std::string(install) + "/" + std::string(id));
      if (failing.contains(std::string(id))) return fail(std::string("Can't reach Dovrel Sync."));
      return {};
    };
    h.mark_records_stale = [this](std::string_view id) {
      calls.push_back("stale:" + std::string(id));
    };
    h.outbox_thread_started = [this] { calls.push_back("outbox thread"); };
    // Plays a whole session in one call: one stale mark, one change, then the end text that the
    // caller judges its wait by.
    h.run_live_session = [this](const records::SyncAccount&, std::string_view id,
                                const std::function<void()>& on_change,
                                std::function<void(std::string_view)> mark_stale) {
      calls.push_back("live:" + std::string(id));
      mark_stale(id);
      on_change();
      return live_ends;
    };
    h.usable_account = [](const records::SyncAccount& a) { return !a.token.empty(); };
    h.fetch_sign_in_methods = [this] { calls.push_back("methods"); };
    h.publish_machine_everywhere = [this](const records::Settings& s) {
      calls.push_back("publish:" + s.machine);
    };
    h.emit = [this](std::string_view event, std::string_view payload) {
      events.emplace_back(std::string(event), std::string(payload));
    };
    h.sleep = [this](std::chrono::milliseconds d) {
      sleeps.push_back(d);
      if (static_cast<int>(sleeps.size()) >= sleeps_before_stop) throw StopLoop{};
    };
    // Keeps the body without running it and reports success, so tests count threads without
    // starting one.
    h.spawn = [this](std::function<void()> body) {
      spawned.push_back(std::move(body));
      return true;
    };
    return h;
  }
};

// The default token is what makes the account usable to the recorder's usable_account; pass an
// empty one to test the opposite.
records::SyncAccount account(std::map<std::string, std::string> projects,
                             std::string token = "tok") {
  records::SyncAccount a;
  a.url = "http://127.0.0.1:1/v1";
  a.projects = std::move(projects);
  a.token = std::move(token);
  return a;
}

records::Settings settings_with(std::optional<records::SyncAccount> sync) {
  records::Settings s;
  s.machine = "studio";
  s.install = "inst";
  s.sync = std::move(sync);
  return s;
}

void set_account(App& app, std::optional<records::SyncAccount> sync) {
  // The lock is a temporary that ends with this statement, so the pass that follows can take it
  // again.
  app.lock()->sync = std::move(sync);
}

TEST(Background, WithoutAHostedAccountNothingStartsAndNothingIsAsked) {
  App app(settings_with(std::nullopt));
  Recorder r;
  LiveManager manager(app, r.hooks());
  EXPECT_TRUE(manager.pass());
  EXPECT_TRUE(r.spawned.empty());
  // The idle waits are fixed even with nothing to do: 2 s for outboxes, 10 s for a live project.
  EXPECT_EQ(outbox_pass(app, r.hooks()), 2s);
  EXPECT_EQ(live_project_pass(app, r.hooks(), {"Song", "id1"}), 10s);
  EXPECT_TRUE(r.calls.empty());
  EXPECT_FALSE(snapshot_sync_account(app));
}

TEST(Background, AnAccountWithoutTokenOrSignInIsNotUsedUntilSomeoneSignsIn) {
  auth::testing::SignInWorld world;
  App app(settings_with(account({{"Song", "id1"}}, "")));
  Recorder r;
  r.pending = {"id1"};
  BackgroundHooks hooks = r.hooks();
  // The real check replaces the recorder's, which looks at the token alone and would miss a
  // sign-in.
  hooks.usable_account = background_hooks({}).usable_account;
  LiveManager manager(app, hooks);
  manager.pass();
  EXPECT_EQ(outbox_pass(app, hooks), 2s);
  EXPECT_TRUE(r.spawned.empty());
  EXPECT_TRUE(r.calls.empty());

  // The account's token stays empty; the sign-in alone changes the answer, and the same manager
  // picks it up on its next pass.
  ASSERT_TRUE(world.sign_in("ana@example.com"));
  manager.pass();
  outbox_pass(app, hooks);
  EXPECT_EQ(r.spawned.size(), 1u);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"pending:inst/id1", "drain:inst/id1"}));
}

TEST(Background, EachProjectIdGetsOneLiveThreadForTheLifeOfTheProcess) {
  App app(settings_with(std::nullopt));
  Recorder r;
  LiveManager manager(app, r.hooks());
  auto left = account({{"A", "id1"}, {"B", "id2"}, {"C", "id3"}});
  left.left = {"id2"};
  // The rows run in order against one manager, so started grows and never shrinks: leaving a
  // project, losing the account or dropping an id removes nothing, and only id3 in the fifth row
  // adds to it. The last row shows that the id counts, not the name.
  struct Pass {
    std::optional<records::SyncAccount> account;
    std::set<std::string> started;
  } passes[] = {
      {account({{"A", "id1"}, {"B", "id2"}}), {"id1", "id2"}},
      {account({{"B", "id2"}}), {"id1", "id2"}},
      {std::nullopt, {"id1", "id2"}},
      {account({{"A", "id1"}, {"B", "id2"}}), {"id1", "id2"}},
      {left, {"id1", "id2", "id3"}},
      {account({{"Renamed", "id1"}}), {"id1", "id2", "id3"}},
  };
  for (auto& p : passes) {
    set_account(app, p.account);
    EXPECT_TRUE(manager.pass());
    EXPECT_EQ(manager.started(), p.started);
    // A second thread for a known id would make this count larger than the set.
    EXPECT_EQ(r.spawned.size(), p.started.size());
  }
}

TEST(Background, EachOutboxThatHoldsSomethingIsDrainedOnceAndAFailureWaitsLonger) {
  App app(settings_with(account({{"A", "id2"}, {"B", "id1"}})));
  Recorder r;
  // Together with the account's projects this gives id1, id2 and id3. id1 comes from both sides
  // but must be asked about once, and the calls below follow the order of ids, not of names.
  r.known = {"id3", "id1"};
  r.pending = {"id1", "id3"};
  r.failing = {"id1"};
  // id1 fails, yet id3 is still drained; the failure only lengthens the wait from 2 s to 15 s.
  EXPECT_EQ(outbox_pass(app, r.hooks()), 15s);
  EXPECT_EQ(r.calls,
            (std::vector<std::string>{"pending:inst/id1", "drain:inst/id1", "pending:inst/id2",
                                      "pending:inst/id3", "drain:inst/id3"}));
  r.failing.clear();
  r.calls.clear();
  EXPECT_EQ(outbox_pass(app, r.hooks()), 2s);
  // Three questions and two drains: the recorder never empties pending, so id1 and id3 are drained
  // again.
  EXPECT_EQ(r.calls.size(), 5u);
}

TEST(Background, TheOutboxLoopSaysItRunsAndSleepsWhatEachPassAnswered) {
  App app(settings_with(account({{"A", "id1"}})));
  Recorder r;
  r.pending = {"id1"};
  r.failing = {"id1"};
  // One pass, then its sleep ends the loop; the failing drain makes that sleep 15 s.
  r.sleeps_before_stop = 1;
  BackgroundHooks hooks = r.hooks();
  EXPECT_THROW(outbox_upload_loop(app, hooks), StopLoop);
  EXPECT_EQ(r.calls.front(), "outbox thread");
  EXPECT_EQ(r.sleeps, (std::vector<std::chrono::milliseconds>{15s}));
}

TEST(Background, TheLiveThreadWaitsLongerAfterARefusedHandshake) {
  App app(settings_with(account({{"Song \"A\"", "id1"}})));
  struct Case {
    std::string ended;
    std::chrono::milliseconds wait;
  } cases[] = {
      {"HTTP error 403: the service didn't open the live connection", 60s},
      {"the live connection ended: The WebSocket stream was gracefully closed", 10s},
      {"can't reach the live connection: Connection refused", 10s},
  };
  for (const auto& c : cases) {
    Recorder r;
    r.live_ends = c.ended;
    // Two sleeps mean two full sessions, which shows that the thread connects again after each
    // kind of end.
    r.sleeps_before_stop = 2;
    EXPECT_THROW(live_project_thread(app, r.hooks(), {"Song \"A\"", "id1"}), StopLoop);
    EXPECT_EQ(r.sleeps, (std::vector<std::chrono::milliseconds>{c.wait, c.wait})) << c.ended;
    EXPECT_EQ(r.calls,
              (std::vector<std::string>{"live:id1", "stale:id1", "live:id1", "stale:id1"}));
    ASSERT_EQ(r.events.size(), 2u);
    // The payload is the project's name as a JSON string, so the quotes inside it must arrive
    // escaped.
    EXPECT_EQ(r.events[0],
              (std::pair<std::string, std::string>{"sync-changed", "\"Song \\\"A\\\"\""}));
  }
}

TEST(Background, TheRealLiveConnectionsEndDecidesTheWait) {
  FakeLive live;
  auto hosted = account({{"Song", "id1"}});
  hosted.url = live.base() + "/v1";
  App app(settings_with(hosted));
  Recorder r;
  BackgroundHooks hooks = r.hooks();
  // With the real session in place the recorder logs no "live:" entries; what remains comes from
  // the callbacks the session is given.
  hooks.run_live_session = background_hooks({}).run_live_session;

  live.refuse(403);
  EXPECT_EQ(live_project_pass(app, hooks, {"Song", "id1"}), 60s);
  // A refused handshake announces no change, so both events counted below belong to the second
  // pass.
  EXPECT_TRUE(r.events.empty());

  live.play({LiveStep::text("changed"), LiveStep::close()});
  EXPECT_EQ(live_project_pass(app, hooks, {"Song", "id1"}), 10s);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"stale:id1", "stale:id1"}));
  EXPECT_EQ(r.events.size(), 2u);
  EXPECT_EQ(live.handshakes().back().target, "/v1/projects/id1/live");
}

TEST(Background, SetupStartsTheFourThreadsBeforeTheLinksAreHandled) {
  App app(settings_with(account({{"A", "id1"}})));
  Recorder r;
  // Stays 0 unless a "join-link" event arrives, so the check below also fails when the link is
  // never announced.
  std::size_t threads_when_linked = 0;
  LinkActions actions{[&](std::string_view event, std::string_view) {
                        if (event == "join-link") threads_when_linked = r.spawned.size();
                      },
                      {},
                      {}};
  setup_app(app, r.hooks(), {"dovrel://join/abc"}, actions);
  EXPECT_EQ(r.spawned.size(), 4u);
  // A link handled too early would have seen fewer than four threads.
  EXPECT_EQ(threads_when_linked, 4u);
  EXPECT_EQ(take_join_link(), "dovrel://join/abc");
  // The first two end after their one job; the loops are run pass by pass above.
  r.spawned[0]();
  r.spawned[1]();
  EXPECT_EQ(r.calls, (std::vector<std::string>{"methods", "publish:studio"}));
}

}  // namespace
}  // namespace dovrel::app
