// Signing in through the real command line against the loopback services, with the session kept
// in the session's real Secret Service (test.sh runs the tests with one).
#include <gtest/gtest.h>

#include <cstdlib>

#include "../auth/sign_in_world.h"
#include "records/json.h"
#include "support/run_binary.h"

namespace dovrel::cli {
namespace {

using dovrel::testing::run_dovrel;
using dovrel::testing::RunResult;

// Each command runs through run_dovrel with one shared environment, so a sign-in is known to the
// next command only if it was kept outside the first one. SetUp completes that environment before
// a test starts, and tests change it later to cut off the session bus or to set a tester code.
// `cli` gathers everything printed, while `secrets` collects tokens from the server's log;
// together they let a test search the output and the config files for anything that leaked.
class CliSignIn : public ::testing::Test {
 protected:
  auth::testing::SignInWorld world;
  // Members are initialised in the order they are declared, and this one reads from `world`, so it
  // has to stay below it.
  std::map<std::string, std::optional<std::string>> env = world.services.env();

  void SetUp() override {
    env["DOVREL_CONFIG_DIR"] = world.config.path().string();
    env["DOVREL_STORE"] = (world.config / "store").string();
    env["DOVREL_SYNC_TOKEN"] = std::nullopt;
  }

  RunResult cli(const std::vector<std::string>& words) {
    std::vector<std::string> args = {"cli"};
    args.insert(args.end(), words.begin(), words.end());
    RunResult r = run_dovrel(args, env);
    // Both streams are gathered, so a secret in an error message is found as well as one in a
    // result.
    outputs += r.out + r.err;
    return r;
  }

  // Every secret the services handed out, for the greps.
  std::vector<std::string> secrets() {
    std::vector<std::string> out;
    for (const auto& r : world.services.server().log()) {
      // Skips seven characters, the length of "Bearer ", so that the bare token is searched for.
      // With the scheme left on, a token stored alone would not match.
      if (r.has_header("authorization")) out.push_back(r.header("authorization").substr(7));
      // The pattern is 17 characters long, so the value starts at `at` + 17 and runs to the next
      // quote. With the pattern at 1 and the value "abc", it starts at 18, the quote is at 21, and
      // 21 - 18 = 3 characters are taken.
      auto at = r.body.find("\"refresh_token\":\"");
      if (at != std::string::npos)
        out.push_back(r.body.substr(at + 17, r.body.find('"', at + 17) - at - 17));
    }
    return out;
  }

  std::string outputs;
};

TEST_F(CliSignIn, SignInWhoamiAndSignOutAcrossProcessesThroughTheSecretService) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
    GTEST_SKIP() << "needs a session bus with a Secret Service (test.sh starts one)";
  RunResult asked = cli({"sign-in", " Ana@Example.com "});
  ASSERT_EQ(asked.exit_code, 0) << asked.err;
  EXPECT_EQ(asked.out, "null\n");
  const auto code = world.services.code_for("ana@example.com");
  ASSERT_TRUE(code);

  // The code is typed in two groups, as "123 456" for 123456, and has to be accepted with the
  // space in it.
  RunResult in = cli({"sign-in", "Ana@Example.com", code->substr(0, 3) + " " + code->substr(3)});
  ASSERT_EQ(in.exit_code, 0) << in.err;
  EXPECT_EQ(in.out, "\"ana@example.com\"\n");
  EXPECT_EQ(in.err, "");

  // A new process finds the session in the Secret Service.
  EXPECT_EQ(cli({"whoami"}).out, "\"ana@example.com\"\n");
  RunResult state = cli({"state"});
  EXPECT_NE(state.out.find("\"account\": \"ana@example.com\""), std::string::npos) << state.out;
  // The service's address is expected in the config files. Finding it also shows that the text
  // searched for secrets below has real content.
  EXPECT_NE(world.config_files_text().find(world.services.sync_url()), std::string::npos);

