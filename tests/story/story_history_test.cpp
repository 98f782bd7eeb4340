// The story of a real set's history: three versions of one Live set from the corpus, saved in
// turn by two computers through the store.
#include "story/story.h"

#include <gtest/gtest.h>

#include "store/versions_fixtures.h"

namespace dovrel::story {
namespace {

namespace fs = std::filesystem;
using testing::SharedSong;

class StoryHistory : public SharedSong {
 protected:
  // The corpus set as this computer's Song.als, then a save of it.
  records::Save save_corpus_set(testing::Computer& c, const std::string& rel,
                                const std::string& message) {
    fs::copy_file(testing::corpus_file(rel), c.folder / "Song.als",
                  fs::copy_options::overwrite_existing);
    testing::write_new(c.folder / "marker.txt", message);  // a new modification time, surely seen
    return save(c, message);
  }
  void go_to(testing::Computer& c, const std::string& id) {
    auto gone = c.as([&](records::Settings& s) { return store::go_to_save(s, "Song", id, false); });
    ASSERT_TRUE(gone) << gone.error();
  }
  records::StoryView story_here(testing::Computer& c) {
    return c.as([](records::Settings& s) { return build_story(s, "Song"); });
  }
};

TEST_F(StoryHistory, ARenamedTrackKeepsItsMakerAndItsClipsGoToWhoeverAddedThem) {
  // One audio track; Ben's version names it and fills it with four clips; Ana's changes tempo.
  records::Save start = save_corpus_set(ana_, "als/dawtool/automation.als", "Start");
  ben_goes_to(start.id);
  records::Save clips = save_corpus_set(ben_, "als/dawtool/example-120.als", "Clips");
  go_to(ana_, clips.id);
  records::Save faster = save_corpus_set(ana_, "als/dawtool/example-140.als", "Faster");
  ASSERT_FALSE(clips.changes.empty());

  records::StoryView story = story_here(ana_);
  EXPECT_EQ(story.upto, faster.id);
  ASSERT_EQ(story.made.size(), 1u);
  EXPECT_EQ(story.made[0],
            (records::MadeTrack{"Song.als", "1-divineboys-v1", "audio", "Ana", {{"Ben", 4}}}));
  ASSERT_EQ(story.credits.size(), 2u);
  EXPECT_EQ(story.credits[0],
            (records::Credit{"Ben", 1, 0, 4, std::uint64_t(clips.changes.size())}));
  EXPECT_EQ(story.credits[1],
            (records::Credit{"Ana", 2, 1, 0,
                             std::uint64_t(start.changes.size() + faster.changes.size())}));

  // Gone back to the first version, the story ends there: Ben's work is not part of it.
  go_to(ana_, start.id);
  story = story_here(ana_);
  EXPECT_EQ(story.upto, start.id);
  ASSERT_EQ(story.made.size(), 1u);
  EXPECT_EQ(story.made[0], (records::MadeTrack{"Song.als", "1-Audio", "audio", "Ana", {}}));
  EXPECT_EQ(story.credits,
            (std::vector<records::Credit>{{"Ana", 1, 1, 0, std::uint64_t(start.changes.size())}}));
}

}  // namespace
}  // namespace dovrel::story
