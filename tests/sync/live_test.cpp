// The live connection against a loopback WebSocket server: what the service sends, how the
// handshake is refused or redirected, which token goes where, and TLS that is really checked.
#include <gtest/gtest.h>

#include <algorithm>

#include "../auth/sign_in_world.h"
#include "net/net.h"
#include "support/fake_live.h"
#include "support/temp_dir.h"
#include "sync/live_url.h"
#include "sync/sync.h"

namespace dovrel::sync {
namespace {

using testing::FakeLive;
using testing::LiveStep;
using namespace std::chrono_literals;

// One connection's trace: "stale:<id>" and "change" in the order they happened.
struct Session {
  // The sentence run_live_session returned. Tests tell the endings apart by searching it for
  // "closed" or "HTTP error <status>".
  std::string ended;
  std::vector<std::string> events;

  // Counts exact "change" entries only, so the "stale:" marks in the same trace don't add to it.
  int changes() const {
    return static_cast<int>(std::count(events.begin(), events.end(), "change"));
  }
};

// Only the address and the token are set. Passing an empty token makes an account without one of
// its own, which the signed-in user's token then has to stand in for.
records::SyncAccount account_at(const std::string& url, std::string token = "tok") {
  records::SyncAccount a;
  a.url = url;
  a.token = std::move(token);
  return a;
}

// Blocks until the live session ends, so a script has to finish with a close or the call must
// fail. The 30 second default for silence keeps pings out of the short scripts; the ping test
// passes 50 ms instead.
Session run(const records::SyncAccount& account, std::chrono::milliseconds silence = 30s,
            const std::string& id = "p1") {
  Session s;
  LiveOptions options;
  // Both callbacks hold s by reference, so they are valid only while the call below runs.
  options.silence = silence;
  options.mark_stale = [&s](std::string_view project) {
    s.events.push_back("stale:" + std::string(project));
  };
  s.ended = run_live_session(
      account, id, [&s] { s.events.push_back("change"); }, options);
  return s;
}

// The trace n callbacks should leave: for 2 it is stale:p1, change, stale:p1, change. Comparing
// the whole vector also proves that the project was marked stale before each callback, which a
// plain count would miss.
std::vector<std::string> changes_marked_first(int n) {
  std::vector<std::string> events;
  for (int i = 0; i < n; ++i) {
    events.push_back("stale:p1");
    events.push_back("change");
  }
  return events;
}

// Replacing just the leading "http" with "ws" is enough for TLS too: "https" keeps its "s" and
// becomes "wss". A base without "http" comes through with its scheme unchanged, and is turned down
// later, when a session is opened with it.
TEST(LiveAddress, TheFirstHttpBecomesWsAndTheProjectPathFollowsTheBase) {
  struct Case {
    std::string base, expected;
  } cases[] = {
      {"https://sync.example.com:8443/v1", "wss://sync.example.com:8443/v1/projects/abc/live"},
      {"http://127.0.0.1:9000/v1", "ws://127.0.0.1:9000/v1/projects/abc/live"},
      {"ftp://files.example.com", "ftp://files.example.com/projects/abc/live"},
  };
  for (const auto& c : cases) EXPECT_EQ(live_address(c.base, "abc"), c.expected) << c.base;
}

TEST(LiveAddress, OnlyWsAddressesWithoutUserInformationAreRead) {
  using live_detail::parse_ws_url;
  // An IPv6 host loses its brackets for connecting but keeps them, with the port, in the Host
  // header. The query belongs to the target; the fragment is dropped.
  auto v6 = parse_ws_url("wss://[::1]:8443/v1/x?y=1#frag");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host, "::1");
  EXPECT_EQ(v6->host_header, "[::1]:8443");
  EXPECT_EQ(v6->target, "/v1/x?y=1");
  // The scheme is matched without regard to case. A missing port becomes 80 for ws, and a missing
  // path becomes "/".
  auto plain = parse_ws_url("WS://Example.com");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->port, "80");
  EXPECT_EQ(plain->target, "/");
  // One reason for refusal apiece: another scheme, user information, a port above 65535, an empty
  // host, a space in the path, and no scheme.
  for (const char* bad : {"ftp://x/y", "wss://user:pw@host/", "wss://host:99999/", "wss:///x",
                          "wss://host/a b", "no scheme"})
    EXPECT_FALSE(parse_ws_url(bad)) << bad;
}

