// This computer's machine record, published into the projects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "records/json.h"
#include "views/project_view_fixture.h"
#include "views/views.h"

namespace dovrel::views {
namespace {

using dovrel::testing::TwoComputerStore;
namespace fs = std::filesystem;

TEST(PublishMachine, WritesOnlyWhatChangedAndNeverFails) {
  TwoComputerStore store;
  records::Settings& settings = store.settings();
  fs::remove_all(settings.store_root / "Song" / "machines");
  fs::path record = settings.store_root / "Song" / "machines" / "ia.json";
  auto stored = [&] {
    auto m = records::from_json_text<records::Machine>(testing::read_file(record));
    EXPECT_TRUE(m.ok());
    return m.ok() ? *m : records::Machine{};
  };
  publish_machine(settings, "Song");
  EXPECT_EQ(stored().user, "Ana");
  // Mark the stored record: a record that says the same apart from its time isn't written again.
  records::Machine marked = stored();
  marked.updated = "marked";
  testing::write_file(record, *records::to_pretty_json(marked));
  publish_machine(settings, "Song");
  EXPECT_EQ(stored().updated, "marked");
  settings.user = "Ana B.";
  publish_machine(settings, "Song");
  EXPECT_EQ(stored().user, "Ana B.");
  EXPECT_NE(stored().updated, "marked");

  // Without an install id the record is named by the machine name made file-safe.
  settings.install.clear();
  publish_machine(settings, "Song");
  EXPECT_TRUE(fs::exists(settings.store_root / "Song" / "machines" / "Ana-PC.json"));

  // A name nobody shared, or that isn't on this computer, doesn't become a project by publishing.
  publish_machine(settings, "Typo");
  EXPECT_FALSE(fs::exists(settings.store_root / "Typo"));

  // A store that can't be written to is no failure of the caller.
  settings.store_root = store.folder() / "notes.txt";
  publish_machine(settings, "Song");
}

TEST(PublishMachine, TheLoopVisitsEveryLocalProject) {
  TwoComputerStore store;
  records::Settings settings = store.settings();
  for (const char* name : {"B", "A", "C"}) {
    settings.projects[name] =
        records::LocalProject{store.temp() / name, std::nullopt, "main", false, false, {}};
  }
  settings.sync = records::SyncAccount{"https://sync.example", {{"Hosted only", "p1"}}, {}, ""};
  publish_machine_loop(settings);
  for (const char* name : {"A", "B", "C", "Song"}) {
    EXPECT_TRUE(fs::exists(settings.store_root / name / "machines" / "ia.json")) << name;
  }
  EXPECT_FALSE(fs::exists(settings.store_root / "Hosted only"));
}

}  // namespace
}  // namespace dovrel::views
