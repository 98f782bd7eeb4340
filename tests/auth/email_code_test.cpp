// Signing in with an e-mail code against the loopback services.
#include <gtest/gtest.h>

#include "auth/auth.h"
#include "records/json.h"
#include "sign_in_world.h"

namespace dovrel::auth {
namespace {

using testing::Fault;
using testing::SignInWorld;

// Gives the address in the latest code request. The text for an empty log can't equal an expected
// address, so a request that was never made shows up as a plain mismatch. The body has to be JSON
// with a string "email", since neither lookup is checked.
std::string sent_email(SignInWorld& world) {
  auto requests = world.requests_to("/v1/auth/code");
  if (requests.empty()) return "(nothing sent)";
  return records::parse_json(requests.back().body)->find("email")->as_string();
}

TEST(EmailCode, TheAddressIsCheckedTrimmedAndLowerCasedBeforeItIsSent) {
  const std::string bad = "That doesn't look like an email address. Check it for typos.";
  const std::string keep =
      "Use an address you keep: Dovrel sends your codes there every time you sign in.";
  struct Case {
    std::string typed;
    std::string outcome;  // the address sent, or the sentence
  };
  // The cases sit on the edges of the rules. A local part of 64 characters passes and 65 fails.
  // The long domain keeps each label within 63 but adds up to 254 characters, 256 with "a@", so
  // only a limit on the whole can refuse it. The last label can't be one letter, digits or a bare
  // "xn--", though "xn--p1ai" is fine. Throwaway domains are compared without regard to case and
  // as whole names, so "eu.mailinator.com" gets through.
  const Case cases[] = {
      {"  Ana.Musician@Example.COM \t", "ana.musician@example.com"},
      {"a+b_c@sub.example.co", "a+b_c@sub.example.co"},
      {"ana@example.xn--p1ai", "ana@example.xn--p1ai"},
      {std::string(64, 'a') + "@example.com", std::string(64, 'a') + "@example.com"},
      {std::string(65, 'a') + "@example.com", bad},
      {"a@" + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(63, 'd') + "." +
           std::string(58, 'e') + ".com",
       bad},
      {".ana@example.com", bad},
      {"ana.@example.com", bad},
      {"an..a@example.com", bad},
      {"ana@localhost", bad},
      {"ana@example.c", bad},
      {"ana@example.123", bad},
      {"ana@-example.com", bad},
      {"ana@exa_mple.com", bad},
      {"ana@b@example.com", bad},
      {"anä@example.com", bad},
      {"ana@xn--.com", bad},
      {"", bad},
      {"ana@mailinator.com", keep},
      {"ana@Guerrillamail.com", keep},
      {"ana@eu.mailinator.com", "ana@eu.mailinator.com"},
  };
  SignInWorld world;
  for (const Case& c : cases) {
    // Emptied for each case, so that a request from an earlier address can't be taken for this
    // one's.
    world.services.server().clear_log();
    Status sent = email_sign_in_code(c.typed);
    // One field serves both branches: a bad address that was sent, or a good one that was refused,
    // fails because an address never equals a sentence.
    if (sent) {
      EXPECT_EQ(sent_email(world), c.outcome) << c.typed;
    } else {
      EXPECT_EQ(sent.error(), c.outcome) << c.typed;
      // A refusal has to come from the check made here, with nothing sent.
      EXPECT_TRUE(world.services.server().log().empty()) << c.typed;
    }
  }
}

TEST(EmailCode, TheCodeRequestCarriesNoKeyOrTokenAndItsFailuresReadAsSentences) {
  SignInWorld world;
  ASSERT_TRUE(email_sign_in_code("ana@example.com"));
  const auto request = world.requests_to("/v1/auth/code").at(0);
  // Nobody is signed in at this point, and the code request goes to Dovrel Sync, not to the
  // sign-in service that takes the key.
  EXPECT_FALSE(request.has_header("authorization"));
  EXPECT_FALSE(request.has_header("apikey"));
  EXPECT_EQ(request.body, "{\"email\":\"ana@example.com\"}");

  struct Case {
    Fault fault;
    std::string sentence;
  };
  // The service's own sentence is shown when it has one. An empty "error" falls back to the
  // sentence for the status, and a 503 is reported by its number whatever its body says.
  const Case cases[] = {
      {Fault::answer(429, "{\"error\":\"\"}"),
       "Too many tries for now. Wait a minute and try again."},
      {Fault::answer(400, "{\"error\":\"That address can't get mail.\"}"),
       "That address can't get mail."},
      {Fault::answer(503, "down"),
       "Can't send a code right now (Dovrel Sync answered 503). Try again in a bit."},
  };
  for (const Case& c : cases) {
    world.services.server().set_fault("/v1/auth/code", c.fault);
    EXPECT_EQ(email_sign_in_code("ana@example.com").error(), c.sentence);
  }
  // Only the opening is compared, as the reason in the brackets comes from the failed connection.
  world.services.server().set_fault("/v1/auth/code", Fault::dropped());
  EXPECT_TRUE(email_sign_in_code("ana@example.com")
                  .error()
                  .starts_with("Can't reach Dovrel Sync right now ("));
}

TEST(EmailCode, TheSignInServicesErrorsReadAsSentences) {
  struct Case {
    int status;
    std::string body;
    std::string sentence;
  };
  // The error's name is read from "error_code" or "error", and its text from "msg", "message" or
  // "error_description". "validation_failed" is blamed on the address only if the text mentions
  // email in some mix of cases; otherwise the text itself is shown. Statuses 429 and 502 outrank
  // the text. An empty "msg" hides the "message" beside it, and a number as "error_code" is
  // ignored. A 200 still fails without an access token, and an answer over 2 MiB is reported as a
  // service that can't be reached.
  const Case cases[] = {
      {400, R"({"error_code":"otp_expired","msg":"Token has expired"})",
       "That code is wrong or has run out. Check it, or ask for a new one."},
      {422, R"({"error_code":"validation_failed","msg":"Unable to validate EMAIL address"})",
       "That doesn't look like an email address."},
      {422, R"({"error_code":"validation_failed","msg":"Password too short"})",
       "Password too short"},
      {400, R"({"error":"email_address_invalid","error_description":"bad Email"})",
       "That doesn't look like an email address."},
      {422, R"({"error_code":"signup_disabled"})",
       "Dovrel Sync isn't taking new accounts right now."},
      {400, R"({"error_code":"provider_disabled"})",
       "That way of signing in isn't switched on yet."},
      {400, R"({"error_code":"over_email_send_rate_limit"})",
       "Too many tries for now. Wait a minute and try again."},
      {429, R"({"msg":"slow down"})", "Too many tries for now. Wait a minute and try again."},
      {403, "{}", "Signing in didn't work (the sign-in service answered 403)."},
      {403, R"({"msg":"","message":"ignored"})",
       "Signing in didn't work (the sign-in service answered 403)."},
      {400, R"({"error_code":7,"message":"Something else"})", "Something else"},
      {502, R"({"msg":"bad gateway"})",
       "Can't sign in right now (the sign-in service answered 502). Try again in a bit."},
      {200, "{oops", "Signing in didn't work: no token came back."},
      {200, R"({"refresh_token":"r","user":{"email":"ana@example.com"}})",
       "Signing in didn't work: no token came back."},
      {200, "\"" + std::string(2 << 20, 'x') + "\"",
       "Can't reach the sign-in service right now (the answer was far too long)."},
  };
  SignInWorld world;
  ASSERT_TRUE(email_sign_in_code("ana@example.com"));
  for (const Case& c : cases) {
    world.services.server().set_fault("/auth/v1/verify", Fault::answer(c.status, c.body));
    EXPECT_EQ(verify_sign_in_code("ana@example.com", "123456").error(), c.sentence) << c.body;
  }
  // Not one of these answers may leave a session behind, the 200s with broken or partial bodies
  // included.
  EXPECT_EQ(signed_in_email(), std::nullopt);
  world.services.server().set_fault("/auth/v1/verify", Fault::dropped());
  EXPECT_TRUE(verify_sign_in_code("ana@example.com", "123456")
                  .error()
                  .starts_with("Can't reach the sign-in service right now ("));
}

TEST(EmailCode, OnlyTheDigitsOfTheCodeAreSentAndFewerThanSixAreRefusedHere) {
  SignInWorld world;
  // Five digits remain once the dash and the space are dropped, so this is refused without a
  // request.
  EXPECT_EQ(verify_sign_in_code("ana@example.com", "12-34 5").error(),
            "Type the six digits from the email.");
  EXPECT_TRUE(world.requests_to("/auth/v1/verify").empty());
  (void)verify_sign_in_code(" Ana@Example.com ", "12345678");
  (void)verify_sign_in_code("ana@example.com", "123 456");
  // The two results were ignored because only the bodies matter here. Eight digits go out whole,
  // neither cut nor refused, so six is a minimum and the service judges the rest. The address is
  // trimmed and lower-cased here too, so it matches the one the code was asked for with.
  auto sent = world.requests_to("/auth/v1/verify");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].body, R"({"email":"ana@example.com","token":"12345678","type":"email"})");
  EXPECT_EQ(sent[1].body, R"({"email":"ana@example.com","token":"123456","type":"email"})");
  EXPECT_EQ(sent[0].header("apikey"), dovrel::testing::kFakeKey);
}