// Opening the connection already counts as one change, since something may have happened while
// nobody listened. Only the exact text "pong" is swallowed; other text adds one. "Pong" and
// "pong\n" therefore give 1 + 2 = 3.
TEST(LiveSession, WhatTheServiceSendsDecidesTheChangeCallbacks) {
  struct Case {
    const char* what;
    std::vector<LiveStep> script;
    int changes;
  } cases[] = {
      {"opening alone", {LiveStep::close()}, 1},
      {"pongs only", {LiveStep::text("pong"), LiveStep::text("pong"), LiveStep::close()}, 1},
      {"near-pongs are notices",
       {LiveStep::text("Pong"), LiveStep::text("pong\n"), LiveStep::close()},
       3},
      {"any other text", {LiveStep::text("{\"kind\":\"saves\"}"), LiveStep::close()}, 2},
      {"binary is ignored",
       {LiveStep::binary("changed"), LiveStep::binary(std::string("\0\xff", 2)), LiveStep::close()},
       1},
  };
  for (const auto& c : cases) {
    FakeLive live;
    live.play(c.script);
    Session s = run(account_at(live.base() + "/v1"));
    EXPECT_EQ(s.events, changes_marked_first(c.changes)) << c.what;
    EXPECT_NE(s.ended.find("closed"), std::string::npos) << c.what << ": " << s.ended;
    EXPECT_EQ(s.ended.find("HTTP error"), std::string::npos) << c.what;
    // Asserted rather than expected, because the next lines index the first handshake.
    ASSERT_EQ(live.handshakes().size(), 1u) << c.what;
    EXPECT_EQ(live.handshakes()[0].target, "/v1/projects/p1/live");
    EXPECT_EQ(live.handshakes()[0].header("authorization"), "Bearer tok");
    // The scripts close long before the 30 seconds of silence are up, so the client has no reason
    // to send anything.
    EXPECT_TRUE(live.received().empty()) << c.what;
  }
}

TEST(LiveSession, SilenceIsAnsweredWithATextPingAndTheConnectionStaysOpen) {
  FakeLive live;
  // The script goes on only after the client has sent something, so the second change proves that
  // a ping arrived and that the connection outlived it.
  live.play({LiveStep::await_message(), LiveStep::text("after the ping"), LiveStep::close()});
  Session s = run(account_at(live.base()), 50ms);
  EXPECT_EQ(s.changes(), 2);
  const auto received = live.received();
  ASSERT_FALSE(received.empty());
  // More than one ping may fit in before the close, so the number is left open and only the
  // content is fixed.
  for (const auto& message : received) EXPECT_EQ(message, "text:ping");
}

TEST(LiveSession, AHandshakeAnsweredWithAStatusSaysHttpErrorAndTheStatus) {
  // Even 200 is a refusal here: a WebSocket handshake succeeds only with 101.
  for (int status : {200, 401, 403, 404, 503}) {
    FakeLive live;
    live.refuse(status);
    Session s = run(account_at(live.base()));
    EXPECT_TRUE(s.events.empty()) << status;
    EXPECT_NE(s.ended.find("HTTP error " + std::to_string(status)), std::string::npos) << s.ended;
  }
}

TEST(LiveSession, AServiceNobodyAnswersForEndsWithoutHttpError) {
  std::string base;
  {
    // The server lives only as long as this block. Its address outlives it, which leaves an
    // address where nobody answers.
    FakeLive gone;
    base = gone.base();
  }
  Session s = run(account_at(base));
  EXPECT_TRUE(s.events.empty());
  EXPECT_FALSE(s.ended.empty());
  EXPECT_EQ(s.ended.find("HTTP error"), std::string::npos) << s.ended;
}

TEST(LiveSession, UnusableAddressesTokensAndIdsEndTheCallBeforeAnyHandshake) {
  FakeLive live;
  // The server would accept a connection, so an unusable value that slipped through would show up
  // as a change event and a handshake.
  live.play({LiveStep::close()});
  struct Case {
    const char* what;
    records::SyncAccount account;
    std::string id;
  } cases[] = {
      {"no http in the base", account_at("ftp" + live.base().substr(4)), "p1"},
      {"plain ws to another computer", account_at("http://sync.example.com/v1"), "p1"},
      {"a token that would end the header", account_at(live.base(), "tok\r\nx-evil: 1"), "p1"},
      {"a token with a control character", account_at(live.base(), std::string("t\x01k")), "p1"},
      {"an id that is a path", account_at(live.base()), "../admin"},
  };
  for (const auto& c : cases) {
    Session s = run(c.account, 30s, c.id);
    EXPECT_TRUE(s.events.empty()) << c.what;
    EXPECT_FALSE(s.ended.empty()) << c.what;
  }
  EXPECT_TRUE(live.handshakes().empty());
}

// A tab is allowed inside a header value, unlike the line break and the control character refused
// in the test above.
TEST(LiveSession, ATabInTheTokenIsCarried) {
  FakeLive live;
  live.play({LiveStep::close()});
  Session s = run(account_at(live.base(), "a\tb"));
  EXPECT_EQ(s.changes(), 1) << s.ended;
  EXPECT_EQ(live.handshakes().at(0).header("authorization"), "Bearer a\tb");
}

