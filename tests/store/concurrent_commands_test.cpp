// Two commands of one computer at the same moment, as two `dovrel cli` processes would run them:
// what each writes to the configuration folder survives the other.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "store/versions_fixtures.h"

namespace dovrel::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::SizeIs;

class OneComputer : public ::testing::Test {
 protected:
  TempDir dir_;
  fs::path config_ = dir_ / "config";
  fs::path store_ = dir_ / "store";
  ScopedEnv env_{{{"DOVREL_CONFIG_DIR", config_.string()},
                  {"DOVREL_MACHINE", std::nullopt},
                  {"DOVREL_STORE", std::nullopt}}};

  fs::path folder(const std::string& project) { return dir_ / (project + " Project"); }
};

// Every round is one command per project, both started together: each loads the settings, as a
// new process does, and saves a version of its own project.
TEST_F(OneComputer, TwoProjectsSavedAtOnceKeepBothBases) {
  const std::vector<std::string> projects{"Song", "Demo"};
  records::Settings setup;
  setup.user = "ana";
  setup.machine = "Studio";
  setup.install = "0123456789abcdef0123456789abcdef";
  setup.store_root = store_;
  for (const auto& p : projects) {
    write_file(folder(p) / (p + ".als"), live_set({"Bass"}));
    setup.projects[p] = {folder(p), std::nullopt, "main", false, false, {}};
  }
  fs::create_directories(config_);
  ASSERT_TRUE(store::save_settings(setup).ok());

  constexpr int kRounds = 20;
  std::barrier start(2);
  auto save_each_round = [&](const std::string& project) {
    for (int round = 0; round < kRounds; ++round) {
      write_new(folder(project) / (project + ".als"),
                live_set({"Bass", "Take " + std::to_string(round)}));
      start.arrive_and_wait();
      records::Settings settings = store::load_settings();
      auto saved = store::save_version(settings, project, "round " + std::to_string(round),
                                       std::nullopt, false);
      EXPECT_TRUE(saved) << project << " round " << round << ": " << saved.error();
    }
  };
  std::thread demo(save_each_round, "Demo");
  save_each_round("Song");
  demo.join();

  records::Settings after = store::load_settings();
  for (const auto& p : projects) {
    SCOPED_TRACE(p);
    backend::FolderBackend place(store_, p);
    std::vector<records::Save> saves = store::load_saves(place).saves;
    EXPECT_THAT(saves, SizeIs(kRounds));
    // A lost base would have made a later save a fork against this computer's own.
    EXPECT_THAT(store::branch_heads(saves, "main"), SizeIs(1));
    auto newest = store::latest_on_branch(saves, "main");
    ASSERT_TRUE(newest.has_value());
    EXPECT_EQ(after.projects[p].base, newest->id);
  }
}

// While one update of the journal works, another records a step of the folder that is gone
// again by the time the first one writes; that step stays in the journal.
TEST_F(OneComputer, AJournalStepAnotherUpdateRecordedMeanwhileIsKept) {
  records::Settings settings;
  settings.machine = "Studio";
  settings.install = "0123456789abcdef0123456789abcdef";
  settings.store_root = store_;
  settings.projects["Song"] = {folder("Song"), std::nullopt, "main", false, false, {}};
  const fs::path set = folder("Song") / "Song.als";
  write_new(set, live_set({"Bass"}));
  ASSERT_TRUE(store::update_journal(settings, "Song"));

  write_new(set, live_set({"Bass", "Pad"}));
  bool other_ran = false;
  platform::ScopedClock clock([&] {
    if (!other_ran) {
      other_ran = true;
      write_new(set, live_set({"Bass", "Drums"}));
      EXPECT_TRUE(store::update_journal(settings, "Song"));
      write_new(set, live_set({"Bass", "Pad"}));
    }
    return std::chrono::system_clock::time_point(std::chrono::seconds(1706715902));
  });
  ASSERT_TRUE(store::update_journal(settings, "Song"));
  ASSERT_TRUE(other_ran);

  std::vector<records::Entry> entries = store::read_journal(settings, "Song").entries;
  ASSERT_THAT(entries, SizeIs(2));
  EXPECT_THAT(entries[0].lines, Contains(HasSubstr("Drums")));
  EXPECT_THAT(entries[1].lines, Contains(HasSubstr("Pad")));
}

}  // namespace
}  // namespace dovrel::testing
