// Comparing versions, the files of a version, the sets of a version, and the lookups over a
// loaded history.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/versions_fixtures.h"

namespace dovrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A set whose one track uses a VST3 plug-in.
std::string set_with_plugin(const std::string& plugin) {
  // Both names of the track are "Vox". The plug-in's name goes into the XML unescaped, so it must
  // not contain quotes or markup characters.
  return "<Ableton Creator=\"Live 12\"><LiveSet><Tracks><AudioTrack Id=\"1\"><Name><EffectiveName "
         "Value=\"Vox\" /><UserName Value=\"Vox\" /></Name><DeviceChain><DeviceChain><Devices>"
         "<PluginDevice Id=\"1\"><PluginDesc><Vst3PluginInfo Id=\"0\"><Name Value=\"" +
         plugin +
         "\" /></Vst3PluginInfo></PluginDesc></PluginDevice></Devices></DeviceChain>"
         "</DeviceChain></AudioTrack></Tracks></LiveSet></Ableton>";
}

TEST_F(SharedSong, ComparingTwoVersionsSetBySetAndFileByFile) {
  write_new(ana_.folder / "Song.als", set_with_plugin("Delay"));
  records::Save start = save(ana_, "Start");
  // A version compared with itself: the set is still listed, present on both sides, but with no
  // lines and no bytes added.
  auto same = ana_.as(
      [&](records::Settings& s) { return store::compare_saves(s, "Song", start.id, start.id); });
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(same->a, "Ana: \"Start\"");
  ASSERT_EQ(same->sets.size(), 1u);
  EXPECT_TRUE(same->sets[0].a && same->sets[0].b);
  EXPECT_THAT(same->sets[0].lines, IsEmpty());
  EXPECT_THAT(same->plugins_added, IsEmpty());
  EXPECT_EQ(same->bytes_added, 0u);

  write_new(ana_.folder / "Song.als", set_with_plugin("Reverb"));
  write_new(ana_.folder / "Other.als", live_set({}));
  // The bytes stay the same, yet samples are compared by path, so the rename counts as one removed
  // and one added.
  fs::rename(ana_.folder / "Samples/kick.wav", ana_.folder / "Samples/kick2.wav");
  // "local" stands for the project folder as it is now, with changes that haven't been saved.
  auto local = ana_.as(
      [&](records::Settings& s) { return store::compare_saves(s, "Song", start.id, "local"); });
  ASSERT_TRUE(local) << local.error();
  EXPECT_EQ(local->b, "your current version");
  ASSERT_EQ(local->sets.size(), 2u);
  // Sets come in order of path, which puts the new Other.als before Song.als, so the indexes here
  // are fixed.
  EXPECT_EQ(local->sets[0].path, "Other.als");
  EXPECT_THAT(local->sets[0].lines, ElementsAre("new set"));
  EXPECT_FALSE(local->sets[0].a);
  EXPECT_EQ(local->sets[1].path, "Song.als");
  EXPECT_THAT(local->plugins_added, ElementsAre("Reverb (VST3)"));
  EXPECT_THAT(local->plugins_removed, ElementsAre("Delay (VST3)"));
  EXPECT_THAT(local->samples_added, ElementsAre("Samples/kick2.wav"));
  EXPECT_THAT(local->samples_removed, ElementsAre("Samples/kick.wav"));
  // The four bytes of "kick" under its new name. The new set and the rewritten one don't count
  // towards this number.
  EXPECT_EQ(local->bytes_added, 4u);

  // The other way round.
  auto back = ana_.as(
      [&](records::Settings& s) { return store::compare_saves(s, "Song", "local", start.id); });
  ASSERT_TRUE(back);
  // With the sides swapped, Other.als exists only in the first version and so reads as deleted.
  EXPECT_THAT(back->sets[0].lines, ElementsAre("set deleted"));
  EXPECT_THAT(back->samples_added, ElementsAre("Samples/kick.wav"));
}