TEST(LiveSession, WithoutATokenOfItsOwnTheSignedInUsersIsSent) {
  auth::testing::SignInWorld world;
  FakeLive live;
  live.play({LiveStep::close()});
  // This first run comes before the sign-in on purpose; the second has the same empty token, so
  // only the sign-in can explain the different header.
  run(account_at(live.base(), ""));
  ASSERT_TRUE(world.sign_in("ana@example.com"));
  auto access = auth::valid_access_token();
  ASSERT_TRUE(access);
  run(account_at(live.base(), ""));
  const auto handshakes = live.handshakes();
  ASSERT_EQ(handshakes.size(), 2u);
  // Nobody signed in: the header is there, with nothing behind "Bearer".
  EXPECT_EQ(handshakes[0].header("authorization").substr(0, 6), "Bearer");
  // The argument is a set of characters, not a word. It covers "Bearer" with or without the space
  // after it, so the check holds whether or not the trailing space is kept.
  EXPECT_EQ(handshakes[0].header("authorization").find_first_not_of("Bearer "), std::string::npos);
  EXPECT_EQ(handshakes[1].header("authorization"), "Bearer " + *access);
}

TEST(LiveSession, RedirectsKeepTheTokenOnTheirOriginOnly) {
  FakeLive other;
  other.play({LiveStep::close()});
  FakeLive live;
  live.play({LiveStep::close()});
  // The last argument limits the redirect to one handshake; the second one, at the new path, gets
  // the script played above. Without that limit the server goes on redirecting, as in the test of
  // three redirects.
  live.redirect("/v2/projects/p1/live", 308, 1);
  Session same = run(account_at(live.base() + "/v1"));
  EXPECT_EQ(same.changes(), 1) << same.ended;
  ASSERT_EQ(live.handshakes().size(), 2u);
  EXPECT_EQ(live.handshakes()[1].target, "/v2/projects/p1/live");
  EXPECT_EQ(live.handshakes()[1].header("authorization"), "Bearer tok");

  // The other server has a port of its own and so is another origin: it must see the handshake
  // without a token, while the server that was first asked still gets it.
  live.redirect(other.base() + "/elsewhere", 302, 1);
  Session moved = run(account_at(live.base() + "/v1"));
  EXPECT_EQ(moved.changes(), 1) << moved.ended;
  ASSERT_EQ(other.handshakes().size(), 1u);
  EXPECT_EQ(other.handshakes()[0].target, "/elsewhere");
  EXPECT_FALSE(other.handshakes()[0].has_header("authorization"));
  EXPECT_EQ(live.handshakes().back().header("authorization"), "Bearer tok");
}

TEST(LiveSession, AtMostThreeRedirectsAreFollowed) {
  FakeLive live;
  live.play({LiveStep::close()});
  live.redirect("/v1/projects/p1/live");
  Session s = run(account_at(live.base() + "/v1"));
  EXPECT_TRUE(s.events.empty());
  EXPECT_NE(s.ended.find("HTTP error 307"), std::string::npos) << s.ended;
  // The first handshake and three followed redirects make four. The fourth answer is a redirect
  // too, and its 307 is what the session reports.
  EXPECT_EQ(live.handshakes().size(), 4u);
}

class LiveTls : public ::testing::Test {
 protected:
  // Declared before files, whose initializer writes the certificates into this folder; members are
  // initialized in the order of declaration.
  testing::TempDir dir{"live-tls"};
  testing::TlsFiles files = testing::make_test_certificates(dir.path());
};

TEST_F(LiveTls, TheCertificateIsCheckedAgainstTheTrustedAuthorityAndTheHost) {
  FakeLive live(files);
  live.play({LiveStep::text("changed"), LiveStep::close()});
  // Keeps the colon, so it can be put straight behind another host name.
  const std::string port = live.base().substr(live.base().rfind(':'));
  // Has to run before the authority is trusted below, as that trust lasts until the end of the
  // test.
  Session untrusted = run(account_at(live.base()));
  EXPECT_TRUE(untrusted.events.empty());
  EXPECT_EQ(untrusted.ended.find("HTTP error"), std::string::npos) << untrusted.ended;

  net::ScopedTrustedCa trust(files.ca);
  // Same server and same trusted authority, but a host name the certificate wasn't made for, so
  // only the host check can refuse it.
  Session other_host = run(account_at("https://localhost" + port));
  EXPECT_TRUE(other_host.events.empty()) << other_host.ended;
  // Both failures happen inside TLS, before a request with the token is sent.
  EXPECT_TRUE(live.handshakes().empty());

  Session trusted = run(account_at(live.base() + "/v1"));
  EXPECT_EQ(trusted.changes(), 2) << trusted.ended;
  ASSERT_EQ(live.handshakes().size(), 1u);
  EXPECT_EQ(live.handshakes()[0].header("authorization"), "Bearer tok");
}

TEST_F(LiveTls, ARedirectFromWssToWsIsRefused) {
  FakeLive plain;
  plain.play({LiveStep::close()});
  FakeLive live(files);
  live.redirect(plain.base() + "/v1/projects/p1/live");
  net::ScopedTrustedCa trust(files.ca);
  Session s = run(account_at(live.base() + "/v1"));
  EXPECT_TRUE(s.events.empty());
  // The redirect is not followed but reported as the answer it was, so the token and the session
  // never move to an unencrypted connection.
  EXPECT_NE(s.ended.find("HTTP error 307"), std::string::npos) << s.ended;
  EXPECT_TRUE(plain.handshakes().empty());
}

}  // namespace
}  // namespace dovrel::sync
