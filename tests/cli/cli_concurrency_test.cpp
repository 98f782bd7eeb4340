// Two `dovrel cli` processes of one computer at the same moment on one project: neither makes
// the other's work a fork, and the folder and its settings entry tell one story afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "backend/backend.h"
#include "records/json.h"
#include "store/store.h"
#include "support/files.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace dovrel::cli {
namespace {

namespace fs = std::filesystem;
using dovrel::testing::write_file;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::run_dovrel;
using ::testing::SizeIs;
using ::testing::StartsWith;

class TwoCommandsAtOnce : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "store");
    fs::create_directories(root_ / "project");
    fs::copy_file(dovrel::testing::corpus_file("als/alex7kom/Project.als"),
                  root_ / "project/Song.als");
    write_file(root_ / "project/Samples/kick.wav", "kick");
    ASSERT_EQ(on({"add", "Demo", (root_ / "project").string()}).exit_code, 0);
  }

  testing::RunResult on(std::vector<std::string> words) {
    words.insert(words.begin(), "cli");
    return run_dovrel(words, {{"DOVREL_CONFIG_DIR", (root_ / "config").string()},
                              {"DOVREL_STORE", (root_ / "store").string()},
                              {"DOVREL_MACHINE", "Studio"},
                              {"DOVREL_USER", "ana"},
                              {"DOVREL_SYNC_URL", std::nullopt},
                              {"DOVREL_SYNC_TOKEN", std::nullopt}});
  }

  // Runs both commands at the same moment.
  std::pair<testing::RunResult, testing::RunResult> at_once(std::vector<std::string> first,
                                                            std::vector<std::string> second) {
    testing::RunResult other;
    std::thread t([&] { other = on(second); });
    testing::RunResult mine = on(first);
    t.join();
    return {mine, other};
  }

  std::vector<records::Save> saves() {
    backend::FolderBackend place(root_ / "store", "Demo");
    return store::load_saves(place).saves;
  }

  // What the folder holds against the save its settings entry names: nothing, when the two agree.
  std::string unsaved_changes() {
    auto r = on({"changes", "Demo"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    auto v = records::from_json_text<records::LocalChanges>(r.out);
    EXPECT_TRUE(v.ok()) << r.out;
    if (!v) return r.out;
    std::string out;
    for (const auto* list : {&v->added, &v->modified, &v->removed}) {
      for (const auto& path : *list) out += path + " ";
    }
    return out;
  }

  dovrel::testing::TempDir temp_{"cli-at-once"};
  fs::path root_ = temp_.path();
};

TEST_F(TwoCommandsAtOnce, TwoSavesOfOneProjectMakeNoForkAgainstThisComputersOwn) {
  for (int round = 0; round < 8; ++round) {
    write_file(root_ / "project/Samples" / ("take " + std::to_string(round) + ".wav"), "take");
    auto [mine, other] = at_once({"save", "Demo", "mine"}, {"save", "Demo", "other"});
    // The one that came second found nothing left to save, or saved on top of the first.
    for (const auto* r : {&mine, &other}) {
      EXPECT_THAT(r->exit_code == 0 ? std::string("saved") : r->err,
                  AnyOf("saved", StartsWith("error: Nothing changed since the last save.")))
          << "round " << round;
    }
  }
  std::vector<records::Save> all = saves();
  EXPECT_THAT(store::branch_heads(all, "main"), SizeIs(1));
  EXPECT_EQ(unsaved_changes(), "");
}

// A restore that throws away an unsaved file, beside a save of that file.
TEST_F(TwoCommandsAtOnce, ASaveBesideARestoreLeavesTheFolderAsItsBaseSays) {
  for (int round = 0; round < 6; ++round) {
    const std::string newest = store::latest_on_branch(saves(), "main")->id;
    write_file(root_ / "project/Samples" / ("extra " + std::to_string(round) + ".wav"),
               std::string(200000, 'x'));
    auto [restored, saved] =
        at_once({"restore", "Demo", newest, "--discard"}, {"save", "Demo", "extra"});
    EXPECT_EQ(restored.exit_code, 0) << restored.err;
    EXPECT_EQ(unsaved_changes(), "") << "round " << round;
    EXPECT_THAT(store::branch_heads(saves(), "main"), SizeIs(1)) << "round " << round;
    // The next round starts from the newest version again.
    auto back = on({"restore", "Demo", store::latest_on_branch(saves(), "main")->id, "--discard"});
    ASSERT_EQ(back.exit_code, 0) << back.err;
  }
}

}  // namespace
}  // namespace dovrel::cli
