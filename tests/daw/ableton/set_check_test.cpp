/*
 * Builds small Live sets as text from rows of track settings, changes a setting or two, and
 * compares what find_set_fault answers with the exact sentence expected; std::nullopt means the
 * set passes. Given one text, the check judges the set by itself; given two, it lets through what
 * the second text, the set written over, already breaks. The built cases start from sound_tracks,
 * so that a test's own change is the one fault to be found. The corpus test runs the same check
 * over real files.
 */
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
  // Rows are filled with designated initializers, which must keep the order of these fields. The
  // defaults fit sound_tracks inside live_set: one send for its one return track, two slots for
  // its two scenes, group -1 for a track in no group.
  std::string kind = "AudioTrack";
  std::string id;
  std::string name;
  std::string group = "-1";
  std::string output = "AudioOut/Main";
  int sends = 1;
  int slots = 2;
  // Becomes the Id of the volume's AutomationTarget. It has to differ from the other tracks' and
  // stay below the next value given to live_set.
  std::string pointee;
};

// Values go into the XML unescaped, so a name must hold no quote or ampersand. UserName stays
// empty, which leaves EffectiveName as the name the expected sentences quote.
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

// The default next of 100 lies above every pointee used here (10 to 17). Without a version the
// root is exactly "<Ableton>", which the file reference test searches for and replaces.
std::string live_set(const std::vector<TrackSpec>& tracks, const std::string& next = "100",
                     const std::string& version = "") {
  std::string body;
  for (const TrackSpec& t : tracks) body += track(t);
  std::string header = version.empty() ? "" : " MinorVersion=\"" + version + "\"";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ableton" + header +
         "><LiveSet><NextPointeeId Value=\"" + next + "\" /><Tracks>" + body +
         "</Tracks><MainTrack /><Scenes><Scene Id=\"0\" /><Scene Id=\"1\" /></Scenes></LiveSet>"
         "</Ableton>\n";
}

// Tests change these rows by index, so their order matters: 0 is the group, 1 its member directly
// after it, 2 a track routed to the track with Id 2 (Pad), 3 the one return track.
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

// Every set of the corpus is one Live wrote, so each must pass as the set written over. Live 10
// and 11 wrote two of them with more send holders than return tracks, on every track.
TEST(SetCheck, EverySetLiveWrotePasses) {
  // Keyed by bare file name; the value is the fault expected when that set is judged without a set
  // written over.
  const std::map<std::string, std::string> spare_sends = {
      {"10.0.1.als", "'Drum Bus' with 3 send(s) for 2 return track(s)"},
      {"11.0.0.als", "'1-Group' with 6 send(s) for 2 return track(s)"}};
  namespace fs = std::filesystem;
  for (const auto& entry : fs::recursive_directory_iterator(testing::corpus_file("als"))) {
    if (entry.path().extension() != ".als") continue;
    SCOPED_TRACE(entry.path().filename().string());
    auto bytes = platform::read_whole_file(entry.path());
    ASSERT_TRUE(bytes);
    auto text = read_live_set_text(*bytes);
    // The corpus keeps some damaged files on purpose.
    if (!text || !xml::Document::parse(*text)) continue;
    // Set against itself, even a set with spare send holders passes; the next expectation judges
    // it alone, where the spare ones are named.
    EXPECT_EQ(find_set_fault(*text, *text), std::nullopt);
    auto spare = spare_sends.find(entry.path().filename().string());
    EXPECT_EQ(find_set_fault(*text),
              spare == spare_sends.end() ? std::nullopt : std::optional(spare->second));
  }
}

