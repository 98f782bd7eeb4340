// Problem reports against the loopback hub.
#include "report/report.h"

#include <gtest/gtest.h>

#include "../auth/sign_in_world.h"
#include "records/json.h"
#include "store/store.h"
#include "views/views.h"

namespace dovrel::report {
namespace {

using auth::testing::SignInWorld;
using records::JsonValue;
using testing::Fault;

// Sends problem reports to the loopback hub and checks both ends: the body the hub received and
// the sentence the caller gets on failure. Each test makes its own ReportWorld, whose settings and
// machine are passed to the calls under test. Settings are shared state: a successful send stores
// the tester code in them and on disk, and a later send can fall back on it. The diagnostics text
// is also tested directly, without sending.
struct ReportWorld : SignInWorld {
  records::Settings settings = store::load_settings();
  // Must stay declared after settings, since members are initialized in declaration order and this
  // one reads settings.
  records::Machine machine = views::this_machine_record(settings);

  // The title and body carry outer whitespace on purpose, so that a test can see it trimmed.
  // Without a project argument the report names none.
  records::Input input(std::string token, std::optional<std::string> project = std::nullopt) {
    return {"idea",           "  A title ",       "\tWhat happened\n",
            std::move(token), std::move(project), std::string("Couldn't save.")};
  }
  // Call it only after a report has arrived, as back() needs a non-empty list.
  JsonValue last_report() { return *records::parse_json(services.reports().back()); }
};

TEST(ProblemReport, GoesToTheHubWithExactlyItsKeysAndRemembersTheTypedCode) {
  ReportWorld world;
  world.machine.live = {"11.3.20 Suite", "10.1"};
  // The typed code is normalized before use: spaces and tabs go, inner ones too, and letters
  // become lowercase, so " AB c\t7 " is sent as "abc7".
  ASSERT_TRUE(send_problem_report(world.settings, world.machine, world.input(" AB c\t7 ")));
  const auto request = world.services.server().log().back();
  EXPECT_EQ(request.target, "/api/public/report");
  EXPECT_FALSE(request.has_header("authorization"));
  const JsonValue report = world.last_report();
  std::vector<std::string> keys;
  for (const auto& [key, value] : report.as_object()) keys.push_back(key);
  // Parsed objects iterate in key order, so the expected list is alphabetical. The exact match
  // makes an extra key fail as well as a lost one.
  EXPECT_EQ(keys, (std::vector<std::string>{"app_version", "body", "diagnostic", "kind",
                                            "live_version", "os", "title", "token"}));
  EXPECT_EQ(report.find("app_version")->as_string(), "0.1.4");
  EXPECT_EQ(report.find("body")->as_string(), "What happened");
  EXPECT_EQ(report.find("title")->as_string(), "A title");
  EXPECT_EQ(report.find("kind")->as_string(), "idea");
  // Taken from the first of the two listed installations, "11.3.20 Suite", without its edition.
  EXPECT_EQ(report.find("live_version")->as_string(), "11.3.20");
  EXPECT_EQ(report.find("os")->as_string(), "linux " + platform::arch_name());
  EXPECT_EQ(report.find("token")->as_string(), "abc7");
  EXPECT_EQ(world.settings.tester_token, "abc7");
  // Loading again shows that the code reached the disk and not just the settings object passed in.
  EXPECT_EQ(store::load_settings().tester_token, "abc7");

  // An empty typed code sends the stored one and writes nothing.
  const auto written = std::filesystem::last_write_time(world.config / "settings.json");
  world.machine.live.clear();
  ASSERT_TRUE(send_problem_report(world.settings, world.machine, world.input(" ")));
  EXPECT_EQ(world.last_report().find("token")->as_string(), "abc7");
  EXPECT_EQ(world.last_report().find("live_version")->as_string(), "");
  EXPECT_EQ(std::filesystem::last_write_time(world.config / "settings.json"), written);
}

TEST(ProblemReport, ItsFailuresSendNothingOrReadAsTheHubsWords) {
  ReportWorld world;
  EXPECT_EQ(send_problem_report(world.settings, world.machine, world.input("")).error(),
            "Fill in your tester code (it's on the page from your invite link).");
  struct Case {
    int status;
    std::string body;
    std::string sentence;
  };
  // The hub's own words are shown only when the answer is an object with an error text; an array
  // or a non-JSON page gives the general sentence.
  const Case cases[] = {
      {403, R"({"error":"That tester code isn't known."})", "That tester code isn't known."},
      {400, R"(["error"])", "The report didn't go through. Try again in a bit."},
      {500, "<html>", "The report didn't go through. Try again in a bit."},
  };
  for (const Case& c : cases) {
    world.services.set_hub_answer(c.status, c.body);
    EXPECT_EQ(send_problem_report(world.settings, world.machine, world.input("new")).error(),
              c.sentence);
  }
  // The refused sends typed "new", yet nothing was stored: a code is remembered only once a report
  // has gone through.
  EXPECT_EQ(world.settings.tester_token, "");
  world.services.server().set_fault("/api/public/report", Fault::dropped());
  EXPECT_EQ(send_problem_report(world.settings, world.machine, world.input("new")).error(),
            "Couldn't send the report. Check your internet connection and try again.");
  // Without a report address, or with the build's reserved one, nothing is sent and no code asked.
  for (const char* hub : {"", "https://hub.dovrel.invalid"}) {
    world.env.set("DOVREL_HUB", hub);
    // The log still holds the requests from the cases above, which would make the emptiness check
    // fail.
    world.services.server().clear_log();
    // The code is empty here as well, so getting this sentence instead of the one about the tester
    // code shows that the address is checked first.
    EXPECT_EQ(send_problem_report(world.settings, world.machine, world.input("")).error(),
              "This copy of Dovrel can't send problem reports.")
        << hub;
    EXPECT_TRUE(world.services.server().log().empty());
  }
}

TEST(ProblemReport, TheDiagnosticsDescribeTheComputerAndTheProject) {
  ReportWorld world;
  records::Input none = world.input("code");
  none.last_error.reset();
  const JsonValue bare =
      *records::parse_json(report_diagnostics(world.settings, world.machine, none, true));
  EXPECT_TRUE(bare.find("project")->is_null());
  EXPECT_TRUE(bare.find("last_error")->is_null());
  EXPECT_EQ(bare.find("os")->as_string(), "linux");
  // No project of this name was set up by the test, yet the result is a full project object with
  // empty parts and a null error.
  const std::string text =
      report_diagnostics(world.settings, world.machine, world.input("code", "Nobody's"), false);
  // Checked on the raw text because parsing sorts the keys and would hide the written order.
  EXPECT_TRUE(text.starts_with(R"({"app_version":"0.1.4","os":"linux","arch":")")) << text;
  const JsonValue parsed = *records::parse_json(text);
  EXPECT_EQ(parsed.find("last_error")->as_string(), "Couldn't save.");
  const JsonValue project = *parsed.find("project");
  std::vector<std::string> keys;
  for (const auto& [key, value] : project.as_object()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"error", "general", "latest_sets", "name", "plugins", "ready",
                                      "recent_saves", "turn", "unsaved", "waiting"}));
  EXPECT_EQ(project.find("name")->as_string(), "Nobody's");
  EXPECT_TRUE(project.find("error")->is_null());
  EXPECT_TRUE(project.find("latest_sets")->is_null());
  EXPECT_EQ(*project.find("turn"),
            JsonValue(records::JsonObject{
                {"behind", nullptr}, {"holder", nullptr}, {"me_holding", false}}));
  EXPECT_EQ(*project.find("recent_saves"), JsonValue(records::JsonArray{}));
  EXPECT_EQ(*project.find("waiting"), JsonValue(records::JsonArray{}));
}

TEST(ProblemReport, NoSecretOfTheSessionReachesTheReport) {
  ReportWorld world;
  ASSERT_TRUE(world.sign_in("ana@example.com"));
  const std::string access = *auth::valid_access_token();
  ASSERT_TRUE(send_problem_report(world.settings, world.machine, world.input("code", "X")));
  // Searching the whole raw body finds a token under whichever key it might sit.
  const std::string sent = world.services.reports().back();
  EXPECT_EQ(sent.find(access), std::string::npos);
  EXPECT_EQ(sent.find(world.stored_refresh()), std::string::npos);
}

}  // namespace
}  // namespace dovrel::report
