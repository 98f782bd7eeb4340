// The window's commands and a `dovrel cli` process of the same computer at the same moment on one
// project: they take turns, and each reads the settings as the other left them.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <map>
#include <mutex>

#include "app/app.h"
#include "backend/backend.h"
#include "base/sha256.h"
#include "cli/subcommands.h"
#include "command_harness.h"
#include "lines/lines.h"
#include "operations/operations.h"
#include "records/json.h"
#include "store/store.h"
#include "support/fake_server.h"
#include "support/files.h"
#include "support/run_binary.h"
#include "support/scoped_env.h"

namespace dovrel::commands {
namespace {

using namespace testing;
using dovrel::testing::ScopedEnv;
using dovrel::testing::write_file;
using ::testing::AnyOf;
using ::testing::SizeIs;
using ::testing::StartsWith;

class WindowBesideCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "store");
    fs::create_directories(root_ / "project");
    fs::copy_file(dovrel::testing::corpus_file("als/alex7kom/Project.als"),
                  root_ / "project/Song.als");
    write_file(root_ / "project/Samples/kick.wav", "kick");
  }

  dovrel::testing::RunResult cli(std::vector<std::string> words) {
    words.insert(words.begin(), "cli");
    return dovrel::testing::run_dovrel(words);
  }

  std::vector<records::Save> saves() {
    backend::FolderBackend place(root_ / "store", "Demo");
    return store::load_saves(place).saves;
  }

  TempDir temp_{"window-beside-cli"};
  fs::path root_ = temp_.path();
  // The child processes inherit these.
  ScopedEnv env_{{{"DOVREL_CONFIG_DIR", (root_ / "config").string()},
                  {"DOVREL_STORE", (root_ / "store").string()},
                  {"DOVREL_MACHINE", "Studio"},
                  {"DOVREL_USER", std::nullopt},
                  {"DOVREL_SYNC_URL", std::nullopt},
                  {"DOVREL_SYNC_TOKEN", std::nullopt}}};
  // The window's App as window mode makes it, before the command line registers the project.
  app::App app_{app::load_settings_with_env(), app::App::Source::SettingsFile};
  ScriptedDesktop desktop_;
  Dispatcher window_{app_, desktop_};
};

TEST_F(WindowBesideCommandLine, SavesOfOneProjectAtOnceMakeNoForkAndLoseNothing) {
  ASSERT_EQ(cli({"add", "Demo", (root_ / "project").string()}).exit_code, 0);
  // The window sees the project the command line registered after the window started.
  EXPECT_EQ(call(window_, "project", json(R"({"name":"Demo"})")).kind, Answer::Kind::Json);

  for (int round = 0; round < 8; ++round) {
    // A take large enough that the two saves' scans overlap.
    write_file(root_ / "project/Samples" / ("take " + std::to_string(round) + ".wav"),
               std::string(16 << 20, static_cast<char>('a' + round)));
    const std::string message =
        R"({"name":"Demo","message":"window )" + std::to_string(round) + R"(","allowFork":false})";
    auto other = std::async(std::launch::async, [&] {
      return cli({"save", "Demo", "command line " + std::to_string(round)});
    });
    const Answer answer = call(window_, "save", json(message));
    const auto line = other.get();
    // The one that came second found nothing left to save, or saved on top of the first.
    EXPECT_THAT(answer.kind == Answer::Kind::Json ? std::string("saved") : answer.body,
                AnyOf("saved", StartsWith("Nothing changed since the last save.")))
        << "round " << round;
    EXPECT_THAT(line.exit_code == 0 ? std::string("saved") : line.err,
                AnyOf("saved", StartsWith("error: Nothing changed since the last save.")))
        << "round " << round;
  }

  const std::vector<records::Save> all = saves();
  ASSERT_THAT(store::branch_heads(all, "main"), SizeIs(1));
  const std::string newest = store::latest_on_branch(all, "main")->id;
  // Both sides agree that the folder is the newest save, with nothing left unsaved.
  EXPECT_EQ(app_.copy_current_settings().projects.at("Demo").base, newest);
  auto changes = cli({"changes", "Demo"});
  ASSERT_EQ(changes.exit_code, 0) << changes.err;
  auto listed = records::from_json_text<records::LocalChanges>(changes.out);
  ASSERT_TRUE(listed.ok()) << changes.out;
  EXPECT_TRUE(listed->added.empty() && listed->modified.empty() && listed->removed.empty())
      << changes.out;
}

