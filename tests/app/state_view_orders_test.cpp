// The orders of the state view: project names ignoring case, activity newest first.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/state_view.h"
#include "store/rfc3339.h"
#include "store/store.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace dovrel::app {
namespace {

using dovrel::testing::ScopedEnv;
using dovrel::testing::TempDir;
using ::testing::ElementsAre;

std::vector<std::string> listed(const records::AppState& state) {
  std::vector<std::string> names;
  for (const auto& p : state.projects) names.push_back(p.name);
  return names;
}

TEST(StateViewOrder, ProjectsByNameIgnoringCaseEachOnce) {
  TempDir temp;
  ScopedEnv env({{"DOVREL_CONFIG_DIR", (temp / "Config").string()}});
  records::Settings settings;
  settings.store_root = temp / "Store";
  // In the shared folder (a folder with saves is a project; one without isn't).
  for (const char* name : {"beta", "Alpha", "Band"}) {
    std::filesystem::create_directories(settings.store_root / name / "saves");
  }
  std::filesystem::create_directories(settings.store_root / "not a project");
  // On this computer: one also in the shared folder, two new ones.
  for (const char* name : {"alpha2", "beta", "band"}) {
    settings.projects[name] =
        records::LocalProject{temp / name, std::nullopt, "main", false, false, {}};
  }
  EXPECT_THAT(listed(build_app_state(settings)),
              ElementsAre("Alpha", "alpha2", "Band", "band", "beta"));
}

TEST(StateViewOrder, NameOrderLowerCasesFullyThenComparesBytes) {
  EXPECT_TRUE(name_order_less("Alpha", "alpha2"));  // a prefix comes first
  EXPECT_FALSE(name_order_less("alpha2", "Alpha"));
  EXPECT_TRUE(name_order_less("alpha2", "beta"));
  EXPECT_FALSE(name_order_less("Band", "band"));  // equal: a stable sort keeps them as found
  EXPECT_FALSE(name_order_less("band", "Band"));
  EXPECT_FALSE(name_order_less("\u00c9tude", "zebra"));       // é sorts after z, as bytes
  EXPECT_FALSE(name_order_less("\u00c9tude", "\u00e9tude"));  // É lower-cases to é
}

TEST(StateViewOrder, ActivityTimesAreMomentsNotTexts) {
  struct Case {
    std::string time;
    std::int64_t millis;
  };
  std::vector<Case> cases{
      {"1970-01-01T00:00:00+00:00", 0},
      {"2024-03-02T09:30:00+01:00", 1709368200000},
      {"2024-03-02T08:30:00Z", 1709368200000},
      {"2024-03-02t08:30:00.123456789z", 1709368200123},
      {"2024-03-02 08:30:00.5-00:30", 1709370000500},
      {"2024-02-29T00:00:00+00:00", 1709164800000},  // a leap day
      {"2023-02-29T00:00:00+00:00", 0},              // not one
      {"2024-03-02T08:30:00", 0},                    // no offset
      {"2024-03-02T24:00:00+00:00", 0},
      {"2024-03-02T08:30:00.+00:00", 0},
      {"2024-03-02T08:30:00+00:00 ", 0},
      {"yesterday", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(time_order_millis(c.time), c.millis) << c.time;
}

}  // namespace
}  // namespace dovrel::app
