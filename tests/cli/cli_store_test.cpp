// The command line drives the store end to end: two configuration folders on one shared folder
// play two computers.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "records/json.h"
#include "support/files.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace dovrel::cli {
namespace {

namespace fs = std::filesystem;
using dovrel::testing::write_file;
using records::JsonValue;
using testing::run_dovrel;

class CliStore : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "store");
    fs::create_directories(root_ / "a-config");
    fs::create_directories(root_ / "b-config");
    fs::create_directories(root_ / "project");
    fs::create_directories(root_ / "b-projects");
    fs::copy_file(dovrel::testing::corpus_file("als/alex7kom/Project.als"),
                  root_ / "project/Song.als");
    write_file(root_ / "project/Samples/kick.wav", "kick");
  }

  // Runs as computer "a" or "b".
  testing::RunResult on(char who, std::vector<std::string> words) {
    words.insert(words.begin(), "cli");
    std::string w(1, who);
    return run_dovrel(words, {{"DOVREL_CONFIG_DIR", (root_ / (w + "-config")).string()},
                              {"DOVREL_STORE", (root_ / "store").string()},
                              {"DOVREL_MACHINE", w == "a" ? "Studio A" : "Laptop B"},
                              {"DOVREL_USER", w == "a" ? "ana" : "ben"},
                              {"DOVREL_SYNC_URL", std::nullopt},
                              {"DOVREL_SYNC_TOKEN", std::nullopt}});
  }

  JsonValue ok(char who, std::vector<std::string> words) {
    auto r = on(who, words);
    EXPECT_EQ(r.exit_code, 0) << words[0] << ": " << r.err;
    auto v = records::parse_json(r.out);
    EXPECT_TRUE(v.ok()) << r.out;
    return v.ok() ? *v : JsonValue();
  }

  dovrel::testing::TempDir temp_{"cli"};
  fs::path root_ = temp_.path();
};

TEST_F(CliStore, AddStateChangesAndSave) {
  ok('a', {"add", "Demo", (root_ / "project").string()});
  // Adding publishes this computer's machine record once the project exists.
  EXPECT_FALSE(fs::is_empty(root_ / "store/Demo/machines"));
  JsonValue state = ok('a', {"state"});
  ASSERT_EQ(state.find("projects")->as_array().size(), 1u);
  EXPECT_EQ(state.find("machine")->as_string(), "Studio A");

  write_file(root_ / "project/Samples/snare.wav", "snare");
  JsonValue changes = ok('a', {"changes", "Demo"});
  EXPECT_EQ(changes.find("added")->as_array(), (records::JsonArray{"Samples/snare.wav"}));
  JsonValue lines = ok('a', {"save", "Demo", "Snare"});
  EXPECT_TRUE(lines.is_array());
  JsonValue view = ok('a', {"view", "Demo"});
  EXPECT_EQ(view.find("name")->as_string(), "Demo");
  // Nothing newer to bring in: taking the set restores nothing.
  EXPECT_TRUE(ok('a', {"take", "Demo"}).is_null());
  EXPECT_TRUE(ok('a', {"handback", "Demo"}).is_null());
}

TEST_F(CliStore, FrameAndSubcommandRefusals) {
  ok('a', {"add", "Demo", (root_ / "project").string()});
  struct Case {
    std::vector<std::string> words;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"save"}, "error: missing argument\n"},
      {{"save", "Demo"}, "error: missing argument\n"},
      {{"compare", "Demo", "local"}, "error: missing argument\n"},
      {{"import", "Demo", "into.als", "Other"}, "error: missing argument\n"},
      {{"frobnicate", "Demo"}, "error: unknown command frobnicate\n"},
      {{"ad", "Demo"}, "error: unknown command ad\n"},
      // Each set is read as soon as its word is taken.
      {{"merge-sets", "a.als", "b.als"}, "error: a.als: No such file or directory (os error 2)\n"},
      // Answers are read before any set is.
      {{"merge-sets", "a.als", "b.als", "c.als", "out.als", "plain"},
       "error: answers look like key=target\n"},
  };
  for (const auto& c : cases) {
    auto r = on('a', c.words);
    EXPECT_EQ(r.exit_code, 1) << c.words[0];
    EXPECT_EQ(r.err, c.err) << c.words[0];
    EXPECT_EQ(r.out, "") << c.words[0];
  }
  // Nothing changed, so saving refuses with one sentence.
  auto r = on('a', {"save", "Demo", "again"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.err.starts_with("error: Nothing changed since the last save.")) << r.err;
}

