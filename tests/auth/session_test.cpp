// The session: token lifetimes, refreshing, the credential store and signing out.
#include <gtest/gtest.h>

#include <thread>

#include "platform/platform.h"
#include "records/json.h"
#include "sign_in_world.h"

namespace dovrel::auth {
namespace {

using std::chrono::seconds;
using testing::Fault;
using testing::SignInWorld;

// The wall clock (token expiry) and the monotonic one (refresh pauses), moved by hand.
struct Clocks {
  std::chrono::system_clock::time_point wall =
      std::chrono::system_clock::time_point(seconds(1'800'000'000));
  std::chrono::steady_clock::time_point mono = std::chrono::steady_clock::now();
  platform::ScopedClock wall_seam{[this] { return wall; }};
  platform::ScopedMonotonicClock mono_seam{[this] { return mono; }};
  // Both clocks move together, as in real time, so a test can't let a token age without the pause
  // between refreshes running too.
  void pass(seconds s) {
    wall += s;
    mono += s;
  }
};

// Has to equal the starting value of Clocks::wall, or the expected expiry times below are off.
constexpr std::int64_t kNow = 1'800'000'000;

TEST(Session, TheTokenAnswerSetsTheLifetime) {
  SignInWorld world;
  Clocks clocks;
  const net::ServiceConfig config = *net::load_service_config();
  struct Case {
    const char* lifetime;  // members added to a token answer
    std::int64_t expires_at;
  };
  // "expires_at" wins when it is a whole number, zero and negatives included; 1.5 is passed over
  // for "expires_in". A lifetime that is absent, a string or too big for 64 signed bits counts as
  // 3600 seconds. Adding the largest lifetime to the current time would overflow, so the sum stops
  // at INT64_MAX, while the very negative one still fits and is simply a time long past.
  const Case cases[] = {
      {R"("expires_in":3600)", kNow + 3600},
      {"", kNow + 3600},
      {R"("expires_at":0)", 0},
      {R"("expires_at":-5,"expires_in":10)", -5},
      {R"("expires_at":1.5,"expires_in":10)", kNow + 10},
      {R"("expires_in":"60")", kNow + 3600},
      {R"("expires_in":18446744073709551615)", kNow + 3600},
      {R"("expires_in":9223372036854775807)", INT64_MAX},
      {R"("expires_in":-9223372036854775807)", kNow - 9223372036854775807},
  };
  for (const Case& c : cases) {
    std::string text = R"({"access_token":"a","refresh_token":"r","user":{"email":"A@B.co"}})";
    // The members go in just before the closing brace, with a comma only if there is something to
    // add.
    if (*c.lifetime) text.insert(text.size() - 1, std::string(",") + c.lifetime);
    auto answer = records::parse_json(text);
    ASSERT_TRUE(answer) << text;
    auto s = save_session(config, *answer);
    ASSERT_TRUE(s) << text;
    EXPECT_EQ(s->expires_at, c.expires_at) << text;
    EXPECT_EQ(s->email, "a@b.co");
  }
  // A token of the wrong type is treated as no token at all.
  EXPECT_EQ(save_session(config, *records::parse_json(R"({"access_token":5})")).error(),
            "Signing in didn't work: no token came back.");
}

TEST(Session, ATokenIsRefreshedWithSixtySecondsLeftButNotWithSixtyOne) {
  SignInWorld world;
  Clocks clocks;
  // With 120 seconds to live, the token has 61 left after 59 seconds and is kept, then 60 left one
  // second later and is replaced.
  world.services.set_expires_in(120);
  ASSERT_TRUE(world.sign_in("ana@example.com"));
  const std::string first = *valid_access_token();
  clocks.pass(seconds(59));
  EXPECT_EQ(valid_access_token(), first);
  EXPECT_EQ(world.services.refresh_count(), 0);
  clocks.pass(seconds(1));
  const std::string second = *valid_access_token();
  EXPECT_NE(second, first);
  EXPECT_EQ(world.services.refresh_count(), 1);
  // The refresh rotated the stored token too.
  EXPECT_TRUE(world.services.refresh_valid(world.stored_refresh()));
  // An e-mail sign-in goes through the verify address, so the first request to the token address
  // is the refresh.
  auto refresh = world.requests_to("/auth/v1/token").at(0);
  EXPECT_EQ(refresh.header("apikey"), dovrel::testing::kFakeKey);
}

TEST(Session, ARestartFindsTheStoredSessionAndRefreshesFirst) {
  SignInWorld world;
  ASSERT_TRUE(world.sign_in("ana@example.com"));
  // The store keeps the refresh token and the address but no access token. After a restart the
  // address is therefore known at once, while a usable token costs a refresh, and that spends this
  // refresh token.
  const std::string spent = world.stored_refresh();
  world.restart();
  EXPECT_EQ(signed_in_email(), "ana@example.com");
  auto token = valid_access_token();
  ASSERT_TRUE(token);
  EXPECT_FALSE(token->empty());
  EXPECT_FALSE(world.services.refresh_valid(spent));
  EXPECT_NE(world.stored_refresh(), spent);
  EXPECT_TRUE(world.services.refresh_valid(world.stored_refresh()));
}

TEST(Session, ARefusedRefreshSignsOutButAnUnreadableRefusalDoesNot) {
  SignInWorld world;
  ASSERT_TRUE(world.sign_in("ana@example.com"));
  world.restart();
  world.services.server().set_fault("/auth/v1/token", Fault::answer(400, "<html>"));
  // An empty string means signed in with no token to use just now; nullopt means nobody is signed
  // in. A refusal that can't be parsed proves nothing about the session, so it gives the first and
  // keeps the stored token.
  EXPECT_EQ(valid_access_token(), "");
  EXPECT_EQ(signed_in_email(), "ana@example.com");

  // Starting afresh lets the second refusal be asked for at once, where a running process waits
  // after a failed refresh.
  world.restart();
  world.services.server().set_fault(
      "/auth/v1/token", Fault::answer(400, R"({"error_code":"refresh_token_not_found"})"));
  EXPECT_EQ(valid_access_token(), std::nullopt);
  EXPECT_EQ(signed_in_email(), std::nullopt);
  // The stored entry has to go as well, or the next start would bring the refused session back.
  EXPECT_TRUE(world.credentials.store.entries().empty());
}

TEST(Session, AFailedRefreshIsTriedAgainOnlyAfterFifteenSeconds) {
  SignInWorld world;
  Clocks clocks;
  ASSERT_TRUE(world.sign_in("ana@example.com"));
  world.restart();
  world.services.server().set_fault("/auth/v1/token", Fault::dropped());
  EXPECT_EQ(valid_access_token(), "");  // requests then carry "Bearer " alone
  // At 14 seconds the failure is still remembered and no request is made, so the count stays at
  // one. At 15 the pause is over and the next call asks again.
  clocks.pass(seconds(14));
  EXPECT_EQ(valid_access_token(), "");
  EXPECT_EQ(world.requests_to("/auth/v1/token").size(), 1u);
  clocks.pass(seconds(1));
  world.services.server().clear_faults();
  auto token = valid_access_token();
  EXPECT_EQ(world.requests_to("/auth/v1/token").size(), 2u);
  EXPECT_FALSE(token->empty());
}

TEST(Session, ARefreshByAnotherProcessIsTakenOverInsteadOfSigningOut) {
  SignInWorld world;
  ASSERT_TRUE(world.sign_in("ana@example.com"));
  world.restart();
  EXPECT_EQ(signed_in_email(), "ana@example.com");  // this process has read the store
  // The other process (the window, say) refreshes and stores the token that replaces ours.
  net::Request other;
  // Sent straight through net::send, past the session code, so this process isn't told that its
  // refresh token has been spent.
  other.method = "POST";
  other.url = world.services.base() + "/auth/v1/token?grant_type=refresh_token";
  other.headers.push_back({"apikey", dovrel::testing::kFakeKey});
  other.json_body("{\"refresh_token\":\"" + world.stored_refresh() + "\"}");
  auto answer = std::get<net::Response>(net::send(net::Client::SignIn, other));
  auto next = records::parse_json(answer.body)->find("refresh_token")->as_string();
  // Uses the service name, account and JSON members that the session code reads, so it can't be
  // told from a write by a second Dovrel process.
  ASSERT_TRUE(world.credentials.store.store(
      "Dovrel Sync", credential_account(*net::load_service_config()),
      "{\"refresh\":\"" + next + "\",\"email\":\"ana@example.com\"}"));

  // The token held in memory is spent by now and would be refused. The newer one in the store has
  // to be used before that counts as a sign-out.
  auto token = valid_access_token();
  ASSERT_TRUE(token);
  EXPECT_FALSE(token->empty());
  EXPECT_EQ(signed_in_email(), "ana@example.com");
}

TEST(Session, ARefreshWhoseStoreWriteFailsKeepsTheNewSessionAndNeverReusesTheSpentToken) {
  SignInWorld world;
  Clocks clocks;
  // Each token lives 100 seconds, so after 50 it is inside the sixty-second margin and each step
  // below forces a refresh.
  world.services.set_expires_in(100);
  ASSERT_TRUE(world.sign_in("ana@example.com"));
  // Set after the sign-in, so the store keeps the first refresh token while later ones can't be
  // written.
  world.credentials.store.refuse_writes = true;
  clocks.pass(seconds(50));
  auto second = valid_access_token();
  ASSERT_TRUE(second && !second->empty());
  ASSERT_TRUE(session_notice());
  EXPECT_NE(session_notice()->find("the keyring is locked"), std::string::npos);
  clocks.pass(seconds(50));
  // The store still holds the spent token, so this refresh succeeds only if the one kept in memory
  // is used.
  auto third = valid_access_token();
  ASSERT_TRUE(third && !third->empty());
  EXPECT_NE(*third, *second);
  EXPECT_EQ(signed_in_email(), "ana@example.com");
}

TEST(Session, WithNoPasswordStoreTheSignInLastsForThisProcessOnly) {
  SignInWorld world;
  // A store that can't be reached is handled differently from one that refuses a write: the
  // sign-in succeeds, lives in memory and leaves a notice for the user.
  world.credentials.store.unreachable = true;
  auto signed_in = world.sign_in("ana@example.com");
  ASSERT_TRUE(signed_in) << signed_in.error();
  EXPECT_EQ(signed_in_email(), "ana@example.com");
  EXPECT_EQ(session_notice(),
            "Can't reach this computer's password store, so you stay signed in only until Dovrel "
            "closes.");
  // The configuration files must not become a second home for the refresh token when the store is
  // away.
  EXPECT_TRUE(world.config_files_text().find("refresh-") == std::string::npos);
  world.restart();
  EXPECT_EQ(signed_in_email(), std::nullopt);
}

TEST(Session, AStoreThatRefusesTheFirstSignInSaysSo) {
  SignInWorld world;
  // A first sign-in fails outright when the store refuses it, and leaves no session in memory. A
  // refresh in the same trouble keeps its session, because the old token is already spent.
  world.credentials.store.refuse_writes = true;
  EXPECT_EQ(world.sign_in("ana@example.com").error(),
            "Couldn't keep your sign-in on this computer (the keyring is locked).");
  EXPECT_EQ(signed_in_email(), std::nullopt);
}

TEST(Session, SigningOutTellsTheServiceAndForgetsEvenWhenItCantBeReached) {
  SignInWorld world;
  ASSERT_TRUE(world.sign_in("ana@example.com"));
  // Taken before signing out, since afterwards there is no session to ask for it.
  const std::string token = *valid_access_token();
  end_session();
  EXPECT_TRUE(world.services.access_revoked(token));
  // The local scope ends this session only and leaves the account's sessions on other devices
  // alone.
  EXPECT_EQ(world.requests_to("/auth/v1/logout").at(0).target, "/auth/v1/logout?scope=local");
  EXPECT_EQ(signed_in_email(), std::nullopt);

  ASSERT_TRUE(world.sign_in("ana@example.com"));
  // The service may never hear of this sign-out, but the computer must forget the session all the
  // same.
  world.services.server().set_fault("/auth/v1/logout", Fault::dropped());
  end_session();
  EXPECT_EQ(signed_in_email(), std::nullopt);
  EXPECT_TRUE(world.credentials.store.entries().empty());
  // Reads the store afresh, which shows that the session is gone from there and not only from
  // memory.
  world.restart();
  EXPECT_EQ(signed_in_email(), std::nullopt);
  end_session();  // nobody signed in: nothing happens
}

TEST(Session, EachConfigurationFolderKeepsItsOwnSignIn) {
  SignInWorld world;
  ASSERT_TRUE(world.sign_in("ana@example.com"));
  dovrel::testing::TempDir other("other-config");
  world.env.set("DOVREL_CONFIG_DIR", other.path().string());
  world.restart();
  EXPECT_EQ(signed_in_email(), std::nullopt);
  ASSERT_TRUE(world.sign_in("bo@example.com"));
  // The folder is part of what tells credential accounts apart, so the second sign-in adds an
  // entry and doesn't overwrite the first.
  EXPECT_EQ(world.credentials.store.entries().size(), 2u);
  world.env.set("DOVREL_CONFIG_DIR", world.config.path().string());
  world.restart();
  EXPECT_EQ(signed_in_email(), "ana@example.com");
}

TEST(Session, ConcurrentCallersWaitForOneRefresh) {
  SignInWorld world;
  ASSERT_TRUE(world.sign_in("ana@example.com"));
  // Leaves the process with a stored refresh token and no access token, so each of the four
  // callers finds that a refresh is needed.
  world.restart();
  std::vector<std::thread> callers;
  // Sized before the threads start, so each one writes to its own slot and needs no lock.
  std::vector<std::optional<std::string>> tokens(4);
  for (int i = 0; i < 4; ++i)
    callers.emplace_back([&tokens, i] { tokens[i] = valid_access_token(); });
  for (auto& t : callers) t.join();
  // A refresh token works once. Were two callers to send the same one, the later would be refused
  // and could end the session, so the others wait and share the first one's result.
  EXPECT_EQ(world.services.refresh_count(), 1);
  for (const auto& t : tokens) EXPECT_EQ(t, tokens[0]);
}

}  // namespace
}  // namespace dovrel::auth
