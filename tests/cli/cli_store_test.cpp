// The command line drives the store end to end: two configuration folders on one shared folder
// play two computers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "records/json.h"
#include "support/run_binary.h"

namespace dovrel::cli {
namespace {

namespace fs = std::filesystem;
using records::JsonValue;
using testing::run_dovrel;

class CliStore : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("dovrel-cli-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "store");
    fs::create_directories(root_ / "a-config");
    fs::create_directories(root_ / "b-config");
    fs::create_directories(root_ / "project");
    fs::create_directories(root_ / "b-projects");
    fs::copy_file(fs::path(DOVREL_CORPUS_DIR) / "als/alex7kom/Project.als",
                  root_ / "project/Song.als");
    write(root_ / "project/Samples/kick.wav", "kick");
  }
  void TearDown() override { fs::remove_all(root_); }

  static void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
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

  fs::path root_;
};

TEST_F(CliStore, AddStateChangesAndSave) {
  ok('a', {"add", "Demo", (root_ / "project").string()});
  // Adding publishes this computer's machine record once the project exists.
  EXPECT_FALSE(fs::is_empty(root_ / "store/Demo/machines"));
  JsonValue state = ok('a', {"state"});
  ASSERT_EQ(state.find("projects")->as_array().size(), 1u);
  EXPECT_EQ(state.find("machine")->as_string(), "Studio A");

  write(root_ / "project/Samples/snare.wav", "snare");
  JsonValue changes = ok('a', {"changes", "Demo"});
  EXPECT_EQ(changes.find("added")->as_array(), (records::JsonArray{"Samples/snare.wav"}));
  JsonValue lines = ok('a', {"save", "Demo", "Snare"});
  EXPECT_TRUE(lines.is_array());
  JsonValue view = ok('a', {"view", "Demo"});
  EXPECT_EQ(view.find("name")->as_string(), "Demo");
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

}  // namespace
}  // namespace dovrel::cli