TEST_F(CliStore, PublishingBeforeAndNever) {
  ok('a', {"add", "Demo", (root_ / "project").string()});
  ok('b', {"import", "Demo", (root_ / "b-projects").string()});
  fs::remove_all(root_ / "store/Demo/machines");
  // "state" alone publishes nothing; with a project word it publishes first.
  ok('b', {"state"});
  EXPECT_FALSE(fs::exists(root_ / "store/Demo/machines"));
  ok('b', {"state", "Demo"});
  EXPECT_TRUE(fs::exists(root_ / "store/Demo/machines"));
  // An unknown word still publishes into the project it names, then fails.
  fs::remove_all(root_ / "store/Demo/machines");
  EXPECT_EQ(on('b', {"nosuch", "Demo"}).exit_code, 1);
  EXPECT_TRUE(fs::exists(root_ / "store/Demo/machines"));
  // The sign-in and hosted words never publish.
  fs::remove_all(root_ / "store/Demo/machines");
  EXPECT_EQ(on('b', {"sync-list", "Demo"}).exit_code, 1);
  EXPECT_FALSE(fs::exists(root_ / "store/Demo/machines"));
}

// A mistyped project name reaches no shared folder: every word refuses it in one sentence, and
// neither the word nor the machine record it publishes makes the project.
TEST_F(CliStore, WordsOnAProjectNobodySharedWriteNothing) {
  ok('a', {"add", "Demo", (root_ / "project").string()});
  const std::vector<std::vector<std::string>> words = {
      {"view", "Typo"},
      {"rules", "Typo", "Drums"},
      {"parts", "Typo", "Bass"},
      {"workflow", "Typo", "template", "turns", "ana", "ben"},
      {"note", "Typo", "save", "1", "Louder"},
      {"touched", "Typo", "Bass"},
      {"roles", "Typo", "everyone"},
      {"save", "Typo", "message"},
      {"sync-leave", "Typo"},
  };
  for (const auto& w : words) {
    auto r = on('a', w);
    EXPECT_EQ(r.exit_code, 1) << w[0];
    EXPECT_EQ(r.err, "error: There's no shared project called 'Typo'.\n") << w[0];
  }
  // Publishing, too, goes only into projects that exist.
  EXPECT_TRUE(ok('a', {"state", "Typo"}).is_object());
  EXPECT_EQ(on('a', {"nosuch", "Typo"}).err, "error: unknown command nosuch\n");
  EXPECT_FALSE(fs::exists(root_ / "store/Typo"));
}

// A project whose folders the sync client brought before its first save record is shared all
// the same: each word answers what it answers for a project without saves. A folder a mistyped
// name left without a saves folder is still nobody's project.
TEST_F(CliStore, AProjectWhoseFirstSaveHasntSyncedIsShared) {
  fs::create_directories(root_ / "store/Night Drive/saves");
  fs::create_directories(root_ / "store/Typo/machines");
  struct Case {
    std::vector<std::string> words;
    std::string err;  // empty: it succeeds
  };
  for (const Case& c : std::vector<Case>{
           {{"sets", "Night Drive", "latest"}, "error: That project has no saves yet.\n"},
           {{"roles", "Night Drive", "everyone"}, "error: This project has no versions yet.\n"},
           {{"story", "Night Drive"}, ""},
           {{"sets", "Typo", "latest"}, "error: There's no shared project called 'Typo'.\n"}}) {
    auto r = on('b', c.words);
    EXPECT_EQ(r.err, c.err) << c.words[0] << " " << c.words[1];
    EXPECT_EQ(r.exit_code, c.err.empty() ? 0 : 1) << c.words[0] << " " << c.words[1];
  }
  EXPECT_TRUE(fs::is_empty(root_ / "store/Night Drive/saves"));
  EXPECT_FALSE(fs::exists(root_ / "store/Typo/saves"));
}

// Paths typed relative to the folder the command runs in reach settings.json absolute.
TEST_F(CliStore, RelativePathsAreStoredAbsolute) {
  auto in_root = [&](char who, std::vector<std::string> words) {
    std::string w(1, who);
    std::vector<std::string> argv = {
        "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", root_.string(), DOVREL_BINARY, "cli"};
    argv.insert(argv.end(), words.begin(), words.end());
    auto r = testing::run_program("/bin/sh", argv,
                                  {{"DOVREL_CONFIG_DIR", (root_ / (w + "-config")).string()},
                                   {"DOVREL_STORE", (root_ / "store").string()},
                                   {"DOVREL_MACHINE", w == "a" ? "Studio A" : "Laptop B"},
                                   {"DOVREL_SYNC_URL", std::nullopt},
                                   {"DOVREL_SYNC_TOKEN", std::nullopt}});
    EXPECT_EQ(r.exit_code, 0) << words[0] << ": " << r.err;
  };
  in_root('a', {"add", "Demo", "project"});
  in_root('b', {"import", "Demo", "b-projects"});
  for (char who : {'a', 'b'}) {
    JsonValue state = ok(who, {"state"});
    const JsonValue& path = *state.find("projects")->as_array().at(0).find("path");
    ASSERT_TRUE(path.is_string()) << who;
    EXPECT_TRUE(fs::path(path.as_string()).is_absolute()) << path.as_string();
    EXPECT_TRUE(fs::is_directory(path.as_string())) << path.as_string();
  }
}