// Only what the write brings is refused: a rule the set written over breaks the same way, on
// whichever track, is Live's own doing.
TEST(SetCheck, WhatTheSetWrittenOverAlreadyBreaksIsNotRefused) {
  std::vector<TrackSpec> over = sound_tracks();
  // Three sends for one return track breaks the rule on every track, but in the set written over
  // too.
  for (TrackSpec& t : over) t.sends = 3;
  std::vector<TrackSpec> written = over;
  // Index 2 is just behind Pad, so the ungrouped copy doesn't come between Drums and its member.
  // Its Id 5 and pointee 14 are unused, leaving sends and slots as the only things that can go
  // wrong.
  written.insert(written.begin() + 2, {.id = "5", .name = "Copy", .sends = 3, .pointee = "14"});
  EXPECT_EQ(find_set_fault(live_set(written), live_set(over)), std::nullopt);
  // One send would match the one return track, yet it is refused: next to a set that keeps 3 per
  // track, a new track must have 3 as well.
  written[2].sends = 1;
  EXPECT_EQ(find_set_fault(live_set(written), live_set(over)),
            "'Copy' with 1 send(s) where the other tracks have 3");
  // Back to 3, so that the slot count is the only fault left.
  written[2].sends = 3;
  written[2].slots = 1;
  EXPECT_EQ(find_set_fault(live_set(written), live_set(over)),
            "'Copy' with 1 clip slot(s) for 2 scene(s)");
  // A missing LiveSet is refused even when the set written over lacks it too.
  EXPECT_EQ(find_set_fault("<Ableton />", "<Ableton />"), "a set without its LiveSet");
}

// Each Live names the main track in routings its own way: Master up to Live 11, Main from 12,
// and Live 10 takes the main track's output as input through track -1.
TEST(SetCheck, RoutingsAreInTheWordsOfTheSetsLive) {
  struct Case {
    std::string version;
    std::string output;
    bool sound;
  };
  const Case cases[] = {
      {"11.0_11202", "AudioOut/Master", true},
      {"11.0_11202", "AudioOut/Main", false},
      {"12.0_12203", "AudioOut/Main", true},
      {"12.0_12203", "AudioOut/Master", false},
      {"10.0_370", "AudioIn/Track.-1/TrackOut", true},
      {"10.0_370", "AudioIn/Master", false},
      {"11.0_433", "AudioIn/Track.-1/TrackOut", false},
      {"12.0_12203", "AudioIn/Main", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version + " " + c.output);
    std::vector<TrackSpec> tracks = sound_tracks();
    for (TrackSpec& t : tracks) {
      // Drums and Reverb use the default output, which is wrong before Live 12. They are reworded
      // so that only Bass can be at fault.
      if (t.output == "AudioOut/Main" && !c.version.starts_with("12")) t.output = "AudioOut/Master";
    }
    // The AudioIn cases land in the output routing element as well, since track() writes no other;
    // the expected answers turn on the words of the target.
    tracks[2].output = c.output;
    auto fault = find_set_fault(live_set(tracks, "100", c.version));
    if (c.sound)
      EXPECT_EQ(fault, std::nullopt);
    else
      EXPECT_EQ(fault, "'Bass' routed in the words of another Live (" + c.output + ")");
  }
}

