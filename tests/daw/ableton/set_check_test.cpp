#include <gtest/gtest.h>

#include <filesystem>

#include "daw/ableton/ableton.h"
#include "daw/daw.h"
#include "support/files.h"

namespace dovrel::daw::ableton {
namespace {

// One track as Live writes the parts the check looks at: its group, an output routing, one send
// per return and one clip slot per scene, with a pointee in its mixer.
struct TrackSpec {
  std::string kind = "AudioTrack";
  std::string id;
  std::string name;
  std::string group = "-1";
  std::string output = "AudioOut/Main";
  int sends = 1;
  int slots = 2;
  std::string pointee;
};

std::string track(const TrackSpec& t) {
  std::string sends, slots;
  for (int i = 0; i < t.sends; ++i) {
    sends += "<TrackSendHolder Id=\"" + std::to_string(i) + "\"><Send><Manual Value=\"0\" />" +
             "</Send></TrackSendHolder>";
  }
  for (int i = 0; i < t.slots; ++i) slots += "<ClipSlot Id=\"" + std::to_string(i) + "\" />";
  return "<" + t.kind + " Id=\"" + t.id + "\"><Name><EffectiveName Value=\"" + t.name +
         "\" /><UserName Value=\"\" /></Name><TrackGroupId Value=\"" + t.group +
         "\" /><DeviceChain><AudioOutputRouting><Target Value=\"" + t.output +
         "\" /></AudioOutputRouting><Mixer><Sends>" + sends +
         "</Sends><Volume><AutomationTarget Id=\"" + t.pointee +
         "\" /></Volume></Mixer><MainSequencer><ClipSlotList>" + slots +
         "</ClipSlotList></MainSequencer></DeviceChain></" + t.kind + ">";
}

std::string live_set(const std::vector<TrackSpec>& tracks, const std::string& next = "100") {
  std::string body;
  for (const TrackSpec& t : tracks) body += track(t);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ableton><LiveSet><NextPointeeId Value=\"" +
         next + "\" /><Tracks>" + body +
         "</Tracks><MainTrack /><Scenes><Scene Id=\"0\" /><Scene Id=\"1\" /></Scenes></LiveSet>"
         "</Ableton>\n";
}

std::vector<TrackSpec> sound_tracks() {
  return {
      {.kind = "GroupTrack", .id = "1", .name = "Drums", .pointee = "10"},
      {.id = "2", .name = "Pad", .group = "1", .output = "AudioOut/GroupTrack", .pointee = "11"},
      {.kind = "MidiTrack",
       .id = "3",
       .name = "Bass",
       .output = "AudioOut/Track.2/TrackIn",
       .pointee = "12"},
      {.kind = "ReturnTrack", .id = "4", .name = "Reverb", .pointee = "13"}};
}

TEST(SetCheck, ASoundSetPasses) {
  EXPECT_EQ(find_set_fault(live_set(sound_tracks())), std::nullopt);
}

// Every set of the corpus is one Live wrote, so each must pass as it is.
TEST(SetCheck, EverySetLiveWrotePasses) {
  namespace fs = std::filesystem;
  for (const auto& entry : fs::recursive_directory_iterator(testing::corpus_file("als"))) {
    if (entry.path().extension() != ".als") continue;
    SCOPED_TRACE(entry.path().filename().string());
    auto bytes = platform::read_whole_file(entry.path());
    ASSERT_TRUE(bytes);
    auto text = read_live_set_text(*bytes);
    // The corpus keeps some damaged files on purpose.
    if (!text || !xml::Document::parse(*text)) continue;
    EXPECT_EQ(find_set_fault(*text), std::nullopt);
  }
}

TEST(SetCheck, EachBrokenRuleIsRefusedByName) {
  struct Case {
    const char* rule;
    std::function<void(std::vector<TrackSpec>&, std::string& next)> breaks;
    std::string fault;
  };
  const std::vector<Case> cases = {
      {"track ids unique", [](auto& t, auto&) { t[2].id = "2"; }, "two tracks with the Id 2"},
      {"pointee ids unique", [](auto& t, auto&) { t[3].pointee = "11"; },
       "two parts of the set with the pointee Id 11"},
      {"NextPointeeId above every pointee", [](auto&, auto& next) { next = "13"; },
       "NextPointeeId at 13, not above the pointee Id 13"},
      {"group is a group track", [](auto& t, auto&) { t[1].group = "9"; },
       "'Pad' in a group that isn't there"},
      {"group is no plain track", [](auto& t, auto&) { t[1].group = "3"; },
       "'Pad' in a group that isn't there"},
      {"routing to a track of the set",
       [](auto& t, auto&) { t[2].output = "AudioOut/Track.7/TrackIn"; },
       "'Bass' routed to a track that isn't there (AudioOut/Track.7/TrackIn)"},
      {"sends one per return", [](auto& t, auto&) { t[2].sends = 2; },
       "'Bass' with 2 send(s) for 1 return track(s)"},
      {"clip slots one per scene", [](auto& t, auto&) { t[1].slots = 3; },
       "'Pad' with 3 clip slot(s) for 2 scene(s)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    std::vector<TrackSpec> tracks = sound_tracks();
    std::string next = "100";
    c.breaks(tracks, next);
    EXPECT_EQ(find_set_fault(live_set(tracks, next)), c.fault);
  }
  auto torn = find_set_fault("<Ableton><LiveSet><Tracks></LiveSet></Ableton>");
  ASSERT_TRUE(torn);
  EXPECT_TRUE(torn->starts_with("a set that doesn't read (")) << *torn;
}

TEST(SetCheck, TheSentenceNamesTheSetAndTheFault) {
  EXPECT_EQ(set_fault_sentence("Song.als", "the merge", "'Pad' in a group that isn't there"),
            "Dovrel stopped before writing Song.als: the merge would leave 'Pad' in a group that "
            "isn't there. Nothing was changed.");
  ScopedSetCheckRefusal refusing;
  EXPECT_TRUE(find_set_fault(live_set(sound_tracks())));
}

}  // namespace
}  // namespace dovrel::daw::ableton
