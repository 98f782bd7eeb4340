// The services' configuration and the HTTP clients, against loopback servers.
#include "net/net.h"

#include <gtest/gtest.h>

#include "support/fake_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace dovrel::net {
namespace {

using testing::FakeAnswer;
using testing::FakeServer;
using testing::Fault;
using testing::LoggedRequest;
using testing::ScopedEnv;

TEST(ServiceConfig, EachSettingFollowsTheRulesOfTrimming) {
  struct Case {
    const char* value;  // nullptr: unset
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"https://sync.example/v1", "https://sync.example/v1"},
      {"https://sync.example/v1//  ", "https://sync.example/v1"},
      {"  https://sync.example/v1/ /", "https://sync.example/v1/ "},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {" // ", std::nullopt},
      {nullptr, "https://default.invalid/v1"},
  };
  for (const Case& c : cases) {
    ScopedEnv env(
        {{"DOVREL_TEST_SETTING", c.value ? std::optional<std::string>(c.value) : std::nullopt}});
    EXPECT_EQ(env_or_default("DOVREL_TEST_SETTING", "https://default.invalid/v1/"), c.expected)
        << (c.value ? c.value : "(unset)");
  }
  // These bytes aren't valid UTF-8, so the variable counts as unset and the default applies, or
  // none where there is no default.
  ScopedEnv invalid({{"DOVREL_TEST_SETTING", "\xff\xfe"}});
  EXPECT_EQ(env_or_default("DOVREL_TEST_SETTING", "https://d.invalid"), "https://d.invalid");
  EXPECT_EQ(env_or_default("DOVREL_TEST_SETTING", std::nullopt), std::nullopt);
}

TEST(ServiceConfig, ThereIsNoneWhenAnyOfTheThreeIsEmptyAndTheBuildDefaultsNeverReachOut) {
  // Clears all four variables, so settings of the machine that runs the tests can't hide the
  // build's defaults.
  ScopedEnv unset({{"DOVREL_SUPABASE_URL", std::nullopt},
                   {"DOVREL_SUPABASE_KEY", std::nullopt},
                   {"DOVREL_SYNC_URL", std::nullopt},
                   {"DOVREL_HUB", std::nullopt}});
  auto defaults = load_service_config();
  ASSERT_TRUE(defaults);
  for (const std::string& url : {defaults->supabase_url, defaults->sync_url}) {
    EXPECT_TRUE(url.starts_with("https://")) << url;
    EXPECT_NE(url.find(".invalid"), std::string::npos) << url;
  }
  // The default hub answers nobody, so this build has no report address at all.
  EXPECT_EQ(hub_url(), std::nullopt);
  EXPECT_EQ(defaults->supabase_key.size(), 46u);
  EXPECT_TRUE(defaults->supabase_key.starts_with("sb_publishable_"));

  // One variable at a time is blank while the other two stay unset and keep their defaults. The
  // blank doesn't fall back to its default, and one missing setting is enough to leave no
  // configuration.
  for (const char* name : {"DOVREL_SUPABASE_URL", "DOVREL_SUPABASE_KEY", "DOVREL_SYNC_URL"}) {
    ScopedEnv empty({{name, " "}});
    EXPECT_EQ(load_service_config(), std::nullopt) << name;
  }
}