  RunResult out = cli({"sign-out"});
  EXPECT_EQ(out.out, "null\n");
  EXPECT_EQ(world.requests_to("/auth/v1/logout").size(), 1u);
  EXPECT_EQ(cli({"whoami"}).out, "null\n");

  const std::string files = world.config_files_text();
  const auto handed_out = secrets();
  // With no secrets collected, the loop below would pass without checking anything.
  ASSERT_FALSE(handed_out.empty());
  for (const std::string& secret : handed_out) {
    EXPECT_EQ(files.find(secret), std::string::npos) << secret;
    EXPECT_EQ(outputs.find(secret), std::string::npos) << secret;
  }
  // The code was passed in as an argument, so this checks that no run printed it back.
  EXPECT_EQ(outputs.find(*code), std::string::npos);
}

TEST_F(CliSignIn, WithNoSecretServiceTheSignInIsForThatRunOnlyAndSaysSo) {
  env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (world.config / "no-bus").string();
  env["DISPLAY"] = std::nullopt;
  ASSERT_EQ(cli({"sign-in", "bo@example.com"}).exit_code, 0);
  RunResult in = cli({"sign-in", "bo@example.com", *world.services.code_for("bo@example.com")});
  // The sign-in itself still succeeds: exit code 0 and the address as the result, with the warning
  // kept apart on the error stream.
  ASSERT_EQ(in.exit_code, 0) << in.err;
  EXPECT_EQ(in.out, "\"bo@example.com\"\n");
  EXPECT_EQ(in.err,
            "Can't reach this computer's password store, so you stay signed in only until Dovrel "
            "closes.\n");
  // This is a new run, and the session ended with the one before it.
  EXPECT_EQ(cli({"whoami"}).out, "null\n");
  for (const std::string& secret : secrets())
    EXPECT_EQ(world.config_files_text().find(secret), std::string::npos);
  // This search doesn't depend on what `secrets` collected.
  EXPECT_EQ(world.config_files_text().find("refresh-"), std::string::npos);
}

TEST_F(CliSignIn, ABadCodeFailsWithTheServicesSentence) {
  // Five digits are one too few, and the run must end in exit code 1 with the sentence.
  RunResult r = cli({"sign-in", "ana@example.com", "12345"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "error: Type the six digits from the email.\n");
  r = cli({"sign-in", "ana@mailinator.com"});
  EXPECT_EQ(r.err,
            "error: Use an address you keep: Dovrel sends your codes there every time you sign "
            "in.\n");
}

TEST_F(CliSignIn, AReportGoesToTheHubWithTheTesterCodeFromTheEnvironment) {
  env["DOVREL_TESTER_CODE"] = " T3ST Code ";
  RunResult r = cli({"report", "-", "It crashed", "when I saved"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "null\n");
  // back() is the newest report, the one this run has just sent.
  const auto report = *records::parse_json(world.services.reports().back());
  EXPECT_EQ(report.find("kind")->as_string(), "bug");
  // Spaces inside and around the code are dropped and capitals lowered: " T3ST Code " becomes
  // "t3stcode".
  EXPECT_EQ(report.find("token")->as_string(), "t3stcode");
  EXPECT_EQ(report.find("title")->as_string(), "It crashed");
  EXPECT_EQ(report.find("body")->as_string(), "when I saved");
  // The diagnostic is a string that itself holds JSON, so it is searched as text. Its project is
  // null for a report made with "-".
  EXPECT_NE(report.find("diagnostic")->as_string().find("\"project\":null"), std::string::npos);
  // With the variable gone, the second report must still carry the code, so the first run has to
  // have kept it.
  env["DOVREL_TESTER_CODE"] = std::nullopt;
  ASSERT_EQ(cli({"report", "-", "Again"}).exit_code, 0);
  EXPECT_EQ(records::parse_json(world.services.reports().back())->find("token")->as_string(),
            "t3stcode");
}

}  // namespace
}  // namespace dovrel::cli