// The id of the newest save in the project view's timeline whose message is `message`.
std::string save_id(const JsonValue& view, const std::string& message) {
  for (const auto& row : view.find("timeline")->as_array()) {
    if (row.find("message")->as_string() == message) return row.find("id")->as_string();
  }
  ADD_FAILURE() << "no save " << message;
  return "";
}

TEST_F(CliStore, TwoComputersForkResolveCompareAndRestore) {
  ok('a', {"add", "Demo", (root_ / "project").string()});
  ok('b', {"import", "Demo", (root_ / "b-projects").string()});
  // The copy down is named after the project's folder.
  const fs::path b_folder = root_ / "b-projects/project";
  ASSERT_TRUE(fs::exists(b_folder / "Song.als"));

  write_file(root_ / "project/Samples/a.wav", "from a");
  ok('a', {"save", "Demo", "A one"});
  write_file(b_folder / "Samples/b.wav", "from b");
  // Saving on a version that someone else already saved over is refused, then allowed as a fork.
  auto refused = on('b', {"save", "Demo", "B one"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_TRUE(refused.err.starts_with("error: FORK: ana saved a newer version (\"A one\")"))
      << refused.err;
  ok('b', {"save", "Demo", "B one", "--fork"});

  JsonValue view = ok('a', {"view", "Demo"});
  EXPECT_EQ(view.find("forked")->as_array().size(), 2u);
  const std::string a_one = save_id(view, "A one");
  const std::string b_one = save_id(view, "B one");

  JsonValue cmp = ok('a', {"compare", "Demo", a_one, b_one});
  EXPECT_EQ(cmp.find("samples_added")->as_array(), (records::JsonArray{"Samples/b.wav"}));
  EXPECT_EQ(cmp.find("samples_removed")->as_array(), (records::JsonArray{"Samples/a.wav"}));

  JsonValue files = ok('a', {"version-files", "Demo", b_one});
  std::map<std::string, std::string> change_of;
  for (const auto& f : files.as_array()) {
    change_of[f.find("path")->as_string()] = f.find("change")->as_string();
  }
  EXPECT_EQ(change_of.at("Samples/b.wav"), "new");
  EXPECT_EQ(change_of.at("Song.als"), "");

  EXPECT_EQ(ok('a', {"resolve", "Demo", b_one}).as_string(), "Continued with ben's \"B one\"");
  EXPECT_TRUE(ok('a', {"view", "Demo"}).find("forked")->as_array().empty());
  // Taking the set brings b up to the save that settled the fork first.
  EXPECT_EQ(ok('b', {"take", "Demo"}).as_string(),
            save_id(ok('b', {"view", "Demo"}), "Continued with ben's \"B one\""));
  EXPECT_TRUE(ok('b', {"handback", "Demo"}).is_null());
  // Going to ben's version brings its file here and takes a.wav away.
  write_file(root_ / "project/Samples/extra.wav", "unsaved");
  auto kept = on('a', {"restore", "Demo", b_one});
  EXPECT_EQ(kept.exit_code, 1) << kept.out;
  EXPECT_TRUE(fs::exists(root_ / "project/Samples/extra.wav"));
  EXPECT_EQ(ok('a', {"restore", "Demo", b_one, "--discard"}).as_string(), b_one);
  EXPECT_TRUE(fs::exists(root_ / "project/Samples/b.wav"));
  EXPECT_FALSE(fs::exists(root_ / "project/Samples/a.wav"));

  // Moving within the shared folder, or to the hosted service without signing in, is refused.
  struct Case {
    std::vector<std::string> words;
    std::string err;
  };
  for (const auto& c : std::vector<Case>{
           {{"move", "Demo", "folder"}, "error: \"Demo\" is there already.\n"},
           {{"move", "Demo", "Sync"}, "error: \"Demo\" is there already.\n"},
           {{"move", "Demo", "sync"}, "error: Sign in to Dovrel Sync first.\n"},
           {{"follow", "Demo"}, "error: \"Demo\" hasn't moved.\n"},
       }) {
    auto r = on('a', c.words);
    EXPECT_EQ(r.exit_code, 1) << c.words[2 % c.words.size()];
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(CliStore, MergeSetsPlansAndMergesThreeFiles) {
  const std::string song = (root_ / "project/Song.als").string();
  JsonValue plan = ok('a', {"merge-sets", song, song, song});
  EXPECT_TRUE(plan.find("items")->is_array());
  EXPECT_TRUE(plan.find("notes")->is_array());
  const fs::path out = root_ / "merged/Out.als";
  fs::create_directories(out.parent_path());
  JsonValue report = ok('a', {"merge-sets", song, song, song, out.string()});
  EXPECT_TRUE(report.is_object());
  // The merged set reads back as a set with the same tracks.
  JsonValue merged = ok('a', {"merge-sets", out.string(), song, out.string()});
  EXPECT_EQ(merged.find("items")->as_array(), plan.find("items")->as_array());
}

}  // namespace
}  // namespace dovrel::cli
