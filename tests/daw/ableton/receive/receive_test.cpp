// Receiving stems: new stem tracks cloned from an ordinary audio track, the clip's numbers at
// 120 BPM and 48 kHz, a second receive that only swaps the clip, tempo and time signature.
#include <gtest/gtest.h>

#include "daw/ableton/ableton.h"
#include "daw/ableton/merge/fixture.h"
#include "daw/ableton/receive/receive.h"

namespace dovrel::daw::ableton::receive {
namespace {

using merge::test::live_set;
using merge::test::track;

std::string audio_inner() {
  return "<DeviceChain><Mixer><Volume><Manual Value=\"0.5\" /></Volume></Mixer><MainSequencer>"
         "<ClipSlotList><ClipSlot Id=\"0\"><ClipSlot><Value><AudioClip /></Value></ClipSlot>"
         "</ClipSlot></ClipSlotList><Sample><ArrangerAutomation><Events><AudioClip Id=\"3\" />"
         "</Events></ArrangerAutomation></Sample></MainSequencer></DeviceChain>";
}

ReceivedStem stem(std::string part, std::string file) {
  return {part, part + " stem", file, "Stems/" + file, "/proj/Stems/" + file, 480000, 960044,
          1700000000, 48000};
}

TEST(ReceiveStems, PlacesClipsAndTakesTempo) {
  merge::test::SetParts p{track("AudioTrack", "1", "Guitar", audio_inner()) +
                          track("ReturnTrack", "2", "A")};
  p.tempo = "128";
  auto set = live_set(p);
  auto first = receive_stems_into_set(set, {stem("Bass", "bass & \"low\".wav"), stem("Keys", "keys.wav")},
                                      120, 7, 8, 0, "/proj");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->report.added, (std::vector<std::string>{"Bass stem", "Keys stem"}));
  EXPECT_EQ(first->report.notes,
            (std::vector<std::string>{"The set's tempo is now 120 BPM, like the song's.",
                                      "The set is in 7/8 now, like the song."}));
  const std::string& out = first->text;
  EXPECT_NE(out.find("<CurrentStart Value=\"0\" /><CurrentEnd Value=\"20\" />"), std::string::npos);
  EXPECT_NE(out.find("<LoopEnd Value=\"10\" />"), std::string::npos);
  EXPECT_NE(out.find("SecTime=\"0.015625\""), std::string::npos);
  EXPECT_NE(out.find("<Name Value=\"bass &amp; &quot;low&quot;.wav\" />"), std::string::npos);
  EXPECT_NE(out.find("<Annotation Value=\"Dovrel stem: Keys\" />"), std::string::npos);
  EXPECT_NE(out.find("<Tempo><Manual Value=\"120\" />"), std::string::npos);
  EXPECT_NE(out.find("<TimeSignature><Manual Value=\"303\" />"), std::string::npos);
  auto summary = ::dovrel::ableton::summarize_set(out);
  ASSERT_TRUE(summary) << summary.error();
  std::vector<std::string> names;
  for (const auto& t : summary->tracks) names.push_back(t.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Guitar", "Bass stem", "Keys stem", "A", "Main"}));
  auto entries = list_audio_tracks(out);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[1].part, std::optional<std::string>("Bass"));

  auto again = receive_stems_into_set(out, {stem("Bass", "bass2.wav")}, 120, 7, 8, 0, "/proj");
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(again->report.added.empty());
  EXPECT_EQ(again->report.notes, std::vector<std::string>{"'Bass stem' now plays bass2.wav."});
  EXPECT_EQ(again->text.find("bass &amp;"), std::string::npos);

  auto odd = receive_stems_into_set(out, {}, 120, 4, 3, 0, "/proj");
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error(), "Live can't play in 4/3.");
  auto none = receive_stems_into_set(live_set({track("MidiTrack", "1", "M")}), {stem("Bass", "b.wav")},
                                     120, 4, 4, 0, "/proj");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "This set has no audio track to copy. Add one in Live, save, and try again.");
}

}  // namespace
}  // namespace dovrel::daw::ableton::receive
