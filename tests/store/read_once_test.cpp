// Files are read as few times as their safety allows: a save hashes each new file while it puts
// it into the shared folder, and a restore leaves the hashes it checked for the next scan.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/hash_cache.h"
#include "store/versions_fixtures.h"

namespace dovrel::testing {
namespace {

using ::testing::Each;
using ::testing::EndsWith;
using ::testing::Not;

TEST_F(SharedSong, AFirstSaveStoresEveryNewFileWholeUnderItsHash) {
  for (int i = 0; i < 12; ++i) {
    write_file(ana_.folder / ("Samples/take " + std::to_string(i) + ".wav"),
               std::string(300 * 1024 + static_cast<std::size_t>(i), static_cast<char>('a' + i)));
  }
  // The same content twice is stored once.
  write_file(ana_.folder / "Samples/copy of kick.wav", "kick");
  records::Save start = save(ana_, "Start");
  ASSERT_EQ(start.files.size(), 15u);
  backend::FolderBackend place(store_, "Song");
  for (const auto& file : start.files) {
    auto hashed = platform::hash_file(ana_.folder / file.path);
    ASSERT_TRUE(hashed);
    EXPECT_EQ(file.hash, hashed->hash) << file.path;
    EXPECT_TRUE(place.has_file(file.hash, file.size)) << file.path;
  }
  EXPECT_EQ(files_below(store_ / "Song" / "files").size(), 14u);
  EXPECT_THAT(files_below(store_), Each(Not(EndsWith(".partial"))));

  // A file the version holds at that size is read, not copied again; a changed one goes up.
  write_new(ana_.folder / "Samples/kick.wav", "KICK");
  records::Save next = save(ana_, "Louder");
  EXPECT_THAT(next.changes, ::testing::ElementsAre("1 changed file(s)"));
  EXPECT_EQ(files_below(store_ / "Song" / "files").size(), 15u);
}

TEST_F(SharedSong, ARestoreLeavesTheHashesItCheckedForTheNextScan) {
  write_file(ana_.folder / "Samples/snare.wav", "snare");
  records::Save start = save(ana_, "Start");
  ben_goes_to(start.id);

  // Same size and time but other bytes: a scan that takes the restored hash doesn't read it.
  fs::path kick = ben_.folder / "Samples/kick.wav";
  auto written = fs::last_write_time(kick);
  write_file(kick, "KICK");
  fs::last_write_time(kick, written);
  // Changed after the restore: read again.
  write_new(ben_.folder / "Samples/snare.wav", "SNARE");

  auto scanned = ben_.as([&](records::Settings&) { return store::scan_project(ben_.folder); });
  ASSERT_TRUE(scanned) << scanned.error();
  std::map<std::string, std::string> hashes;
  for (const auto& file : *scanned) hashes[file.path] = file.hash;
  std::map<std::string, std::string> restored;
  for (const auto& file : start.files) restored[file.path] = file.hash;
  EXPECT_EQ(hashes.at("Samples/kick.wav"), restored.at("Samples/kick.wav"));
  EXPECT_EQ(hashes.at("Song.als"), restored.at("Song.als"));
  EXPECT_EQ(hashes.at("Samples/snare.wav"),
            platform::hash_file(ben_.folder / "Samples/snare.wav")->hash);
}

}  // namespace
}  // namespace dovrel::testing
