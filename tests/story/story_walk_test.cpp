// Who made what: the walk over a save's ancestry, and the story built from the saves of a project
// in the exchange place.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "records/json.h"
#include "store/store.h"
#include "story/story.h"
#include "support/temp_dir.h"

namespace dovrel::story {
namespace {

using records::Save;

// A track "id:name" with the given clip ids; "main" is the main track, "r..." a return track.
records::Track track(const std::string& id, const std::string& name,
                     std::vector<std::string> clips = {}) {
  records::Track t;
  t.id = id;
  t.name = name;
  t.kind = id == "main" ? "main" : id.starts_with("r") ? "return" : "audio";
  for (const auto& clip : clips) t.clips["AudioClip:" + clip] = {};
  return t;
}

Save save(std::string id, std::optional<std::string> parent, std::string user,
          std::map<std::string, std::vector<records::Track>> sets, std::string branch = "main") {
  Save s;
  s.id = std::move(id);
  s.parent = std::move(parent);
  s.user = std::move(user);
  s.branch = std::move(branch);
  for (auto& [path, tracks] : sets) s.sets[path].tracks = std::move(tracks);
  return s;
}

// "set/track: by {user: clips...}" for each row of the story.
std::vector<std::string> rows(const records::StoryView& v) {
  std::vector<std::string> out;
  for (const auto& m : v.made) {
    std::string line = m.set + "/" + m.track + ": " + m.by;
    for (const auto& [user, n] : m.clips) line += " " + user + "=" + std::to_string(n);
    out.push_back(line);
  }
  return out;
}

// "user saves/tracks/clips/changes", in the story's order.
std::vector<std::string> credits(const records::StoryView& v) {
  std::vector<std::string> out;
  for (const auto& c : v.credits) {
    out.push_back(c.user + " " + std::to_string(c.saves) + "/" + std::to_string(c.tracks) + "/" +
                  std::to_string(c.clips) + "/" + std::to_string(c.changes));
  }
  return out;
}

// The story of the saves as the project "Song" of a shared folder holds them.
class StoryOfSaves : public ::testing::Test {
 protected:
  records::StoryView story_of(const std::vector<Save>& saves,
                              std::optional<std::string> base = std::nullopt) {
    // Each story gets a project of its own in the one shared folder.
    const std::string project = "Song" + std::to_string(++projects_);
    backend::FolderBackend place(temp_.path(), project);
    for (const auto& s : saves) EXPECT_TRUE(store::put_save(place, s.id, s));
    records::Settings settings;
    settings.user = "ana";
    settings.machine = "Ana PC";
    settings.store_root = temp_.path();
    if (base)
      settings.projects[project] = {temp_.path() / "folder", base, "main", false, false, {}};
    return build_story(settings, project);
  }