TEST_F(SharedSong, TheFilesOfAVersionWithTheirChangesAndWhereTheyAre) {
  write_new(ana_.folder / "b.wav", "b");
  write_new(ana_.folder / "a/clip.wav", "clip");
  records::Save start = save(ana_, "Start");
  write_new(ana_.folder / "b.wav", "bb");
  fs::rename(ana_.folder / "a/clip.wav", ana_.folder / "a/clip2.wav");
  records::Save next = save(ana_, "Next");
  fs::remove(ana_.folder / "Samples/kick.wav");
  fs::remove(ana_.folder / "a/clip2.wav");
  // The link leads to a file that exists, so simply following it would find something. A link at a
  // sample's path must still not count as the file being here.
  fs::create_symlink(ana_.folder / "b.wav", ana_.folder / "a/clip2.wav");

  // Flattens each row to "path change here". An unchanged file leaves the middle empty: "b.wav
  // here" has two spaces, and an absent unchanged file ends in one.
  auto rows = [&](const std::string& id) {
    auto listed =
        ana_.as([&](records::Settings& s) { return store::list_version_files(s, "Song", id); });
    EXPECT_TRUE(listed) << listed.error();
    std::vector<std::string> out;
    for (const auto& row : *listed) {
      std::string change = row.change == records::FileChangeKind::New       ? "new"
                           : row.change == records::FileChangeKind::Changed ? "changed"
                                                                            : "";
      out.push_back(row.path + " " + change + (row.here ? " here" : ""));
    }
    return out;
  };
  // The first version has nothing before it, so no file is marked new. b.wav counts as here
  // although the folder now holds "bb" instead of "b": the path decides, not the content.
  EXPECT_THAT(rows(start.id),
              ElementsAre("a/clip.wav ", "b.wav  here", "Samples/kick.wav ", "Song.als  here"));
  // The renamed clip is new at its new path. Lower and upper case sort together, so "b.wav" comes
  // before "Samples".
  EXPECT_THAT(rows(next.id), ElementsAre("a/clip2.wav new", "b.wav changed here",
                                         "Samples/kick.wav ", "Song.als  here"));
  // With no project folder registered on Ben's computer, the files can still be listed but none
  // can be here.
  ben_.settings.projects.clear();
  auto elsewhere =
      ben_.as([&](records::Settings& s) { return store::list_version_files(s, "Song", next.id); });
  for (const auto& row : *elsewhere) EXPECT_FALSE(row.here) << row.path;
}

TEST_F(SharedSong, TheSetsOfTheLatestVersionComeFromMainFirst) {
  records::Save side = save(ana_, "Side", "Ana's line");
  auto sets =
      ana_.as([](records::Settings& s) { return store::get_save_sets(s, "Song", "latest"); });
  ASSERT_TRUE(sets);
  EXPECT_EQ(sets->id, side.id);  // nothing on main: the newest of any branch
  write_new(ana_.folder / "Song.als", live_set({"Bass", "Keys"}));
  records::Save shared = save(ana_, "Shared", "main");
  write_new(ana_.folder / "Song.als", live_set({"Bass", "Keys", "Pad"}));
  // Newer than the save on main, so choosing by age alone would now give the wrong answer.
  save(ana_, "Later side", "Ana's line", true);
  sets = ana_.as([](records::Settings& s) { return store::get_save_sets(s, "Song", "latest"); });
  EXPECT_EQ(sets->id, shared.id);
  EXPECT_EQ(sets->sets, shared.sets);
}

// Fills in just the fields the lookups follow, with ids chosen by hand so that their order is
// known.
records::Save saved(std::string id, std::optional<std::string> parent,
                    std::string branch = "main") {
  records::Save s;
  s.id = std::move(id);
  s.parent = std::move(parent);
  s.branch = std::move(branch);
  return s;
}

TEST(HistoryLookups, LatestOnBranchAndAncestors) {
  // A is the root, with B, C and L as its children. S is a safety copy made from C, and M
  // continues B while merging L.
  std::vector<records::Save> saves{saved("A", std::nullopt), saved("B", "A"), saved("C", "A"),
                                   saved("L", "A", "line"), saved("S", "C", "safe")};
  saves[4].safety = true;
  saves.push_back(saved("M", "B"));
  saves.back().merge = records::Merge{"L", {}, {}};
  EXPECT_EQ(store::latest_on_branch(saves, "main")->id, "M");  // heads C and M: the larger id
  // Being merged into M doesn't take L out of its own line: it is still the latest there.
  EXPECT_EQ(store::latest_on_branch(saves, "line")->id, "L");
  // The branch has a save, but a safety copy never counts as the latest.
  EXPECT_EQ(store::latest_on_branch(saves, "safe"), std::nullopt);
  EXPECT_EQ(store::latest_on_branch(saves, "none"), std::nullopt);
  // Both the parent and the merged save are followed: M leads to B and L, and both lead to A. M
  // itself is included, while C and S lie on another path.
  EXPECT_EQ(store::ancestors_of(saves, "M"), (std::set<std::string>{"A", "B", "L", "M"}));
  // An id not in the history gives a set of just itself, not an empty one.
  EXPECT_EQ(store::ancestors_of(saves, "gone"), (std::set<std::string>{"gone"}));
}

}  // namespace
}  // namespace dovrel::testing
