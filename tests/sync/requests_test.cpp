// Requests to Dovrel Sync: how outcomes read and how they mark the service out of reach.
#include <gtest/gtest.h>

#include "auth/auth.h"
#include "auth/sign_in_world.h"
#include "platform/platform.h"
#include "support/fake_server.h"
#include "support/memory_credentials.h"
#include "support/scoped_env.h"
#include "sync/sync.h"

namespace dovrel::sync {
namespace {

using testing::FakeAnswer;
using testing::FakeServer;
using testing::LoggedRequest;

// A steady clock the test moves by hand. The lambda captures this and reads now at each call, so
// adding to now is enough to let time pass. Keep now declared before seam, so that it has its
// value before the lambda can be asked for it.
struct Clock {
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  platform::ScopedMonotonicClock seam{[this] { return now; }};
};

class SyncRequests : public ::testing::Test {
 protected:
  // check_response gets no account, so the marks it sets live outside the tests' own objects and
  // would leak from one test into the next.
  void SetUp() override {
    detail::forget_reachability();
    auth::detail::reset_for_tests();
  }
  void TearDown() override { detail::forget_reachability(); }
};

TEST_F(SyncRequests, EachOutcomeGivesItsSentenceAndMark) {
  struct Case {
    long status;
    std::string body;
    // An engaged but empty sentence is still a failure. The 422 whose error is "" must fail with
    // an empty message, while nullopt means the response is handed back.
    std::optional<std::string> sentence;  // none: the response itself
    bool marked;
  };
  const Case cases[] = {
      {200, "{}", std::nullopt, false},
      {204, "", std::nullopt, false},
      {401, "{\"error\":\"expired\"}", "Sign in to Dovrel Sync again.", false},
      {422, "{\"error\":\"That name is taken.\"}", "That name is taken.", false},
      {422, "{\"error\":\"\"}", "", false},
      {422, "<html>", "Dovrel Sync answered 422.", false},
      {404, "{\"error\":7}", "Dovrel Sync answered 404.", false},
      {500, "{\"error\":\"boom\"}", "Can't reach Dovrel Sync right now (it answered 500).", true},
      {503, "", "Can't reach Dovrel Sync right now (it answered 503).", true},
  };
  // Its path differs from that of the answers checked below. Only scheme, host and port tie this
  // account to their marks.
  const records::SyncAccount account{"https://sync.example:8443/v1", {}, {}, ""};
  // Nothing is reset between rows, so a mark carries over until an answer below 500 clears it.
  for (const Case& c : cases) {
    auto r = check_response(net::Response{c.status, c.body, "https://sync.example:8443/v1/x"});
    if (c.sentence) {
      ASSERT_FALSE(r) << c.status;
      EXPECT_EQ(r.error(), *c.sentence);
    } else {
      ASSERT_TRUE(r) << c.status;
      EXPECT_EQ(r->status, c.status);
    }
    EXPECT_EQ(is_sync_offline(account), c.marked) << c.status << " " << c.body;
  }
  // The service is already marked by the 503 row. What this step adds is the sentence, which puts
  // the transport's own reason in the brackets where a status would stand.
  auto failed = check_response(net::TransportFailure{"Connection refused", account.url + "/y"});
  EXPECT_EQ(failed.error(), "Can't reach Dovrel Sync right now (Connection refused).");
  EXPECT_TRUE(was_unreachable_recently(account));
}

TEST_F(SyncRequests, AFailureIsRecentForFifteenSecondsAndOfflineUntilAnAnswerBelow500) {
  Clock clock;
  const records::SyncAccount account{"https://sync.example/v1", {}, {}, ""};
  (void)check_response(net::Response{503, "", "https://sync.example/v1/projects"});
  EXPECT_TRUE(was_unreachable_recently(account));
  // The window is open at its end: 14999 ms after the failure still counts as recent, and one more
  // millisecond, 15000 in total, doesn't.
  clock.now += std::chrono::milliseconds(14999);
  EXPECT_TRUE(was_unreachable_recently(account));
  clock.now += std::chrono::milliseconds(1);
  EXPECT_FALSE(was_unreachable_recently(account));
  // Offline has no time limit. With the recent window over, the mark still stands and requests
  // still go out through the SyncFast client.
  EXPECT_TRUE(is_sync_offline(account));
  EXPECT_EQ(authorized_request(account, "GET", "/projects").client, net::Client::SyncFast);
  (void)check_response(net::Response{404, "", "https://sync.example/v1/projects/9"});
  // The 404 is an error to the caller, yet it proves the service answers, so it clears the mark
  // and brings back the ordinary client.
  EXPECT_FALSE(is_sync_offline(account));
  EXPECT_EQ(authorized_request(account, "GET", "/projects").client, net::Client::Sync);
}

TEST_F(SyncRequests, MarksBelongToSchemeHostAndPort) {
  // The key ends at the first slash after the host and port, so the later slashes, even the one in
  // the query, play no part.
  EXPECT_EQ(service_key("https://h:1/v1/projects?x=/y"), "https://h:1");
  EXPECT_EQ(service_key("https://h"), "https://h");
  (void)check_response(net::TransportFailure{"reset", "https://a.example/v1/x"});
  auto account = [](std::string url) { return records::SyncAccount{url, {}, {}, ""}; };
  EXPECT_TRUE(is_sync_offline(account("https://a.example/v2")));
  // A URL without a port is not the same service as one on port 444, so the mark set for a.example
  // doesn't reach it.
  EXPECT_FALSE(is_sync_offline(account("https://a.example:444/v1")));
  EXPECT_FALSE(is_sync_offline(account("https://b.example/v1")));
}

TEST_F(SyncRequests, TheBearerIsTheAccountTokenElseTheSessionElseNothing) {
  testing::ScopedMemoryCredentials nobody_signed_in;
  // With no session to fall back on, the token is the sole source of a bearer here.
  testing::ScopedEnv env({{"DOVREL_SUPABASE_URL", "http://127.0.0.1:1"}});
  records::SyncAccount account{"https://sync.example/v1", {}, {}, "service-token"};
  Prepared p = authorized_request(account, "POST", "/projects?kind=a%20b");
  // The path is joined to the account's URL as it stands: %20 isn't encoded a second time.
  EXPECT_EQ(p.request.url, "https://sync.example/v1/projects?kind=a%20b");
  EXPECT_EQ(p.request.method, "POST");
  ASSERT_EQ(p.request.headers.size(), 1u);
  EXPECT_EQ(p.request.headers[0].value, "Bearer service-token");
  account.token.clear();
  // With neither token nor session the header is still sent, with nothing after "Bearer ", so
  // callers may count on it being there.
  EXPECT_EQ(authorized_request(account, "GET", "/x").request.headers[0].value, "Bearer ");
}

TEST_F(SyncRequests, ARealRequestThroughTheClientMarksAndClears) {
  FakeServer server([](const LoggedRequest&) { return FakeAnswer{200, "{\"ok\":true}", {}}; });
  // Only /v1/down answers 502; /v1/up gets the handler's 200. Both are on one host and port, so
  // the second answer clears the mark the first one set.
  server.set_fault("/v1/down", testing::Fault::answer(502));
  const records::SyncAccount account{server.base() + "/v1", {}, {}, "t"};
  Prepared down = authorized_request(account, "GET", "/down");
  auto r = check_response(net::send(down.client, down.request));
  EXPECT_EQ(r.error(), "Can't reach Dovrel Sync right now (it answered 502).");
  EXPECT_TRUE(is_sync_offline(account));
  Prepared up = authorized_request(account, "GET", "/up");
  EXPECT_EQ(up.client, net::Client::SyncFast);
  auto ok = check_response(net::send(up.client, up.request));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->body, "{\"ok\":true}");
  EXPECT_FALSE(is_sync_offline(account));
  EXPECT_EQ(server.log().back().header("authorization"), "Bearer t");
}

}  // namespace
}  // namespace dovrel::sync

