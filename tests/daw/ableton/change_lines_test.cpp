/*
 * Checks, line by line, the text that describe_set_changes writes for two set summaries. Most
 * tests build small before and after summaries by hand from the track and clip helpers, often by
 * copying a track and changing the copy, then compare the whole vector, so wording and order both
 * count. Tracks are paired by id and clips by map key, which is why copies keep both. The last
 * test goes through real set text instead: it edits the XML, summarises both versions and compares
 * them in either direction.
 */
#include <gtest/gtest.h>

#include <limits>

#include "daw/ableton/ableton.h"
#include "support/files.h"

namespace dovrel::daw::ableton {
namespace {

using records::Clip;
using records::SetSummary;
using records::Track;

// The volume starts at 0.0 because an empty volume has a meaning of its own: it is written as
// "-inf dB".
Track track(std::string id, std::string name, std::string kind = "audio") {
  Track t;
  t.id = std::move(id);
  t.name = std::move(name);
  t.kind = std::move(kind);
  t.volume_db = 0.0;
  return t;
}

// Start and length are in beats, and the expected lines turn them into bars of four: beat 16 is 16
// / 4 + 1 = bar 5, and 8 beats are 2 bars.
Clip clip(std::string name, double start, double length) {
  Clip c;
  c.name = std::move(name);
  c.kind = "AudioClip";
  c.start = start;
  c.length = length;
  return c;
}

TEST(FormatNumber, TrimsThreeDecimals) {
  // Values are rounded to three decimals, then trailing zeros and a bare point go: 0.0002 becomes
  // 0.000 and then "0", while 5.125 keeps all its digits. Infinity and NaN have fixed spellings.
  const std::pair<double, const char*> cases[] = {
      {120, "120"},
      {5.5, "5.5"},
      {5.125, "5.125"},
      {0.25, "0.25"},
      {0.0002, "0"},
      {120.0004, "120"},
      {124.5, "124.5"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (auto [value, text] : cases) EXPECT_EQ(format_number(value), text);
}

// One pair of summaries sets off nearly every kind of line, so this also fixes the order: tempo,
// added tracks, removed tracks, changed tracks with indented details, then locators.
TEST(DescribeSetChanges, WritesEachKindOfChangeInOrder) {
  SetSummary before, after;
  before.tempo = 120;
  after.tempo = 124.5;

  Track bass = track("1", "Bass", "midi");
  bass.devices = {"Operator", "EQ Eight", "Compressor"};
  bass.clips["AudioClip:1"] = clip("Verse", 16, 8);
  bass.clips["AudioClip:2"] = clip("Old", 0, 4);
  bass.clips["AudioClip:3"] = clip("", 0, 4);
  bass.session_clips = 1;
  // The copy keeps id "1", so the new name is reported as a rename and not as one track removed
  // and another added.
  Track sub = bass;
  sub.name = "Sub";
  sub.muted = true;
  sub.frozen = true;
  sub.volume_db = std::nullopt;
  sub.pan = -0.25;
  sub.group = "Low";
  // "Compressor (off)" is matched with the earlier "Compressor" and gives one "switched off" line.
  // "EQ Eight" has no counterpart left and counts as removed.
  sub.devices = {"Operator", "Compressor (off)"};
  // The same key with new times is a move: 18 / 4 + 1 = bar 5.5, and 6 / 4 = 1.5 bars.
  sub.clips["AudioClip:1"] = clip("Verse", 18, 6);
  sub.clips.erase("AudioClip:2");
  // A clip without a name is titled by its sample. The old sample was empty, hence the two spaces
  // before the arrow in the expected line.
  sub.clips["AudioClip:3"].sample = "Kick.wav";
  sub.clips["AudioClip:4"] = clip("", 0, 1);
  sub.session_clips = 3;
  before.tracks = {bass, track("2", "Gone")};
  after.tracks = {sub, track("3", "Vox"), [] {
                    Track t = track("4", "Keys", "midi");
                    t.devices = {"Operator", "EQ Eight"};
                    return t;
                  }()};
  // "Outro" stays at beat 32 and gives no line. "Drop" goes from beat 0 to 64, which is written as
  // an addition at bar 17 (64 / 4 + 1) and a removal at bar 1.
  before.locators = {{0, "Drop"}, {32, "Outro"}};
  after.locators = {{32, "Outro"}, {64, "Drop"}};

  // The removal sign is U+2212, while negative numbers such as -0.25 and -inf keep the plain
  // hyphen.
  EXPECT_EQ(describe_set_changes(before, after),
            (std::vector<std::string>{
                "tempo 120 \u2192 124.5 BPM",
                "+ track 'Vox' (audio)",
                "+ track 'Keys' (midi): Operator, EQ Eight",
                "\u2212 track 'Gone' removed",
                "~ track 'Sub':",
                "    renamed from 'Bass'",
                "    muted",
                "    frozen",
                "    volume 0.0 dB \u2192 -inf dB",
                "    pan 0.00 \u2192 -0.25",
                "    moved to group 'Low'",
                "    removed EQ Eight",
                "    switched off Compressor",
                "    clip 'Verse': moved bar 5 \u2192 bar 5.5, length 2 \u2192 1.5 bars",
                "    clip 'Kick.wav': sample  \u2192 Kick.wav",
                "    + clip '' at bar 1",
                "    \u2212 clip 'Old' at bar 1 removed",
                "    session clips 1 \u2192 3",
                "+ locator 'Drop' at bar 17",
                "\u2212 locator 'Drop' at bar 1",
            }));
}

TEST(DescribeSetChanges, ReportsOrderOnlyWhenNothingWasAddedOrRemoved) {
  SetSummary before, after;
  before.tracks = {track("1", "A"), track("2", "B")};
  after.tracks = {track("2", "B"), track("1", "A")};
  EXPECT_EQ(describe_set_changes(before, after), std::vector<std::string>{"track order changed"});
  // A and B are still swapped here, but the added track suppresses the order line.
  after.tracks.push_back(track("3", "C"));
  EXPECT_EQ(describe_set_changes(before, after), std::vector<std::string>{"+ track 'C' (audio)"});
  EXPECT_TRUE(describe_set_changes(before, before).empty());
}

TEST(DescribeSetChanges, ComparesDevicesAndGroupsAsLists) {
  SetSummary before, after;
  Track a = track("1", "A");
  a.devices = {"EQ Eight"};
  a.group = "G";
  Track b = a;
  // Both lists hold the same device name, so the second copy gives no "added" line; the difference
  // shows as a changed order.
  b.devices = {"EQ Eight", "EQ Eight"};
  b.group = std::nullopt;
  before.tracks = {a};
  after.tracks = {b};
  EXPECT_EQ(describe_set_changes(before, after),
            (std::vector<std::string>{"~ track 'A':", "    moved out of group",
                                      "    device order changed"}));
  // NaN is unequal to itself, so a summary with a NaN tempo differs even from itself and still
  // gets its tempo line.
  SetSummary nan = before;
  nan.tempo = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(describe_set_changes(nan, nan), std::vector<std::string>{"tempo NaN \u2192 NaN BPM"});
}

// A track's group is the group track, not its name: renaming the group moves nobody, and a track
// taken into another group of the old name has moved.
TEST(DescribeSetChanges, AGroupRenamedMovesNoneOfItsTracks) {
  // Takes the track by value and returns the changed copy.
  auto in = [](Track t, std::string group) {
    t.group = std::move(group);
    return t;
  };
  SetSummary before, after;
  before.tracks = {track("10", "bs cold", "group"), in(track("11", "sc"), "bs cold"),
                   in(track("12", "sub"), "bs cold"), track("20", "Drums", "group"),
                   in(track("21", "kick"), "Drums")};
  // The members' group text changes, but it still leads to the track with id 10, so the rename is
  // the one change reported.
  after.tracks = {track("10", "Bass Cold", "group"), in(track("11", "sc"), "Bass Cold"),
                  in(track("12", "sub"), "Bass Cold"), track("20", "Drums", "group"),
                  in(track("21", "kick"), "Drums")};
  EXPECT_EQ(describe_set_changes(before, after),
            (std::vector<std::string>{"~ track 'Bass Cold':", "    renamed from 'bs cold'"}));
  // The two groups swap names and 'sub' goes over to the other one: only 'sub' moved, though
  // its group's name is the one it had.
  after.tracks = {track("10", "Drums", "group"), in(track("11", "sc"), "Drums"),
                  track("20", "bs cold", "group"), in(track("12", "sub"), "bs cold"),
                  in(track("21", "kick"), "bs cold")};
  // 'sc' stays under id 10 and 'kick' under id 20, though both group names changed. 'sub' keeps
  // the text "bs cold", which meant id 10 before and means id 20 now. It also comes after track 20
  // now, hence the order line.
  EXPECT_EQ(describe_set_changes(before, after),
            (std::vector<std::string>{"~ track 'Drums':", "    renamed from 'bs cold'",
                                      "~ track 'bs cold':", "    renamed from 'Drums'",
                                      "~ track 'sub':", "    moved to group 'bs cold'",
                                      "track order changed"}));
}

TEST(DescribeSetChanges, ComparesNotesByHash) {
  SetSummary before, after;
  Track a = track("1", "Keys", "midi");
  Clip c = clip("Hook", 0, 4);
  c.notes = 3;
  c.notes_hash = "aaaaaaaaaa";
  a.clips["MidiClip:1"] = c;
  Track b = a;
  // Times and name stay the same, so the note edit is the clip's one detail, written with both
  // counts.
  b.clips["MidiClip:1"].notes = 4;
  b.clips["MidiClip:1"].notes_hash = "bbbbbbbbbb";
  before.tracks = {a};
  after.tracks = {b};
  EXPECT_EQ(describe_set_changes(before, after),
            (std::vector<std::string>{"~ track 'Keys':",
                                      "    clip 'Hook': notes edited (3 \u2192 4 notes)"}));
}

}  // namespace
}  // namespace dovrel::daw::ableton

namespace dovrel::daw::ableton {
namespace {

// The set with the first Instrument Rack switched off, as Live writes it: the rack's own On
// parameter turns false.
std::string rack_switched_off(std::string text) {
  // Each search starts where the last one ended, so the switch found comes after the rack's
  // opening tag. The check against "</On>" proves that it lies inside that first On element and
  // not in a later device. Without a match, replace at npos throws and the test fails.
  std::size_t rack = text.find("<InstrumentGroupDevice");
  std::size_t on = text.find("<On>", rack);
  const std::string manual = "<Manual Value=\"true\" />";
  std::size_t at = text.find(manual, on);
  EXPECT_NE(rack, std::string::npos);
  EXPECT_LT(at, text.find("</On>", on));
  return text.replace(at, manual.size(), "<Manual Value=\"false\" />");
}

TEST(DescribeSetChanges, ADeviceSwitchedOffOrOnIsOneLine) {
  auto on =
      read_live_set_text(testing::read_file(testing::corpus_file("als/abletoolz/11.0.0.als")));
  ASSERT_TRUE(on) << on.error();
  auto before = summarize_set(*on);
  auto after = summarize_set(rack_switched_off(*on));
  ASSERT_TRUE(before && after);
  std::string rack;  // the rack's label as the summary shows it when on
  // Keeps the first matching label, as the text edit also takes the first rack in the file.
  for (const auto& t : before->tracks) {
    for (const auto& d : t.devices) {
      if (d.find("Instrument Rack") != std::string::npos && rack.empty()) rack = d;
    }
  }
  ASSERT_FALSE(rack.empty());
  struct Case {
    const SetSummary& from;
    const SetSummary& to;
    std::string line;
  };
  // Labels can start with spaces, which the change lines leave out, so they are cut before the
  // line's own indent is put in front.
  const std::string name(rack.substr(rack.find_first_not_of(' ')));
  for (const Case& c : {Case{*before, *after, "    switched off " + name},
                        Case{*after, *before, "    switched on " + name}}) {
    std::vector<std::string> lines = describe_set_changes(c.from, c.to);
    // Two lines are the track's heading and the switch itself; a removal plus an addition would
    // make three. The assertion also guards the access to lines[1].
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[1], c.line);
  }
}

}  // namespace
}  // namespace dovrel::daw::ableton
