// File names that can't travel: names Windows refuses stop the save on the computer that makes
// it; names the scan can't store at all stay out of saves, and the musician is told which.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "records/json.h"
#include "store/versions_fixtures.h"

namespace dovrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST_F(SharedSong, ASaveHoldingANameWindowsCantUseIsRefusedBeforeAnythingIsShared) {
  struct Case {
    std::string path;
  };
  // Windows reserves device names such as AUX, CON and LPT3 in upper or lower case and with or
  // without an extension, refuses characters such as * and ?, and drops a trailing dot.
  // "Takes?/kick.wav" has its fault in the folder's name, yet the message gives the file's whole
  // path.
  const std::vector<Case> cases{
      {"Aux.wav"}, {"con.wav"}, {"a*b.wav"}, {"Mix."}, {"Takes?/kick.wav"}, {"Samples/LPT3"},
  };
  for (const auto& c : cases) {
    write_file(ana_.folder / c.path, "take");
    EXPECT_EQ(refusal(ana_, "Start"),
              c.path +
                  " has a name Windows can't use, so nobody could take this version. Rename "
                  "it, then save again.")
        << c.path;
    EXPECT_THAT(saves(), IsEmpty()) << c.path;
    EXPECT_THAT(files_below(store_), IsEmpty()) << c.path;
    // Without this the next case would hold two bad names and get the wording for several. Only
    // the file goes: the empty folder "Takes?" stays, and the save at the end succeeds in spite of
    // it.
    fs::remove(ana_.folder / c.path);
  }
  // Once renamed, the same folder saves.
  write_file(ana_.folder / "Aux bus.wav", "take");
  EXPECT_EQ(save(ana_, "Start").files.size(), 3u);
}

TEST_F(SharedSong, ManyUnusableNamesAreCountedAfterTheFirstFew) {
  save(ana_, "Start");
  // The message sorts by bytes, not by the order written here: 'u' comes before '|', so aux.wav
  // leads a|b.wav. Three names are spelled out, and e>f.wav and nul.txt become "2 more".
  for (const char* name : {"a|b.wav", "aux.wav", "c<d.wav", "e>f.wav", "nul.txt"}) {
    write_file(ana_.folder / name, "x");
  }
  EXPECT_EQ(refusal(ana_, "More"),
            "aux.wav, a|b.wav, c<d.wav and 2 more have names Windows can't use, so nobody could "
            "take this version. Rename them, then save again.");
  EXPECT_EQ(saves().size(), 1u);
}

TEST_F(SharedSong, NamesTheScanCantStoreAreLeftOutAndNamedWithWhy) {
  struct Case {
    std::string name;
    std::string shown;
    std::string why;
  };
  // The byte 0xff can't occur in UTF-8, so it is shown as the replacement character, whose bytes
  // are ef bf bd.
  const std::vector<Case> cases{
      {"a:b.wav", "a:b.wav", "a \":\" in its name"},
      {"back\\slash.wav", "back\\slash.wav", "a \"\\\" in its name"},
      {"tab\there.wav", "tab\there.wav", "a control character in its name"},
      {"Bad\xff.wav", "Bad\xef\xbf\xbd.wav", "its name isn't valid text"},
      {"Odd: folder/kick.wav", "Odd: folder/kick.wav", "a \":\" in its name"},
  };
  for (const auto& c : cases) {
    write_file(ana_.folder / c.name, "take");
    auto changes = ana_.as([&](records::Settings& s) { return store::local_changes(s, "Song"); });
    ASSERT_TRUE(changes) << changes.error();
    EXPECT_EQ(changes->left_out,
              (std::vector<std::pair<std::string, std::string>>{{c.shown, c.why}}))
        << c.name;
    // Removing the first part of the path takes a bad folder away whole, so the next case finds
    // one name left out.
    fs::remove_all(ana_.folder / fs::path(c.name).begin()->string());
  }

  // With all five present the save still goes through, holding just the two files the folder
  // started with.
  for (const auto& c : cases) write_file(ana_.folder / c.name, "take");
  records::Save start = save(ana_, "Start");
  EXPECT_THAT(start.files, ::testing::SizeIs(2));
  ASSERT_FALSE(start.changes.empty());
  EXPECT_EQ(start.changes.back(),
            "note: 5 file(s) stay out of your saves because of their names, so nobody else gets "
            "them: Bad\xef\xbf\xbd.wav (its name isn't valid text), Odd: folder/kick.wav (a \":\" "
            "in its name), a:b.wav (a \":\" in its name) and 2 more. Rename them to share them.");
}

TEST_F(SharedSong, AFolderWithNothingLeftOutSavesWithoutANote) {
  records::Save start = save(ana_, "Start");
  EXPECT_THAT(start.changes, IsEmpty());
  auto changes = ana_.as([&](records::Settings& s) { return store::local_changes(s, "Song"); });
  ASSERT_TRUE(changes);
  EXPECT_THAT(changes->left_out, IsEmpty());
  EXPECT_THAT(*records::to_compact_json(*changes),
              ::testing::Not(::testing::HasSubstr("left_out")));
}

}  // namespace
}  // namespace dovrel::testing
