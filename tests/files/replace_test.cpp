#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "files/files.h"
#include "platform/platform.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace dovrel::files {
namespace {

namespace fs = std::filesystem;
using dovrel::testing::names_in;
using dovrel::testing::read_file;
using dovrel::testing::TempDir;
using dovrel::testing::write_file;

constexpr std::string_view kChanged = "Song.als changed meanwhile.";

class ReplaceTest : public ::testing::Test {
 protected:
  TempDir temp_{"replace"};
  fs::path dir_ = temp_.path();
  fs::path set_ = dir_ / "Song.als";
};

TEST_F(ReplaceTest, ReplacesTheFileThatWasRead) {
  write_file(set_, "old");
  auto read = read_for_replace(set_);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->bytes, "old");
  ASSERT_TRUE(replace_if_unchanged(set_, "new", read->state, kChanged));
  EXPECT_EQ(read_file(set_), "new");
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"Song.als"});
}

// Each way a DAW's save can land between the read and the replace: in place with other bytes,
// in place with bytes of the same size at the same time (only the hash tells), through a new file
// renamed over the set, or the set taken away. Every time the newer file is kept byte for byte.
TEST_F(ReplaceTest, AFileChangedBeforeTheReplaceIsLeftAlone) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> save;
    const char* after;  // none: nothing there
    // Read an hour after the file last changed, so no hash of it is kept: only the system's
    // change time tells a file rewritten in place with its size and time set back.
    bool long_after = false;
  };
  const std::vector<Case> cases = {
      {"written in place", [](const fs::path& p) { write_file(p, "saved in Live"); },
       "saved in Live"},
      {"same size and time",
       [](const fs::path& p) {
         auto time = fs::last_write_time(p);
         write_file(p, "OLD");
         fs::last_write_time(p, time);
       },
       "OLD"},
      {"same size and time, long after it last changed",
       [](const fs::path& p) {
         auto time = fs::last_write_time(p);
         write_file(p, "OLD");
         fs::last_write_time(p, time);
       },
       "OLD", true},
      {"renamed over",
       [](const fs::path& p) {
         write_file(p.string() + ".new", "renamed in");
         fs::rename(p.string() + ".new", p);
       },
       "renamed in"},
      {"taken away", [](const fs::path& p) { fs::remove(p); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(set_, "old");
    std::optional<platform::ScopedClock> later;
    if (c.long_after) {
      later.emplace([] { return std::chrono::system_clock::now() + std::chrono::hours(1); });
    }
    auto read = read_for_replace(set_);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->state.hash.has_value(), !c.long_after);
    ScopedBeforeReplace hook(c.save);
    Status replaced = replace_if_unchanged(set_, "new", read->state, kChanged);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error(), kChanged);
    if (c.after) {
      EXPECT_EQ(read_file(set_), c.after);
      EXPECT_EQ(names_in(dir_), std::vector<std::string>{"Song.als"});
    } else {
      EXPECT_TRUE(names_in(dir_).empty());
    }
  }
}

// A new file (a package written afresh) goes in only while nothing has come to its place, and
// replaces one only while that is still the one seen at the start.
TEST_F(ReplaceTest, ADraftGoesWhereTheFileWasAsSeen) {
  fs::path package = dir_ / "Song stems.dawproject";
  fs::path draft = dir_ / "draft";
  ReadState nothing = state_for_replace(package);
  write_file(draft, "first");
  ASSERT_TRUE(place_if_unchanged(draft, package, nothing, kChanged));
  EXPECT_EQ(read_file(package), "first");

  ReadState first = state_for_replace(package);
  write_file(draft, "second");
  {
    ScopedBeforeReplace hook([](const fs::path& p) { write_file(p, "opened and saved"); });
    EXPECT_FALSE(place_if_unchanged(draft, package, first, kChanged));
  }
  EXPECT_EQ(read_file(package), "opened and saved");
  EXPECT_FALSE(fs::exists(draft));

  write_file(draft, "third");
  EXPECT_FALSE(place_if_unchanged(draft, package, nothing, kChanged));
  EXPECT_EQ(read_file(package), "opened and saved");
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"Song stems.dawproject"});
}

TEST_F(ReplaceTest, BackupsTakeNamesNoEarlierOneHas) {
  auto first = write_backup(dir_, "Song.als", "before stems", "one");
  auto second = write_backup(dir_, "Song.als", "before stems", "two");
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(read_file(*first), "one");
  EXPECT_EQ(read_file(*second), "two");
  EXPECT_TRUE(first->filename().string().starts_with("Song [before stems "));
  EXPECT_EQ(first->parent_path(), dir_ / "Backup");
}

}  // namespace
}  // namespace dovrel::files