// A command-line run that holds the project's turn finishes before the window's command starts,
// and the window's command then reads the settings as that run left them.
TEST_F(WindowBesideCommandLine, AWindowSaveWaitsForTheTurnACommandLineRunHolds) {
  ASSERT_EQ(cli({"add", "Demo", (root_ / "project").string()}).exit_code, 0);
  for (int round = 0; round < 6; ++round) {
    write_file(root_ / "project/Samples" / ("take " + std::to_string(round) + ".wav"),
               std::string(16 << 20, static_cast<char>('a' + round)));
    std::future<Answer> window_save;
    {
      // What `dovrel cli save` does, in this process so that the test knows when it holds the turn.
      auto turn = app::wait_for_turn("Demo");
      ASSERT_TRUE(turn.has_value());
      window_save =
          start(window_, "save", json(R"({"name":"Demo","message":"window","allowFork":false})"));
      records::Settings settings = app::load_settings_with_env();
      ASSERT_TRUE(lines::save_on_line(settings, "Demo", "command line", std::nullopt, false).ok())
          << "round " << round;
    }
    EXPECT_THAT(window_save.get().body, StartsWith("Nothing changed since the last save."))
        << "round " << round;
  }
  const std::vector<records::Save> all = saves();
  EXPECT_THAT(all, SizeIs(7));
  EXPECT_THAT(store::branch_heads(all, "main"), SizeIs(1));
}

