// Signing in in the browser with PKCE, and the sign-in methods the page is offered.
#include <gtest/gtest.h>

#include "base/sha256.h"
#include "platform/random.h"
#include "sign_in_world.h"

namespace dovrel::auth {
namespace {

using testing::Fault;
using testing::SignInWorld;

// One round trip: start_oauth_sign_in builds the address, the fake service turns it into a code,
// and finish_oauth_sign_in trades that code for a session with the verifier remembered since the
// start.
TEST(BrowserSignIn, TheAddressCarriesAChallengeOfTheVerifierAndTheRedirectEncoded) {
  SignInWorld world;
  // Provider names are matched letter for letter, so "Apple" is refused where "apple" works, and
  // the refusal repeats the name as it was passed in.
  EXPECT_EQ(start_oauth_sign_in("Apple").error(), "Dovrel can't sign in with Apple.");
  EXPECT_EQ(start_oauth_sign_in("github").error(), "Dovrel can't sign in with github.");
  auto address = start_oauth_sign_in("apple");
  ASSERT_TRUE(address);
  const std::string prefix = world.services.base() +
                             "/auth/v1/authorize?provider=apple&redirect_to=dovrel%3A%2F%2Fauth"
                             "&code_challenge=";
  ASSERT_TRUE(address->starts_with(prefix)) << *address;
  // With the method last and the prefix ending at the challenge, nothing but the challenge can sit
  // between the two checks.
  ASSERT_TRUE(address->ends_with("&code_challenge_method=s256"));
  const std::string challenge = *query_param(*address, "code_challenge");
  // A SHA-256 digest is 32 bytes: ten groups of three give 40 characters, the two bytes left over
  // give 3 more, and no padding is added.
  EXPECT_EQ(challenge.size(), 43u);
  EXPECT_EQ(challenge.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);

  // The fake service checks the verifier against the challenge on its own.
  const std::string code = world.services.authorize(*address, "Ana@Example.com");
  auto email = finish_oauth_sign_in("dovrel://auth?code=" + code);
  ASSERT_TRUE(email) << email.error();
  EXPECT_EQ(*email, "ana@example.com");
  const auto exchange = world.requests_to("/auth/v1/token").at(0);
  EXPECT_NE(exchange.body.find("\"code_verifier\":\""), std::string::npos);
  // Finishing uses up the waiting sign-in, so the same link opened twice is turned away.
  EXPECT_EQ(finish_oauth_sign_in("dovrel://auth?code=" + code).error(),
            "This sign-in was started somewhere else. Start it again from Dovrel.");
}

TEST(BrowserSignIn, ARandomSourceThatFailsIsToldInItsOwnWords) {
  SignInWorld world;
  // The replacement source fails when it is asked for bytes. No address may come out then, as a
  // verifier can't be made without them.
  platform::ScopedRandomSource broken(
      [](std::span<unsigned char>) -> Status { return fail("the entropy pool is closed"); });
  auto started = start_oauth_sign_in("apple");
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "the entropy pool is closed");
}

TEST(BrowserSignIn, ALinkCarryingAnErrorIsShownAndKeepsTheSignInWaiting) {
  SignInWorld world;
  ASSERT_TRUE(start_oauth_sign_in("google"));
  struct Case {
    std::string link;
    std::string sentence;
  };
  // An error beats a code in the same link, and a description is shown in place of the bare error.
  // Decoding is forgiving: "%zz" is no escape and stays as typed, while the lone byte C3 is broken
  // UTF-8 and becomes U+FFFD. A "code" without "=" counts as missing.
  const Case cases[] = {
      {"dovrel://auth?code=abc&error=access_denied", "Signing in didn't work: access_denied"},
      {"dovrel://auth#error_description=The+user+said+%3Cno%3E&error=x",
       "Signing in didn't work: The user said <no>"},
      {"dovrel://auth?error=bad%zz%C3", "Signing in didn't work: bad%zz\xEF\xBF\xBD"},
      {"dovrel://auth?state=1", "Signing in didn't work: the browser came back without a code."},
      {"dovrel://auth?code", "Signing in didn't work: the browser came back without a code."},
  };
  for (const Case& c : cases) EXPECT_EQ(finish_oauth_sign_in(c.link).error(), c.sentence);
  // These links are judged from their text alone, before the service is contacted.
  EXPECT_TRUE(world.services.server().log().empty());
  // Still waiting: an empty code goes on to the exchange, which the service refuses.
  auto empty = finish_oauth_sign_in("dovrel://auth?code=");
  EXPECT_FALSE(empty);
  EXPECT_EQ(world.requests_to("/auth/v1/token").size(), 1u);
}

TEST(BrowserSignIn, QueryParametersAreFoundAndDecoded) {
  struct Case {
    const char* address;
    const char* name;
    std::optional<std::string> value;
  };
  // A name counts only right after "?", "&" or "#", so "xcode" and "/code" don't match, and a name
  // without "=" is passed over for a later one that has it. The value runs to the next separator:
  // "?a=1?code=4#b=2" gives "4". "+" becomes a space, "%2B" a plus, and the cut-off "%4" stays as
  // it is.
  const Case cases[] = {
      {"dovrel://auth?a=1&code=x%2By+z", "code", "x+y z"},
      {"dovrel://auth#code=frag", "code", "frag"},
      {"dovrel://auth?xcode=1&code=2", "code", "2"},
      {"dovrel://auth?code&code=3", "code", "3"},
      {"dovrel://auth?a=1?code=4#b=2", "code", "4"},
      {"dovrel://auth/code=5", "code", std::nullopt},
      {"dovrel://auth?code=%41%4a%4", "code", "AJ%4"},
  };
  for (const Case& c : cases) EXPECT_EQ(query_param(c.address, c.name), c.value) << c.address;
}

TEST(BrowserSignIn, TheVerifierIsBase64UrlOfThirtyTwoRandomBytes) {
  EXPECT_EQ(base64url(""), "");
  // The bits of FB FF split into 62, 63 and, filled up with two zero bits, 60, which are "-", "_"
  // and "8". Standard base64 would write "+/8=".
  EXPECT_EQ(base64url("\xfb\xff"), "-_8");
  EXPECT_EQ(base64url(std::string(32, '\0')).size(), 43u);
}

TEST(SignInMethods, ThePageIsOfferedWhatTheServiceSaysOrEmailOnly) {
  SignInWorld world;
  EXPECT_EQ(cached_sign_in_methods(), (records::Methods{true, false, false}));
  // A failed fetch must not take e-mail away: the answer stays what it was before anything was
  // fetched.
  world.services.server().set_fault("/auth/v1/settings", Fault::answer(500));
  fetch_sign_in_methods();
  EXPECT_EQ(cached_sign_in_methods(), (records::Methods{true, false, false}));
  world.services.server().clear_faults();
  world.services.set_providers(true, false);
  fetch_sign_in_methods();
  EXPECT_EQ(cached_sign_in_methods(), (records::Methods{true, true, false}));
  EXPECT_EQ(world.requests_to("/auth/v1/settings").back().header("apikey"),
            dovrel::testing::kFakeKey);
  world.restart();
  // Without a key there is no service to sign in to, so even e-mail is no longer offered.
  world.env.set("DOVREL_SUPABASE_KEY", "");
  EXPECT_EQ(cached_sign_in_methods(), (records::Methods{false, false, false}));
}

TEST(SignInMethods, ABuildWhoseServicesAreReservedAddressesOffersNoSignInAndAsksNobody) {
  SignInWorld world;
  // Names under .invalid are reserved and never resolve, so such an address is treated as having
  // no service.
  world.env.set("DOVREL_SUPABASE_URL", "https://sign-in.dovrel.invalid");
  EXPECT_EQ(cached_sign_in_methods(), (records::Methods{false, false, false}));
  fetch_sign_in_methods();
  EXPECT_EQ(cached_sign_in_methods(), (records::Methods{false, false, false}));
  world.restart();
  for (const auto& [name, value] : world.services.env()) world.env.set(name, value);
  EXPECT_EQ(cached_sign_in_methods(), (records::Methods{true, false, false}));
  // One reserved address is enough, even with a working sign-in service. No restart comes between
  // the two checks, so the answer follows the configuration as it stands at the call.
  world.env.set("DOVREL_SYNC_URL", "https://sync.dovrel.invalid/v1");
  EXPECT_EQ(cached_sign_in_methods(), (records::Methods{false, false, false}));
}

}  // namespace
}  // namespace dovrel::auth