TEST(SetCheck, EachBrokenRuleIsRefusedByName) {
  struct Case {
    const char* rule;
    // Edits the sound rows, or the NextPointeeId text, in place before the set is built.
    std::function<void(std::vector<TrackSpec>&, std::string& next)> breaks;
    std::string fault;
  };
  // Each case breaks one rule, since the whole answer is compared. Two show where a rule's edge
  // lies: NextPointeeId 13 is refused because Reverb's pointee is also 13, so equal isn't enough;
  // and group 3 exists but is the MIDI track Bass, which gets the same sentence as the absent
  // group 9.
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
      {"a group's members right after it", [](auto& t, auto&) { std::swap(t[1], t[2]); },
       "'Pad' away from the tracks of its group"},
      {"nested groups inside their group's block",
       [](auto& t, auto&) {
         // The inserts shift later rows, so the indexes below count on this order. The result is
         // Drums, Toms, Tom, Pad, Hat, Late, Bass, Reverb.
         t.insert(t.begin() + 1,
                  {.kind = "GroupTrack", .id = "6", .name = "Toms", .group = "1", .pointee = "14"});
         t.insert(t.begin() + 2, {.id = "7", .name = "Tom", .group = "6", .pointee = "15"});
         t[3].group = "6";  // Pad, after the nested group's own member: still in its block
         // Hat belongs to Drums directly, which ends the block of Toms without leaving that of
         // Drums.
         t.insert(t.begin() + 4, {.id = "8", .name = "Hat", .group = "1", .pointee = "16"});
         // Late names Toms as its group but comes after Hat, so it is the one track out of place.
         t.insert(t.begin() + 5, {.id = "9", .name = "Late", .group = "6", .pointee = "17"});
       },
       "'Late' away from the tracks of its group"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    std::vector<TrackSpec> tracks = sound_tracks();
    std::string next = "100";
    c.breaks(tracks, next);
    EXPECT_EQ(find_set_fault(live_set(tracks, next)), c.fault);
  }
  // Tracks is never closed, so the text doesn't parse. Only the start of the sentence is compared;
  // the detail in the brackets is left open.
  auto torn = find_set_fault("<Ableton><LiveSet><Tracks></LiveSet></Ableton>");
  ASSERT_TRUE(torn);
  EXPECT_TRUE(torn->starts_with("a set that doesn't read (")) << *torn;
}

// Live 11 and later keep file paths as values, Live 10 and before as folder lists.
TEST(SetCheck, FileReferencesAreInTheLayoutOfTheSetsLive) {
  // The whole path stands in single values here, while the folder layout below has one element per
  // folder and the file's name apart from them.
  const std::string values =
      "<FileRef><RelativePathType Value=\"3\" /><RelativePath Value=\"Samples/a.wav\" /><Path "
      "Value=\"/p/Samples/a.wav\" /></FileRef>";
  const std::string folders =
      "<FileRef><HasRelativePath Value=\"true\" /><RelativePath><RelativePathElement Id=\"0\" "
      "Dir=\"Samples\" /></RelativePath><Name Value=\"a.wav\" /></FileRef>";
  for (const char* creator : {"Ableton Live 10.1.7", "Ableton Live 11.2.10"}) {
    for (const std::string* ref : {&values, &folders}) {
      SCOPED_TRACE(std::string(creator) + (ref == &values ? " values" : " folders"));
      std::string set = live_set(sound_tracks());
      // Only Creator tells the version here, as no MinorVersion is written. The tracks keep
      // AudioOut/Main even under Live 10.1.7, and that set is still expected to pass with folder
      // lists.
      set.replace(set.find("<Ableton>"), 9, "<Ableton Creator=\"" + std::string(creator) + "\">");
      set.replace(set.find("<MainTrack />"), 13, "<MainTrack>" + *ref + "</MainTrack>");
      // True when layout and version agree either way: values with Live 11 is true == true,
      // folders with Live 10 is false == false.
      const bool sound =
          (ref == &values) == std::string_view(creator).starts_with("Ableton Live 11");
      EXPECT_EQ(find_set_fault(set), sound ? std::nullopt
                                           : std::optional<std::string>(
                                                 "a file reference in the layout of another Live"));
    }
  }
}

TEST(SetCheck, TheSentenceNamesTheSetAndTheFault) {
  // The fault is set straight after "would leave", which is why faults are worded as a thing and
  // its state and not as full sentences.
  EXPECT_EQ(set_fault_sentence("Song.als", "the merge", "'Pad' in a group that isn't there"),
            "Dovrel stopped before writing Song.als: the merge would leave 'Pad' in a group that "
            "isn't there. Nothing was changed.");
  // While this object lives, the check reports a fault even for the set that passes in
  // ASoundSetPasses.
  ScopedSetCheckRefusal refusing;
  EXPECT_TRUE(find_set_fault(live_set(sound_tracks())));
}

}  // namespace
}  // namespace dovrel::daw::ableton
