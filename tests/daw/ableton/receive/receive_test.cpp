// Receiving stems: new stem tracks cloned from an ordinary audio track, the clip's numbers at
// 120 BPM and 48 kHz, a second receive that only swaps the clip, tempo and time signature.
#include "daw/ableton/receive/receive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "daw/ableton/ableton.h"
#include "daw/ableton/merge/fixture.h"
#include "support/files.h"

namespace dovrel::daw::ableton {
namespace {

using test::live_set;
using test::track;
namespace fs = std::filesystem;

std::string audio_inner() {
  return "<DeviceChain><Mixer><Volume><Manual Value=\"0.5\" /></Volume></Mixer><MainSequencer>"
         "<ClipSlotList><ClipSlot Id=\"0\"><ClipSlot><Value><AudioClip /></Value></ClipSlot>"
         "</ClipSlot></ClipSlotList><Sample><ArrangerAutomation><Events><AudioClip Id=\"3\" />"
         "</Events></ArrangerAutomation></Sample></MainSequencer></DeviceChain>";
}

ReceivedStem stem(std::string part, std::string file) {
  return {part,   part + " stem", file, "Stems/" + file, "/proj/Stems/" + file, 480000,
          960044, 1700000000,     48000};
}

TEST(ReceiveStems, PlacesClipsAndTakesTempo) {
  test::SetParts p{track("AudioTrack", "1", "Guitar", audio_inner()) +
                   track("ReturnTrack", "2", "A")};
  p.tempo = "128";
  p.main =
      "<AutomationEnvelopes><Envelopes><AutomationEnvelope Id=\"0\"><EnvelopeTarget>"
      "<PointeeId Value=\"7\" /></EnvelopeTarget><Automation><Events>"
      "<FloatEvent Id=\"1\" Time=\"4\" Value=\"128\" />"
      "<FloatEvent Id=\"2\" Time=\"-63072000\" Value=\"128\" />"
      "</Events></Automation></AutomationEnvelope></Envelopes></AutomationEnvelopes>";
  auto set = live_set(p);
  const std::string odd_part = "Bass & \"Sub\" <1>";
  auto first = receive_stems_into_set(
      set, {stem(odd_part, "bass & \"low\".wav"), stem("Keys", "keys.wav")}, 120, 7, 8, 0, "/proj");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->report.added, (std::vector<std::string>{odd_part + " stem", "Keys stem"}));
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
  // The earliest tempo event follows the new tempo; later ones stay.
  EXPECT_NE(out.find("<FloatEvent Id=\"1\" Time=\"4\" Value=\"128\" />"
                     "<FloatEvent Id=\"2\" Time=\"-63072000\" Value=\"120\" />"),
            std::string::npos);
  EXPECT_NE(out.find("<TimeSignature><Manual Value=\"303\" />"), std::string::npos);
  auto summary = summarize_set(out);
  ASSERT_TRUE(summary) << summary.error();
  std::vector<std::string> names;
  for (const auto& t : summary->tracks) names.push_back(t.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"Guitar", odd_part + " stem", "Keys stem", "A", "Main"}));
  // The part, written escaped into the annotation, reads back as it was given.
  auto entries = list_audio_tracks(out);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[1].part, std::optional<std::string>(odd_part));

  // The set is at 120 BPM and 7/8 now: a second receive of the part only swaps its clip.
  auto again = receive_stems_into_set(out, {stem(odd_part, "bass2.wav")}, 120, 7, 8, 0, "/proj");
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(again->report.added.empty());
  EXPECT_EQ(again->report.notes,
            std::vector<std::string>{"'" + odd_part + " stem' now plays bass2.wav."});
  EXPECT_EQ(again->text.find("bass &amp;"), std::string::npos);
  EXPECT_NE(again->text.find("<RelativePath Value=\"Stems/bass2.wav\" />"), std::string::npos);
  auto re_read = summarize_set(again->text);
  ASSERT_TRUE(re_read) << re_read.error();
  EXPECT_EQ(re_read->tracks.size(), 5u);

  auto odd = receive_stems_into_set(out, {}, 120, 4, 3, 0, "/proj");
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error(), "Live can't play in 4/3.");
  auto none = receive_stems_into_set(live_set({track("MidiTrack", "1", "M")}),
                                     {stem("Bass", "b.wav")}, 120, 4, 4, 0, "/proj");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(),
            "This set has no audio track to copy. Add one in Live, save, and try again.");

  // Numbers no clip length can be worked out from are refused before anything is placed.
  auto no_tempo = receive_stems_into_set(out, {stem("Keys", "k.wav")}, 0, 4, 4, 0, "/proj");
  ASSERT_FALSE(no_tempo);
  EXPECT_EQ(no_tempo.error(), "The song's tempo (0) isn't one Live can play.");
  ReceivedStem silent = stem("Keys", "k.wav");
  silent.sample_rate = 0;
  auto no_rate = receive_stems_into_set(out, {silent}, 120, 4, 4, 0, "/proj");
  ASSERT_FALSE(no_rate);
  EXPECT_EQ(no_rate.error(), "'k.wav' has no sample rate, so its length can't be worked out.");
}