TEST(ServiceConfig, AnAddressUnderTheReservedInvalidDomainIsNoService) {
  // Only the last label of the host decides. Case, a final dot, a user name, a port and a query
  // don't matter, so "SYNC.Dovrel.INVALID." is reserved, while "invalid.example" and
  // "invalidate.example" are not. Text that isn't an address isn't reserved either.
  const std::pair<const char*, bool> cases[] = {
      {"https://sign-in.dovrel.invalid", true},
      {"https://sync.dovrel.invalid/v1", true},
      {"https://SYNC.Dovrel.INVALID./v1", true},
      {"https://invalid/x", true},
      {"https://me@sync.dovrel.invalid:8443?x=1", true},
      {"http://[::1]:9/v1", false},
      {"http://127.0.0.1:9/v1", false},
      {"https://invalid.example/v1", false},
      {"https://dovrel.invalidate.example", false},
      {"not an address", false},
  };
  for (const auto& [url, reserved] : cases) EXPECT_EQ(reserved_address(url), reserved) << url;

  const ServiceConfig loopback{"http://127.0.0.1:9", "k", "http://127.0.0.1:9/v1"};
  EXPECT_TRUE(service_reachable(loopback));
  // One reserved address is enough to rule the service out, whether it is the sign-in one or the
  // sync one.
  EXPECT_FALSE(service_reachable({"https://sign-in.dovrel.invalid", "k", "http://127.0.0.1:9/v1"}));
  EXPECT_FALSE(service_reachable({"http://127.0.0.1:9", "k", "https://sync.dovrel.invalid/v1"}));
}

TEST(ServiceConfig, TheHubLosesOnlyItsTrailingSlashesAndEmptySwitchesReportsOff) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"http://127.0.0.1:9/", "http://127.0.0.1:9"},
      {"http://127.0.0.1:9 //", "http://127.0.0.1:9 "},
      {"", std::nullopt},
      {"///", std::nullopt},
      {"https://hub.dovrel.invalid/", std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    ScopedEnv env({{"DOVREL_HUB", value}});
    EXPECT_EQ(hub_url(), expected) << value;
  }
}

TEST(PercentEncode, KeepsTheUnreservedCharactersAndEncodesEveryOtherByte) {
  EXPECT_EQ(percent_encode("dovrel://auth"), "dovrel%3A%2F%2Fauth");
  // Encoding goes byte by byte, so é, two bytes in UTF-8, becomes %C3%A9.
  EXPECT_EQ(percent_encode("A-z.0_9~ é&"), "A-z.0_9~%20%C3%A9%26");
}

// A server that answers every request with its own path and the authorization it got.
FakeServer echo_server() {
  // The body carries just the request's target; tests read the headers that arrived from the
  // server's log.
  return FakeServer([](const LoggedRequest& r) {
    return FakeAnswer{200, "{\"path\":\"" + r.target + "\"}", {}};
  });
}

// Folds both outcomes into one string, so a test can compare a body or a failure's exact words
// with a single EXPECT_EQ.
std::string send_body(Client client, const Request& r) {
  Outcome o = send(client, r);
  if (auto* f = std::get_if<TransportFailure>(&o)) return "failure: " + f->description;
  return std::get<Response>(o).body;
}

TEST(HttpClient, PlainHttpGoesOnlyToThisComputer) {
  FakeServer server = echo_server();
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string url;
    bool allowed;
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + port + "/a", true},
      {"http://localhost:" + port + "/a", true},
      {"http://127.1.2.3:" + port + "/a", true},
      {"http://10.0.0.1:" + port + "/a", false},
      {"http://127.0.0.1.example.com:" + port + "/a", false},
      {"http://sync.dovrel.invalid/a", false},
      {"ftp://127.0.0.1:" + port + "/a", false},
  };
  for (const Case& c : cases) {
    Request r;
    r.url = c.url;
    Outcome o = send(Client::SignIn, r);
    const auto* failure = std::get_if<TransportFailure>(&o);
    // 127.1.2.3 has no server, so it is allowed when only the connection fails.
    const bool refused = failure && failure->description.find("https") != std::string::npos;
    EXPECT_EQ(refused, !c.allowed) << c.url << (failure ? ": " + failure->description : "");
  }
}

