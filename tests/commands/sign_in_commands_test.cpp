// The page's sign-in and report commands, called as the bridge calls them, against the loopback
// services.
#include <gtest/gtest.h>

#include "../auth/sign_in_world.h"
#include "command_harness.h"
#include "records/json.h"
#include "store/store.h"

namespace dovrel::commands {
namespace {

using namespace testing;

// Drives the sign-in, sign-out and report commands through one dispatcher and compares their
// answers, then checks what they leave in the settings and on the desktop. Members are built in
// declaration order, so world exists before load_settings() runs, and app_ and desktop_ exist
// before dispatcher_ is made from them. Steps within a test build on each other: a code must be
// sent before it can be looked up and checked.
class SignInCommands : public ::testing::Test {
 protected:
  auth::testing::SignInWorld world;
  app::App app_{store::load_settings()};
  ScriptedDesktop desktop_;
  Dispatcher dispatcher_{app_, desktop_};

  // ASSERT_ macros can't be used in a function that returns a value, so a wrong kind is reported
  // and parsing still goes on.
  records::JsonValue answered(const Answer& a) {
    EXPECT_EQ(a.kind, Answer::Kind::Json) << a.body;
    auto value = records::parse_json(a.body);
    return value ? *value : records::JsonValue();
  }
};

TEST_F(SignInCommands, ACodeSignsInAndPointsTheAccountAtTheService) {
  EXPECT_EQ(call(dispatcher_, "send_code", json(R"({"email":"Ana@Example.com"})")),
            json_answer("null"));
  const std::string code = *world.services.code_for("ana@example.com");
  EXPECT_EQ(call(dispatcher_, "check_code", json(R"({"email":"ana@example.com","code":"1"})")),
            rejected("Type the six digits from the email."));
  // A refused code leaves sync unset.
  EXPECT_FALSE(app_.copy_settings().sync);

  auto state = answered(call(dispatcher_, "check_code",
                             json(R"({"email":"ana@example.com","code":")" + code + "\"}")));
  EXPECT_EQ(state.find("account")->as_string(), "ana@example.com");
  EXPECT_TRUE(state.find("sync_ready")->as_bool());
  EXPECT_EQ(app_.copy_settings().sync->url, world.services.sync_url());
  // Read again from disk, since the copy in app_ would look right even if nothing had been saved.
  EXPECT_EQ(store::load_settings().sync->url, world.services.sync_url());

  auto after = answered(call(dispatcher_, "sign_out"));
  EXPECT_TRUE(after.find("account")->is_null());
  EXPECT_EQ(app_.copy_settings().sync->url, world.services.sync_url());  // the account stays
}

TEST_F(SignInCommands, TheBrowserSignInOpensTheAddressOrSaysWhyNot) {
  EXPECT_EQ(call(dispatcher_, "sign_in_with", json(R"({"provider":"github"})")),
            rejected("Dovrel can't sign in with github."));
  EXPECT_TRUE(desktop_.opened.empty());
  EXPECT_EQ(call(dispatcher_, "sign_in_with", json(R"({"provider":"google"})")),
            json_answer("null"));
  // Stops on a wrong count, because the next line indexes the list.
  ASSERT_EQ(desktop_.opened.size(), 1u);
  EXPECT_TRUE(desktop_.opened[0].starts_with(world.services.base() + "/auth/v1/authorize?"));
  desktop_.open_failure = "no browser";
  EXPECT_EQ(call(dispatcher_, "sign_in_with", json(R"({"provider":"apple"})")),
            rejected("Couldn't open the browser (no browser)."));
}

TEST_F(SignInCommands, AReportIsSentWithTheTypedCodeWhichIsThenRemembered) {
  const auto payload = [](std::string token) {
    return json(R"({"input":{"kind":"bug","title":"T","body":"B","token":")" + token +
                R"(","project":null,"last_error":null}})");
  };
  EXPECT_EQ(call(dispatcher_, "report_problem", payload("")),
            rejected("Fill in your tester code (it's on the page from your invite link)."));
  // The code is tidied before it is kept: "Ab 1" loses its space and capital and becomes "ab1".
  EXPECT_EQ(call(dispatcher_, "report_problem", payload("Ab 1")), json_answer("null"));
  EXPECT_EQ(app_.copy_settings().tester_token, "ab1");
  auto state = answered(call(dispatcher_, "state"));
  EXPECT_TRUE(state.find("has_tester_code")->as_bool());
  EXPECT_TRUE(state.find("can_report")->as_bool());
  EXPECT_EQ(call(dispatcher_, "report_problem", json(R"({"input":7})")).kind,
            Answer::Kind::Rejection);
}

}  // namespace
}  // namespace dovrel::commands