// The stem's file is referred to in the layout the set's Live version reads (a list of folders
// before Live 11), and a folder whose name holds a tab or a line feed reads back as that folder,
// not one with spaces.
TEST(ReceiveStems, RefersToTheFileInTheSetsLayoutByItsExactPath) {
  struct Case {
    std::string creator;
    std::string folder;  // the stem folder's element; empty: the values layout
  };
  const Case cases[] = {
      {"Ableton Live 10.1.7", "<RelativePathElement Id=\"1\" Dir=\"Bo&#9;and&#10;Ann\" />"},
      {"Ableton Live 9.7.1", "<RelativePathElement Dir=\"Bo&#9;and&#10;Ann\" />"},
      {"Ableton Live 11.3.21", ""},
      {"Ableton Live 12.0b16", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.creator);
    std::string set = live_set({track("AudioTrack", "1", "Guitar", audio_inner())});
    if (!c.creator.empty())
      set.replace(set.find("<Ableton "), 9, "<Ableton Creator=\"" + c.creator + "\" ");
    ReceivedStem s = stem("Bass", "bass.wav");
    s.relative_path = "Stems/Bo\tand\nAnn/bass.wav";
    s.path = "/my proj/Stems/Bo\tand\nAnn/bass.wav";
    auto got = receive_stems_into_set(set, {s}, 120, 4, 4, 0, "/my proj");
    ASSERT_TRUE(got) << got.error();
    auto summary = summarize_set(got->text);
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(summary->samples,
              (std::vector<records::SampleRef>{{s.relative_path, s.path, "audio"}}));
    EXPECT_EQ(got->text.find("<RelativePath Value=") == std::string::npos, !c.folder.empty());
    EXPECT_EQ(got->text.find("RelativePathElement") == std::string::npos, c.folder.empty());
    if (!c.folder.empty()) {
      EXPECT_NE(got->text.find(c.folder), std::string::npos);
    }
  }
}

// The audio clips of a set: the names of each one's children in order, and every element name
// used anywhere inside them.
struct ClipShapes {
  std::set<std::vector<std::string>> children;
  std::set<std::string> names;
};

// Of the clips named `name`, or of all when it is empty.
ClipShapes clip_shapes(const std::string& text, const std::string& name = "") {
  ClipShapes out;
  auto doc = xml::Document::parse(text);
  EXPECT_TRUE(doc) << doc.error();
  if (!doc) return out;
  for (xml::NodeId n = 0; n < xml::NodeId(doc->node_count()); ++n) {
    if (!doc->is_element(n) || doc->name(n) != "AudioClip") continue;
    if (!name.empty() && doc->path_value(n, "Name") != std::optional<std::string_view>(name))
      continue;
    std::vector<std::string> children;
    for (xml::NodeId c = doc->first_element_child(n); c != xml::kNoNode;
         c = doc->next_element_sibling(c))
      children.emplace_back(doc->name(c));
    out.children.insert(children);
    for (xml::NodeId d = n; d < doc->descendants_end(n); ++d) {
      if (doc->is_element(d)) out.names.emplace(doc->name(d));
    }
  }
  return out;
}

std::string corpus_set(const std::string& name) {
  auto text = read_live_set_text(testing::read_file(fs::path(DOVREL_CORPUS_DIR) / "als" / name));
  EXPECT_TRUE(text) << text.error();
  return text ? *text : "";
}

// A received stem's clip is written in the layout of the Live that wrote the set: the elements and
// order of that version's own audio clips in the corpus, never another version's (which it may
// refuse or misread).
TEST(ReceiveStems, WritesTheClipInTheLayoutOfTheSetsLive) {
  struct Case {
    std::string set;        // in the corpus
    std::string reference;  // a corpus set of the same Live whose audio clips show its layout
  };
  const Case cases[] = {
      {"dawtool/example-120.als", "dawtool/example-140.als"},
      // Live 9 sets keep no NextPointeeId, so no track can be cloned into one: the stem goes to
      // a track an earlier receive made.
      {"dawtool/live9-live9-patch-markers-noauto.als", "dawtool/live9-live9-patch-2-0point.als"},
      // A Live 11.3 set without audio clips of its own takes the clips of Live 11.2.
      {"alex7kom/Project.als", "abletoolz/11.2.10.als"},
      {"abletoolz/11.0.0.als", "abletoolz/11.0.0.als"},
      {"abletoolz/11.2.10.als", "abletoolz/11.2.10.als"},
      {"abletoolz/12.2.6.als", "abletoolz/12.2.6.als"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    std::string set = corpus_set(c.set);
    ASSERT_FALSE(set.empty());
    if (set.find("<NextPointeeId ") == std::string::npos) {
      std::size_t at = set.find("<Annotation Value=\"\" />", set.find("<AudioTrack "));
      set.replace(at, 25, "<Annotation Value=\"Dovrel stem: Bass\" />");
    }
    auto got = receive_stems_into_set(set, {stem("Bass", "bass.wav")}, 120, 4, 4, 8, "/proj");
    ASSERT_TRUE(got) << got.error();
    ClipShapes clip = clip_shapes(got->text, "bass.wav");
    ASSERT_EQ(clip.children.size(), 1u);
    // The reference set and the set itself, for every element name their clips use.
    ClipShapes live = clip_shapes(corpus_set(c.reference));
    ClipShapes own = clip_shapes(set);
    live.names.insert(own.names.begin(), own.names.end());
    ASSERT_EQ(live.children.size(), 1u);
    EXPECT_EQ(*clip.children.begin(), *live.children.begin());
    for (const std::string& name : clip.names) EXPECT_TRUE(live.names.count(name)) << name;
  }
}

}  // namespace
}  // namespace dovrel::daw::ableton