namespace dovrel::sync {
namespace {

// A session the service ended elsewhere: its access token is turned away before its time is up.
// One refresh renews it and the request goes through; when the sign-in service refuses the
// session too, the user is signed out and the service is remembered as turning the sign-in away.
TEST(SyncSession, ATokenTurnedAwayIsRenewedOnceElseTheSignInCountsAsRefused) {
  auth::testing::SignInWorld world;
  ASSERT_TRUE(world.sign_in("ana@example.com"));
  // This test has no fixture to clear the marks, so it does so itself, here and at its end.
  detail::forget_reachability();
  const records::SyncAccount account{world.services.sync_url(), {}, {}, ""};
  ASSERT_TRUE(list_sync_projects(account));
  // Counted after the first listing, so a refresh made by signing in or by that listing doesn't
  // spoil the check for exactly one more.
  const int refreshes = world.services.refresh_count();

  world.services.end_sessions(false);
  auto renewed = list_sync_projects(account);
  EXPECT_TRUE(renewed) << renewed.error();
  EXPECT_EQ(world.services.refresh_count(), refreshes + 1);
  EXPECT_FALSE(is_sign_in_refused(account));

  // Now the refresh is refused as well. The caller gets the sentence of a plain 401, and the local
  // sign-in is gone afterwards.
  world.services.end_sessions(true);
  auto refused = list_sync_projects(account);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Sign in to Dovrel Sync again.");
  EXPECT_TRUE(is_sign_in_refused(account));
  EXPECT_EQ(auth::signed_in_email(), std::nullopt);
  detail::forget_reachability();
}

}  // namespace
}  // namespace dovrel::sync