TEST(EmailCode, ARightCodeSignsInAndAWrongOneLeavesTheSessionAsItWas) {
  SignInWorld world;
  auto first = world.sign_in("Ana@Example.com");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, "ana@example.com");
  EXPECT_EQ(signed_in_email(), "ana@example.com");
  // Asking for a code for someone else doesn't touch the session; only a code that is accepted
  // replaces it.
  ASSERT_TRUE(email_sign_in_code("bo@example.com"));
  EXPECT_FALSE(verify_sign_in_code("bo@example.com", "000000"));
  EXPECT_EQ(signed_in_email(), "ana@example.com");
}

TEST(EmailCode, WithoutAServiceThereIsNothingToSignInTo) {
  SignInWorld world;
  // An empty address switches Dovrel Sync off. Each of the four entry points checks this first,
  // which is why finishing a sign-in that was never started gives this sentence and not the one
  // about being started elsewhere.
  world.env.set("DOVREL_SYNC_URL", "");
  const std::string none = "This copy of Dovrel has no Dovrel Sync to sign in to.";
  EXPECT_EQ(email_sign_in_code("ana@example.com").error(), none);
  EXPECT_EQ(verify_sign_in_code("ana@example.com", "123456").error(), none);
  EXPECT_EQ(start_oauth_sign_in("apple").error(), none);
  EXPECT_EQ(finish_oauth_sign_in("dovrel://auth?code=1").error(), none);
  EXPECT_TRUE(world.services.server().log().empty());
}

}  // namespace
}  // namespace dovrel::auth
