// Merge previews that share one read of the project answer as each would alone, whatever the
// order they are asked in, including the ones that need to know who made a removed track.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "lines/lines_fixture.h"
#include "records/json.h"

namespace dovrel::testing {
namespace {

// A preview as text: the plan written compact, or the refusal.
std::string shown(const Result<records::LinePlan>& preview) {
  if (!preview) return "refused: " + preview.error();
  auto text = records::to_compact_json(*preview);
  return text ? *text : std::string("unwritable");
}

// What the plan of Song.als does with the item of that name.
std::optional<records::Action> action_for(const Result<records::LinePlan>& preview,
                                          const std::string& name) {
  if (!preview || !preview->sets.contains("Song.als")) return std::nullopt;
  for (const auto& row : preview->sets.at("Song.als").items) {
    if (row.name == name) return row.action;
  }
  return std::nullopt;
}

// A set whose tracks carry the ids given, so that a track can go while the others keep theirs.
std::string set_with(const std::vector<std::pair<int, std::string>>& tracks) {
  std::string xml = "<Ableton Creator=\"Live 12\"><LiveSet><NextPointeeId Value=\"1\" /><Tracks>";
  for (const auto& [id, name] : tracks) {
    xml += "<MidiTrack Id=\"" + std::to_string(id) + "\"><Name><EffectiveName Value=\"" + name +
           "\" /><UserName Value=\"" + name + "\" /></Name><DeviceChain /></MidiTrack>";
  }
  return xml + "</Tracks></LiveSet></Ableton>";
}

class MergePreviews : public SongOnLines {
 protected:
  std::string save_tracks(Computer& c, const std::vector<std::pair<int, std::string>>& tracks,
                          const std::string& message) {
    write_new(c.folder / "Song.als", set_with(tracks));
    return save(c, message).id;
  }
};

TEST_F(MergePreviews, PreviewsSharingOneReadAnswerAsEachAlone) {
  // Ana's Drums go into the shared version; then she takes them out again on her line.
  write_new(ana_.folder / "Song.als", live_set({"Bass", "Drums"}));
  auto drums = ana_.as([](records::Settings& s) {
    return lines::save_on_line(s, "Song", "Drums", std::nullopt, false);
  });
  ASSERT_TRUE(drums && drums->shared) << (drums ? "not shared" : drums.error());
  const std::string no_drums = save_set(ana_, {"Bass"}, "No drums").id;
  // Ben adds Keys, then takes out Ana's Bass.
  const std::string keys = save_tracks(ben_, {{1, "Bass"}, {7, "Keys"}}, "Keys");
  const std::string no_bass = save_tracks(ben_, {{7, "Keys"}}, "No bass");

  const std::vector<std::string> froms = {keys, no_bass, no_drums, drums->save.id,
                                          "20990101T000000000-Nowhere-00000000"};
  std::map<std::string, Result<records::LinePlan>> alone;
  for (const std::string& from : froms) {
    alone.emplace(from, ana_.as([&](records::Settings& s) {
      return lines::merge_preview(s, "Song", from, lines::kMain);
    }));
  }
  // Removing a track someone else made is asked about; removing one's own is not; the shared
  // version's own earlier merge has nothing new.
  EXPECT_EQ(action_for(alone.at(keys), "Keys"), records::Action::Add);
  EXPECT_EQ(action_for(alone.at(no_bass), "Bass"), records::Action::Ask);
  EXPECT_EQ(action_for(alone.at(no_drums), "Drums"), records::Action::Remove);
  EXPECT_EQ(shown(alone.at(drums->save.id)),
            "refused: Everything in that version is already here.");
  EXPECT_EQ(shown(alone.at(froms.back())),
            "refused: That version isn't on this computer yet: it may still be syncing, or Dovrel "
            "can't reach Dovrel Sync right now. Try again in a bit.");

  // Together, from the outlines a view read, in the order given and the other way round: the
  // first preview that needs the makers may come before or after ones that don't.
  std::vector<std::string> order = froms;
  for (int round = 0; round < 2; ++round) {
    ana_.as([&](records::Settings& s) {
      backend::FolderBackend place(store_, "Song");
      auto history =
          std::make_shared<const lines::History>(store::load_save_outlines(place, false).saves);
      lines::MergeSource source(s, "Song", history);
      for (const std::string& from : order) {
        EXPECT_EQ(shown(lines::merge_preview(source, s, "Song", from, lines::kMain)),
                  shown(alone.at(from)))
            << "round " << round << ", " << from;
      }
      return 0;
    });
    std::reverse(order.begin(), order.end());
  }
}

}  // namespace
}  // namespace dovrel::testing