  testing::TempDir temp_{"story"};
  int projects_ = 0;
};

TEST_F(StoryOfSaves, TwoPeopleOnOneLine) {
  Save a = save("s1", {}, "ana",
                {{"Song.als",
                  {track("1", "Drums", {"1"}), track("2", "Keys"), track("main", "Main", {"9"})}}});
  a.changes = {"+ Drums", "+ Keys"};
  Save b = save("s2", "s1", "ben",
                {{"Song.als",
                  {track("1", "Drums", {"1", "2"}), track("2", "Keys"), track("3", "Bass"),
                   track("r1", "A-Reverb"), track("main", "Main", {"9"})}}});
  b.changes = {"+ Bass"};
  const auto story = story_of({a, b});
  EXPECT_EQ(story.upto, "s2");
  // Return tracks count, the main track never does, not even its clips.
  EXPECT_EQ(rows(story),
            (std::vector<std::string>{"Song.als/Drums: ana ana=1 ben=1", "Song.als/Keys: ana",
                                      "Song.als/Bass: ben", "Song.als/A-Reverb: ben"}));
  EXPECT_EQ(credits(story), (std::vector<std::string>{"ana 1/2/1/2", "ben 1/2/1/1"}));
}

TEST_F(StoryOfSaves, TracksKeepTheirMakersAcrossLinesAndMerges) {
  Save start = save("s1", {}, "ana", {{"Song.als", {track("1", "Drums", {"1"})}}});
  // Ben's line starts from main and inherits main's makers; his new track and its clip are his.
  Save line =
      save("s2", "s1", "ben",
           {{"Song.als", {track("1", "Drums", {"1", "2"}), track("5", "Vox", {"1"})}}}, "ben-line");
  Save more =
      save("s3", "s1", "ana", {{"Song.als", {track("1", "Drums", {"1"}), track("3", "Bass")}}});
  // Ana merges Ben's line: his track 5 became 7 on main, and she adds a clip to it there.
  Save merged = save(
      "s4", "s3", "ana",
      {{"Song.als",
        {track("1", "Drums", {"1", "2"}), track("3", "Bass"), track("7", "Vox", {"1", "8"})}}});
  merged.merge = records::Merge{"s2", {{"Song.als", {{"5", "7"}}}}, {}};
  // Not in the ancestry: a later save of Ben's line never merged.
  Save later = save("s5", "s2", "ben", {{"Song.als", {track("6", "Pad")}}}, "ben-line");
  const auto story = story_of({start, line, more, merged, later}, "s4");
  EXPECT_EQ(story.upto, "s4");
  // Drums' second clip came to main with the merge save, which is Ana's: only tracks travel
  // through the merge's ids.
  EXPECT_EQ(rows(story),
            (std::vector<std::string>{"Song.als/Drums: ana ana=2", "Song.als/Bass: ana",
                                      "Song.als/Vox: ben ana=1 ben=1"}));
  EXPECT_EQ(credits(story), (std::vector<std::string>{"ana 3/2/3/0", "ben 1/1/1/0"}));
}

TEST_F(StoryOfSaves, ChangeLinesAreCreditedToWhoeverMadeThem) {
  Save start = save("s1", {}, "ana", {{"Song.als", {track("1", "1-MIDI")}}});
  start.changes = {"+ track '1-MIDI' (midi)"};
  // Ben renames on his line; Cleo takes it in; Ana brings the shared version into her line.
  Save rename = save("s2", "s1", "ben", {{"Song.als", {track("1", "Keys")}}}, "ben-line");
  rename.changes = {"~ track 'Keys':", "    renamed from '1-MIDI'"};
  Save taken = save("s3", "s1", "cleo", {{"Song.als", {track("1", "Keys")}}});
  taken.changes = {"~ track 'Keys':", "    renamed from '1-MIDI'", "note: Left out: Pads."};
  taken.merge = records::Merge{"s2", {}, {}};
  Save brought = save("s4", "s1", "ana", {{"Song.als", {track("1", "Keys")}}}, "ana-line");
  brought.changes = {"~ track 'Keys':", "    renamed from '1-MIDI'"};
  brought.merge = records::Merge{"s3", {}, {}};
  Save own =
      save("s5", "s4", "ana", {{"Song.als", {track("1", "Keys"), track("2", "Bass")}}}, "ana-line");
  own.changes = {"+ track 'Bass' (audio)"};
  const auto story = story_of({start, rename, taken, brought, own}, "s5");
  // The saves stay the ones who merged; the lines of both merges are Ben's.
  EXPECT_EQ(credits(story),
            (std::vector<std::string>{"ana 3/2/0/2", "ben 1/0/0/7", "cleo 1/0/0/0"}));
}

TEST_F(StoryOfSaves, RenamesDeletionsAndSets) {
  const auto story = story_of({
      save("s1", {}, "ana",
           {{"A.als", {track("1", "Drums"), track("2", "Keys")}},
            {"B.als", {track("1", "Other drums")}}}),
      // A new name keeps the maker; a track made again under a new id is the new maker's.
      save("s2", "s1", "ben",
           {{"A.als", {track("1", "Beat"), track("4", "Keys")}},
            {"B.als", {track("1", "Other drums")}}}),
  });
  EXPECT_EQ(rows(story), (std::vector<std::string>{"A.als/Beat: ana", "A.als/Keys: ben",
                                                   "B.als/Other drums: ana"}));
}

TEST_F(StoryOfSaves, CreditsOfEqualSumsComeInByteOrder) {
  const auto story = story_of({
      save("s1", {}, "amy", {{"A.als", {track("1", "One")}}}),
      save("s2", "s1", "Zed", {{"A.als", {track("1", "One"), track("2", "Two")}}}),
      save("s3", "s2", "bo", {{"A.als", {track("1", "One"), track("2", "Two")}}}),
  });
  EXPECT_EQ(credits(story), (std::vector<std::string>{"Zed 1/1/0/0", "amy 1/1/0/0", "bo 1/0/0/0"}));
}

TEST_F(StoryOfSaves, TheStoryRunsUpToTheBaseAndNeverThroughSafetyCopies) {
  Save first = save("s1", {}, "ana", {{"A.als", {track("1", "One")}}});
  Save safety = save("s2", "s1", "ana", {{"A.als", {track("1", "One"), track("2", "Two")}}});
  safety.safety = true;
  Save after = save("s3", "s2", "ben", {{"A.als", {track("1", "One"), track("2", "Two")}}});
  const std::vector<Save> all = {first, safety, after};
  struct Case {
    std::string what;
    std::optional<std::string> base;
    std::optional<std::string> upto;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      // The ancestry ends at the safety copy, so Ben's save is the first to have track 1.
      {"no base: the newest", std::nullopt, "s3", {"A.als/One: ben", "A.als/Two: ben"}},
      {"the base went back", "s1", "s1", {"A.als/One: ana"}},
      {"a safety copy as base", "s2", "s3", {"A.als/One: ben", "A.als/Two: ben"}},
      {"a base not among the saves", "s9", "s3", {"A.als/One: ben", "A.als/Two: ben"}},
  };
  for (const auto& c : cases) {
    const auto story = story_of(all, c.base);
    EXPECT_EQ(story.upto, c.upto) << c.what;
    EXPECT_EQ(rows(story), c.rows) << c.what;
  }
  EXPECT_EQ(*records::to_compact_json(story_of({safety})),
            "{\"made\":[],\"credits\":[],\"upto\":null}");
}

TEST(TrackMakers, TheMakersOfALinesHead) {
  Save first = save("s1", {}, "ana", {{"A.als", {track("1", "One"), track("main", "Main")}}});
  Save line = save("s2", "s1", "ben", {{"A.als", {track("1", "One"), track("2", "Two")}}}, "b");
  Save safety = save("s3", "s2", "ben", {{"A.als", {track("1", "One")}}}, "b");
  safety.safety = true;
  const std::vector<Save> all = {first, line, safety};
  using Makers = std::map<std::pair<std::string, std::string>, std::string>;
  EXPECT_EQ(find_track_makers(all, "s2"),
            (Makers{{{"A.als", "1"}, "ana"}, {{"A.als", "2"}, "ben"}}));
  EXPECT_TRUE(find_track_makers(all, "s3").empty());
  EXPECT_TRUE(find_track_makers(all, "nope").empty());
}

}  // namespace
}  // namespace dovrel::story
