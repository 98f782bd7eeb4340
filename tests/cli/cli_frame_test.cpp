#include <gtest/gtest.h>

#include "cli/cli.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace dovrel::cli {
namespace {

using testing::run_dovrel;

TEST(CliFrame, FailuresPrintOneSentenceAndExitOne) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"cli"}, "error: missing argument\n"},
      {{"cli", "nosuch"}, "error: unknown command nosuch\n"},
      {{"cli", "State"}, "error: unknown command State\n"},
  };
  for (const auto& c : cases) {
    auto r = run_dovrel(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.args.back();
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

// Without a display the window mode can only say that it needs one; the command line is never
// reached.
TEST(CliFrame, AnythingButCliIsTheWindowMode) {
  testing::TempDir config("window-mode");
  for (std::string first : {"", "CLI", "--cli", "clix"}) {
    auto r = run_dovrel({first}, {{"DISPLAY", std::nullopt},
                                  {"WAYLAND_DISPLAY", std::nullopt},
                                  {"DOVREL_CONFIG_DIR", config.path().string()}});
#ifdef DOVREL_WINDOW
    EXPECT_EQ(r.exit_code, 1) << first;
    EXPECT_EQ(r.err, "error: Dovrel's window needs a desktop session, and none was found.\n")
        << first;
    EXPECT_EQ(r.out, "") << first;
#else
    // A build without the window says how to reach the command line instead.
    EXPECT_EQ(r.exit_code, 0) << first;
    EXPECT_NE(r.out.find("./run.sh cli <command>"), std::string::npos) << first;
#endif
  }
}

#ifdef DOVREL_WINDOW
// The window is a program beside dovrel; a copy of dovrel without it says so in one sentence,
// and its command line works as before.
TEST(CliFrame, WithoutTheWindowProgramBesideItWindowModeSaysSo) {
  testing::TempDir dir("no-window");
  const std::filesystem::path lone = dir.path() / "dovrel";
  std::filesystem::copy_file(DOVREL_BINARY, lone);
  auto r = testing::run_program(lone.string(), {"dovrel://join?x=1"},
                                {{"DOVREL_CONFIG_DIR", (dir.path() / "config").string()}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "error: Dovrel's window couldn't be started: " +
                       (dir.path() / "dovrel-window").string() +
                       ": No such file or directory (os error 2)\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(testing::run_program(lone.string(), {"cli", "nosuch"}).err,
            "error: unknown command nosuch\n");
}
#endif

TEST(CliFrame, ArgumentHelpers) {
  const Args args = {"bounce", "Song", "a.wav", "--part", "Bass", "b.wav", "--part"};
  EXPECT_EQ(*cli_arg(args, 1), "Song");
  EXPECT_EQ(cli_arg(args, 7).error(), "missing argument");
  EXPECT_EQ(*cli_flag_value(args, "--part"), "Bass");
  EXPECT_FALSE(cli_flag_value({"x", "--into"}, "--into").has_value());
  EXPECT_EQ(*flag_position(args, "--part"), 3u);
  EXPECT_FALSE(has_flag(args, "--Part"));
  EXPECT_EQ(words_without_part(args), (std::vector<std::string>{"a.wav", "b.wav"}));
  EXPECT_FALSE(dash_as_none("-").has_value());
  EXPECT_EQ(*dash_as_none("--"), "--");
  EXPECT_EQ(split_commas("a,,b,"), (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(split_commas("solo"), (std::vector<std::string>{"solo"}));
}

}  // namespace
}  // namespace dovrel::cli