// Whether another command of this computer could take the project's turn at this moment: the
// turn's lock file, tried without waiting through a descriptor of its own.
bool turn_is_free(const fs::path& config, std::string_view project) {
  Sha256 sha;
  sha.update(project);
  const fs::path file = config / "locks" / sha.hex_digest().substr(0, 32) / ".lock";
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return true;  // nobody ever took it
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

// Leaving a hosted project forgets it in the settings, so the window's command and the command
// line's word both hold the project's turn while they talk to the service: the service's fake
// looks at the turn while it answers.
TEST_F(WindowBesideCommandLine, LeavingAHostedProjectHoldsItsTurnInBothFrontEnds) {
  std::mutex m;
  std::map<std::string, bool> free_while_leaving;
  dovrel::testing::FakeServer service([&](const dovrel::testing::LoggedRequest& r) {
    for (const auto& [id, name] : {std::pair{"p-demo", "Demo"}, std::pair{"p-tune", "Tune"}}) {
      if (r.target.find(std::string("/projects/") + id + "/leave") != std::string::npos) {
        std::lock_guard lock(m);
        free_while_leaving[name] = turn_is_free(root_ / "config", name);
      }
    }
    dovrel::testing::FakeAnswer answer;
    answer.body = "{}";
    return answer;
  });
  ScopedEnv hosted({{"DOVREL_SYNC_URL", service.base()}, {"DOVREL_SYNC_TOKEN", "tok"}});
  records::Settings settings = app::load_settings_with_env();
  settings.sync->projects = {{"Demo", "p-demo"}, {"Tune", "p-tune"}};
  ASSERT_TRUE(store::save_settings(settings).ok());

  auto left = cli({"sync-leave", "Demo"});
  EXPECT_EQ(left.exit_code, 0) << left.err;
  EXPECT_EQ(call(window_, "sync_leave", json(R"({"name":"Tune"})")), json_answer("null"));
  EXPECT_EQ(free_while_leaving, (std::map<std::string, bool>{{"Demo", false}, {"Tune", false}}));
}

// A name the window didn't list (a stale page, a mistyped link) reaches no shared folder: every
// command on an existing project refuses it in one sentence and writes nothing there.
TEST_F(WindowBesideCommandLine, CommandsOnAProjectNobodySharedWriteNothing) {
  ASSERT_EQ(cli({"add", "Demo", (root_ / "project").string()}).exit_code, 0);
  const std::pair<const char*, const char*> commands[] = {
      {"project", R"({"name":"Typo"})"},
      {"set_rules", R"({"name":"Typo","prefixes":["DRM"]})"},
      {"claim_parts", R"({"name":"Typo","tracks":["Bass"]})"},
      {"add_note", R"({"name":"Typo","save":"s","at":1,"stem":null,"replyTo":null,"text":"x"})"},
      {"stems_touch", R"({"name":"Typo","parts":["Bass"]})"},
      {"set_roles", R"({"name":"Typo","everyone":false,"suggest":["Ben"],"waitDays":0})"},
      {"save", R"({"name":"Typo","message":"m","branch":null,"allowFork":false})"},
  };
  for (const auto& [command, payload] : commands) {
    EXPECT_EQ(call(window_, command, json(payload)),
              rejected("There's no shared project called 'Typo'."))
        << command;
  }
  EXPECT_FALSE(fs::exists(root_ / "store/Typo"));
  // The project that exists is still found.
  EXPECT_EQ(call(window_, "project", json(R"({"name":"Demo"})")).kind, Answer::Kind::Json);
}

// The window's command and the command line's word for the same work read one row of the
// operations table, so their turn on the project and their publishing can't drift apart.
TEST(OneOperationsTable, CommandsAndWordsReadTheSameRow) {
  std::map<std::string_view, const operations::Operation*> page;
  for (const Row& row : command_table()) {
    ASSERT_NE(row.operation, nullptr) << row.name;
    EXPECT_EQ(row.operation->name, row.name);
    page[row.name] = row.operation;
    // The dispatcher finds the project by a leading name argument.
    const bool needs_name = row.operation->turn == operations::Turn::OnProject ||
                            row.operation->project != operations::Project::None ||
                            row.operation->publish == operations::Publish::After;
    if (needs_name) {
      EXPECT_TRUE(!row.keys.empty() && (row.keys[0] == "name" || row.keys[0] == "project"))
          << row.name;
    }
  }
  struct Pair {
    std::vector<std::string> words;
    const char* command;
  };
  const Pair pairs[] = {
      {{"add", "Demo", "folder"}, "add_project"},
      {{"import", "Demo", "parent"}, "import_project"},
      {{"import", "Demo", "Song.als", "Other", "save", "Other.als"}, "import_tracks"},
      {{"save", "Demo", "message"}, "save"},
      {{"take", "Demo"}, "take"},
      {{"handback", "Demo"}, "hand_back"},
      {{"restore", "Demo", "id"}, "restore"},
      {{"resolve", "Demo", "id"}, "resolve"},
      {{"move", "Demo", "sync"}, "move_project"},
      {{"follow", "Demo"}, "follow_move"},
      {{"line", "Demo"}, "start_line"},
      {{"share", "Demo"}, "share_line"},
      {{"bring-in", "Demo"}, "bring_in"},
      {{"suggest", "Demo", "message"}, "save_suggestion"},
      {{"take-in", "Demo", "head"}, "take_in"},
      {{"not-this-time", "Demo", "head"}, "not_this_time"},
      {{"view", "Demo"}, "project"},
      {{"rules", "Demo"}, "set_rules"},
      {{"touched", "Demo", "Bass"}, "stems_touch"},
      {{"sync-leave", "Demo"}, "sync_leave"},
      {{"sync-forget", "Demo"}, "sync_forget"},
      {{"sync-join", "link"}, "sync_join"},
  };
  for (const auto& [words, command] : pairs) {
    const cli::Subcommand* word = cli::find_subcommand(words[0]);
    ASSERT_NE(word, nullptr) << words[0];
    EXPECT_EQ(&word->operation(words), page.at(command)) << words[0];
  }
  for (const cli::Subcommand& word : cli::all_subcommands()) {
    EXPECT_NE(word.short_form, nullptr) << word.name;
  }
}

}  // namespace
}  // namespace dovrel::commands