TEST(HttpClient, ARedirectToAnotherPortLosesTheBearerTokenAndASecretBodyIsNotFollowed) {
  FakeServer other = echo_server();
  FakeServer first = echo_server();
  first.set_fault("/moved", Fault::redirect(other.base() + "/landed"));
  first.set_fault("/here", Fault::redirect("/there"));

  Request r;
  r.method = "POST";
  r.url = first.base() + "/moved";
  r.headers.push_back({"Authorization", "Bearer secret-token"});
  r.json_body("{}");
  EXPECT_EQ(send_body(Client::Sync, r), "{\"path\":\"/landed\"}");
  ASSERT_EQ(other.log().size(), 1u);
  EXPECT_FALSE(other.log()[0].has_header("authorization"));

  r.url = first.base() + "/here";
  EXPECT_EQ(send_body(Client::Sync, r), "{\"path\":\"/there\"}");
  // A redirect within the same server keeps the token; the last log entry is the request for
  // /there.
  EXPECT_EQ(first.log().back().header("authorization"), "Bearer secret-token");

  r.url = first.base() + "/moved";
  // With a secret body the redirect to the other server is refused outright, not followed without
  // the token. The other server's log stays at the one request from before.
  r.secret_body = true;
  EXPECT_EQ(send_body(Client::SignIn, r),
            "failure: the service sent Dovrel to another server, which Dovrel refused");
  EXPECT_EQ(other.log().size(), 1u);
}

TEST(HttpClient, RedirectsStopAfterFiveAndHugeAnswersAreCutOff) {
  FakeServer server([](const LoggedRequest&) {
    return FakeAnswer{200, std::string(4096, 'x'), {}};
  });
  server.set_fault("/loop", Fault::redirect("/loop"));
  Request r;
  r.url = server.base() + "/loop";
  EXPECT_EQ(send_body(Client::Sync, r), "failure: the service redirected Dovrel too many times");
  // The first request and five followed redirects make six; the sixth redirect is the one refused.
  EXPECT_EQ(server.log().size(), 6u);

  r.url = server.base() + "/big";
  // The answer has 4096 bytes, so it passes this limit and becomes a failure; the caller gets no
  // shortened body.
  r.max_answer_bytes = 1000;
  EXPECT_EQ(send_body(Client::Sync, r), "failure: the answer was far too long");
}

TEST(HttpClient, ADroppedConnectionIsATransportFailureWithItsAddress) {
  FakeServer server = echo_server();
  // Faults apply to every path that starts with the given one, so "/" also covers /x.
  server.set_fault("/", Fault::dropped());
  Request r;
  r.url = server.base() + "/x";
  Outcome o = send(Client::SignIn, r);
  ASSERT_TRUE(std::holds_alternative<TransportFailure>(o));
  EXPECT_EQ(std::get<TransportFailure>(o).url, r.url);
  EXPECT_FALSE(std::get<TransportFailure>(o).description.empty());
}

TEST(HttpClient, TlsIsVerifiedAgainstTheTrustedAuthorityOnlyAndNeverDowngraded) {
  testing::TempDir dir("tls");
  const testing::TlsFiles files = testing::make_test_certificates(dir.path());
  FakeServer plain = echo_server();
  FakeServer server([](const LoggedRequest& r) { return FakeAnswer{200, r.target, {}}; }, files);
  // The redirect leads from https to plain http on loopback, an address the client would accept if
  // asked for it directly.
  server.set_fault("/down", Fault::redirect(plain.base() + "/plain"));
  Request r;
  r.url = server.base() + "/secure";
  {
    // The system's authorities don't know the test one.
    Outcome o = send(Client::SignIn, r);
    EXPECT_TRUE(std::holds_alternative<TransportFailure>(o));
  }
  // Must come after the first request, which has to fail while the test authority is still
  // unknown. The trust lasts to the end of the test.
  ScopedTrustedCa trust(files.ca);
  EXPECT_EQ(send_body(Client::SignIn, r), "/secure");
  r.url = server.base() + "/down";
  EXPECT_EQ(send_body(Client::SignIn, r),
            "failure: the service sent Dovrel from https to an insecure address, which Dovrel "
            "refused");
  // The refusal comes before anything is sent: the plain server has seen no request.
  EXPECT_TRUE(plain.log().empty());
}

}  // namespace
}  // namespace dovrel::net
