/*
 * Builds Ableton sets as XML text in memory, passes them to summarize_set and compares the
 * SetSummary or error text that comes back. One large set covers most fields at once; the smaller
 * tests each vary a single thing, such as the layout of file references, the order of notes,
 * malformed bytes or the spelling of a number. Input goes in either gzipped or as plain XML, and
 * both forms must give the same summary. The memory test works in a child process, because it
 * lowers that process's address-space limit for good.
 */
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "daw/ableton/ableton.h"
#include "support/files.h"

namespace dovrel::daw::ableton {
namespace {

using records::SetSummary;

// Compresses in one call: the buffer starts at libdeflate's worst-case size for this input and is
// then cut to the length the compressor returns.
std::string gzip(std::string_view text) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  std::string out(libdeflate_gzip_compress_bound(c, text.size()), '\0');
  out.resize(libdeflate_gzip_compress(c, text.data(), text.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// An empty effective name leaves its element out, while the user name is written even when empty.
// So name("", "1-MIDI") gives a track nobody renamed, and name("Kick", "") one with just a user
// name. The text goes in unescaped and must not hold quotes or ampersands.
std::string name(std::string_view user, std::string_view effective) {
  std::string s = "<Name>";
  if (!effective.empty()) s += "<EffectiveName Value=\"" + std::string(effective) + "\" />";
  s += "<UserName Value=\"" + std::string(user) + "\" /></Name>";
  return s;
}

// A set with one of each thing the reader looks at, written the way Live writes sets.
const std::string kSet = R"(<?xml version="1.0" encoding="UTF-8"?>
<Ableton MajorVersion="5" Creator="Ableton Live 12.0">
	<LiveSet>
		<Tracks>
			<GroupTrack Id="5">)" +
                         name("Drums", "Drums") + R"(</GroupTrack>
			<MidiTrack Id="7">)" +
                         name("", "1-MIDI") + R"(
				<TrackGroupId Value="5" />
				<Freeze Value="true" />
				<Color Value="abc" />
				<DeviceChain>
					<Mixer>
						<Volume><Manual Value="0.5" /></Volume>
						<Pan><Manual Value="0.125" /></Pan>
						<Speaker><Manual Value="false" /></Speaker>
					</Mixer>
					<DeviceChain><Devices>
						<PluginDevice Id="1"><PluginDesc><Vst3PluginInfo Id="0"><Name Value="Serum" /><Manufacturer Value="Xfer" /></Vst3PluginInfo></PluginDesc></PluginDevice>
						<Compressor2 Id="2"><UserName Value="Lead Comp" /><On><Manual Value="false" /></On></Compressor2>
					</Devices></DeviceChain>
					<MainSequencer>
						<ClipSlotList>
							<ClipSlot Id="0"><ClipSlot><Value><MidiClip Id="40" /></Value></ClipSlot></ClipSlot>
							<ClipSlot Id="1"><ClipSlot><Value /></ClipSlot></ClipSlot>
							<ClipSlot Id="2"><ClipSlot><Value><MidiClip Id="41" /></Value></ClipSlot></ClipSlot>
						</ClipSlotList>
						<ClipTimeable><ArrangerAutomation><Events>
							<MidiClip Id="3" Time="0"><CurrentStart Value="0" /><CurrentEnd Value="4" /><Name Value="first" /></MidiClip>
							<MidiClip Id="3" Time="16">
								<CurrentStart Value="16.00005" /><CurrentEnd Value="48" /><Name Value="Verse" />
								<Notes><KeyTracks>
									<KeyTrack Id="1"><Notes><MidiNoteEvent Time="1" Duration="0.25" Velocity="90" /></Notes><MidiKey Value="64" /></KeyTrack>
									<KeyTrack Id="0"><Notes><MidiNoteEvent Time="0" Duration="0.25" Velocity="100" /></Notes><MidiKey Value="60" /></KeyTrack>
								</KeyTracks></Notes>
							</MidiClip>
							<MidiClip Id="4"><CurrentStart Value="64" /><CurrentEnd Value="65" /></MidiClip>
							<FloatEvent Time="0" Value="1" />
						</Events></ArrangerAutomation></ClipTimeable>
					</MainSequencer>
				</DeviceChain>
			</MidiTrack>
			<AudioTrack Id="8">)" +
                         name("Kick", "") + R"(
				<TrackGroupId Value="99" />
				<Color Value="-3" />
				<DeviceChain>
					<MainSequencer><Sample><ArrangerAutomation><Events>
						<AudioClip Id="1"><CurrentStart Value="8" /><CurrentEnd Value="9.5" /><Name Value="" />
							<SampleRef><FileRef><RelativePath Value="" /><Path Value="C:\Users\me\Samples\Kick.WAV" /></FileRef></SampleRef>
						</AudioClip>
						<AudioClip Id="2"><SampleRef><FileRef><RelativePath Value="Samples/Kick.WAV" /></FileRef></SampleRef></AudioClip>
					</Events></ArrangerAutomation></Sample></MainSequencer>
				</DeviceChain>
			</AudioTrack>
			<ReturnTrack Id="9">
				<DeviceChain><Mixer><Volume><Manual Value="0" /></Volume></Mixer></DeviceChain>
			</ReturnTrack>
		</Tracks>
		<MasterTrack><DeviceChain><Mixer><Tempo><Manual Value="99" /></Tempo></Mixer></DeviceChain></MasterTrack>
		<MainTrack>
			<DeviceChain>
				<Mixer><Tempo><Manual Value="124.5" /></Tempo></Mixer>
				<DeviceChain><Devices><Eq8 Id="1"><PluginDesc><AuPluginInfo><Name Value="" /><PlugName Value="Pro-Q" /></AuPluginInfo></PluginDesc></Eq8></Devices></DeviceChain>
			</DeviceChain>
		</MainTrack>
		<Locators><Locators>
			<Locator Id="1"><Time Value="64" /><Name Value="Drop" /></Locator>
			<Locator Id="2"><Time Value="-0" /><Name Value="B" /></Locator>
			<Locator Id="3"><Name Value="no time" /></Locator>
			<Locator Id="4"><Time Value="0" /><Name Value="A" /></Locator>
		</Locators></Locators>
		<GroovePool><Grooves><Groove><FileRef><RelativePath Value="Grooves/Swing.agr" /></FileRef></Groove></Grooves></GroovePool>
		<Extra><FileRef><RelativePath Value="Samples/Kick.WAV" /><Path Value="" /></FileRef>
		<FileRef><RelativePath Value="Presets/Bass Synth.amxd" /><Path Value="/abs/Bass Synth.amxd" /></FileRef>
		<FileRef><RelativePath Value="notes.txt" /></FileRef></Extra>
	</LiveSet>
</Ableton>
)";

// The expected values are worked out by hand from kSet, so a change to that XML has to be matched
// here. Tracks come in document order with the main track last, which is what the indexes below
// rely on.
TEST(SummarizeSet, ReadsEveryPartOfASet) {
  auto r = summarize_set(gzip(kSet));
  ASSERT_TRUE(r) << r.error();
  const SetSummary& s = *r;
  EXPECT_EQ(s.creator, "Ableton Live 12.0");
  EXPECT_EQ(s.tempo, 124.5);  // MainTrack wins over MasterTrack
  EXPECT_EQ(s.detail, records::Detail::Full);
  // A set read in full needs no fingerprint or facts; those belong to projects that can't be read,
  // or just partly.
  EXPECT_EQ(s.fingerprint, "");
  EXPECT_TRUE(s.facts.empty());

  // The group track has no device chain, so it is not listed, but still names its members' group.
  ASSERT_EQ(s.tracks.size(), 4u);
  const records::Track& midi = s.tracks[0];
  EXPECT_EQ(midi.id, "7");
  EXPECT_EQ(midi.name, "1-MIDI");
  EXPECT_EQ(midi.kind, "midi");
  EXPECT_FALSE(midi.named);
  // TrackGroupId 5 is looked up among the tracks and stored as that track's name, not as its id.
  EXPECT_EQ(midi.group, std::optional<std::string>("Drums"));
  EXPECT_TRUE(midi.frozen);
  // Muted is the opposite of the Speaker switch, which is false in this track.
  EXPECT_TRUE(midi.muted);
  // The colour "abc" is no number and falls back to -1. The audio track's -3 can be read and is
  // kept, so a negative colour is not itself taken as missing.
  EXPECT_EQ(midi.color, -1);
  // Volume is stored as a linear gain: 20 * log10(0.5) is about -6.02 dB, which is rounded to
  // -6.0.
  EXPECT_EQ(midi.volume_db, std::optional<double>(-6.0));
  // 0.125 is exact in binary and so a true tie at two decimals. It has to go up to 0.13; rounding
  // half to even would give 0.12.
  EXPECT_EQ(midi.pan, 0.13);
  // A plugin shows its format in brackets. A built-in device with a name of its own shows that
  // name first and its type after it, and a device whose On switch is false gets "(off)".
  EXPECT_EQ(midi.devices,
            (std::vector<std::string>{"Serum (VST3)", "Lead Comp [Compressor] (off)"}));
  // Slots 0 and 2 hold a clip. Slot 1 has an empty Value and isn't counted.
  EXPECT_EQ(midi.session_clips, 2u);
  // Three MidiClip elements make two entries, because the key is the element name plus the Id and
  // Id 3 occurs twice. The FloatEvent in the same list is no clip.
  ASSERT_EQ(midi.clips.size(), 2u);
  const records::Clip& verse = midi.clips.at("MidiClip:3");  // the later clip with the key wins
  EXPECT_EQ(verse.name, "Verse");
  // Positions keep four decimals, so 16.00005 becomes 16.0001.
  EXPECT_EQ(verse.start, 16.0001);
  // The length comes from the unrounded start: 48 - 16.00005 is 31.99995, which rounds to 32.
  // Taken from the rounded start it would be 31.9999.
  EXPECT_EQ(verse.length, 32.0);
  EXPECT_EQ(verse.notes, std::optional<std::uint64_t>(2));
  EXPECT_EQ(verse.notes_hash, std::optional<std::string>("ec2c0900c9"));
  EXPECT_FALSE(verse.sample);
  const records::Clip& empty = midi.clips.at("MidiClip:4");
  // A MIDI clip without a Notes element has zero notes and still gets a hash. That differs from an
  // audio clip, where the note count is absent altogether.
  EXPECT_EQ(empty.notes, std::optional<std::uint64_t>(0));
  EXPECT_EQ(empty.notes_hash, std::optional<std::string>("e3b0c44298"));

  const records::Track& audio = s.tracks[1];
  EXPECT_EQ(audio.kind, "audio");
  EXPECT_TRUE(audio.named);
  // No track has the Id 99 this track points to, so it ends up without a group instead of failing
  // the read.
  EXPECT_FALSE(audio.group);
  EXPECT_EQ(audio.color, -3);
  // This track has no Mixer at all: the gain defaults to 1, which is 0 dB, the pan to the centre,
  // and the track isn't muted.
  EXPECT_EQ(audio.volume_db, std::optional<double>(0.0));
  EXPECT_EQ(audio.pan, 0.0);
  EXPECT_FALSE(audio.muted);
  // With an empty relative path the name is cut from the absolute one, and backslashes have to
  // count as separators for that to give Kick.WAV.
  EXPECT_EQ(audio.clips.at("AudioClip:1").sample, std::optional<std::string>("Kick.WAV"));
  EXPECT_EQ(audio.clips.at("AudioClip:1").length, 1.5);
  EXPECT_EQ(audio.clips.at("AudioClip:2").sample, std::optional<std::string>("Kick.WAV"));
  EXPECT_FALSE(audio.clips.at("AudioClip:1").notes);

  EXPECT_EQ(s.tracks[2].kind, "return");
  // The return track has no Name element, and "?" takes its place.
  EXPECT_EQ(s.tracks[2].name, "?");
  // A gain of 0 has no finite value in decibels, so the volume is left empty.
  EXPECT_FALSE(s.tracks[2].volume_db);

  const records::Track& main = s.tracks[3];
  EXPECT_EQ(main.id, "main");
  EXPECT_EQ(main.name, "Main");
  EXPECT_EQ(main.kind, "main");
  EXPECT_TRUE(main.named);
  // The PluginDesc inside the Eq8 element decides what is listed, not the element's own name. Its
  // Name is empty, so PlugName is used.
  EXPECT_EQ(main.devices, std::vector<std::string>{"Pro-Q (AU)"});

  ASSERT_EQ(s.plugins.size(), 2u);
  // The frozen flag and the kind are copied from the track that holds the plugin. The built-in
  // compressor on this track makes no entry here.
  EXPECT_EQ(s.plugins[0], (records::PluginUse{"VST3", "Serum", "Xfer", "1-MIDI", true, "midi"}));
  EXPECT_EQ(s.plugins[1], (records::PluginUse{"AU", "Pro-Q", "", "Main", false, "main"}));

  ASSERT_EQ(s.locators.size(), 4u);
  EXPECT_EQ(s.locators[0].second, "B");  // -0 sorts before +0, which keep document order
  // A locator without a Time counts as 0 and is kept. It precedes A because it stands earlier in
  // the document.
  EXPECT_EQ(s.locators[1].second, "no time");
  EXPECT_EQ(s.locators[2].second, "A");
  EXPECT_EQ(s.locators[3], (records::Locator{64, "Drop"}));

  // Samples/Kick.WAV is referenced by a clip and again under Extra, but is listed once: an empty
  // Path and a missing one are the same. The .agr groove and the text file are left out, and the
  // upper-case ending still counts as audio.
  EXPECT_EQ(s.samples, (std::vector<records::SampleRef>{
                           {"", "C:\\Users\\me\\Samples\\Kick.WAV", "audio"},
                           {"Samples/Kick.WAV", "", "audio"},
                           {"Presets/Bass Synth.amxd", "/abs/Bass Synth.amxd", "max"},
                       }));

  // The same text without gzip must read to an equal summary, field for field.
  auto plain = summarize_set(kSet);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, s);
}

// Wraps the folders in the named element and numbers them from 0. The relative path and the path
// hint use the same child element, so one helper serves both.
std::string folders(std::string_view list, std::initializer_list<const char*> dirs) {
  std::string out = "<" + std::string(list) + ">";
  int id = 0;
  for (const char* d : dirs)
    out += "<RelativePathElement Id=\"" + std::to_string(id++) + "\" Dir=\"" + d + "\" />";
  return out + "</" + std::string(list) + ">";
}

// Live 10 and earlier write a path as a list of folders with the file's name beside it; each
// reference reads to the same relative and absolute path a Live 11 set would hold.
TEST(SummarizeSet, ReadsFileReferencesInBothLayouts) {
  // Here listed is empty when the reference names no file, and clip_sample is then "?".
  struct Case {
    std::string ref;
    std::optional<records::SampleRef> listed;
    std::string clip_sample;
  };
  // The Type, Data and FileSize elements are there to be passed over. The absolute folders sit one
  // level deeper than the relative ones, inside SearchHint.
  const auto live10 = [](std::string has, std::string rel, std::string name, std::string hint) {
    return "<FileRef><HasRelativePath Value=\"" + has + "\" /><RelativePathType Value=\"3\" />" +
           rel + "<Name Value=\"" + name + "\" /><Type Value=\"2\" /><Data>00AB</Data>" +
           "<SearchHint>" + hint + "<FileSize Value=\"9\" /></SearchHint></FileRef>";
  };
  // Folders and file name are joined with slashes. An absolute path gets a leading slash unless
  // its first folder is a drive: Users, me, Music and Pad.AIF give /Users/me/Music/Pad.AIF, but
  // C:, Users, me and Echo.amxd give C:/Users/me/Echo.amxd.
  const Case cases[] = {
      {live10("true", folders("RelativePath", {"Samples", "Imported"}), "Kick 1.wav",
              folders("PathHint", {"Users", "me", "Song Project", "Samples", "Imported"})),
       records::SampleRef{"Samples/Imported/Kick 1.wav",
                          "/Users/me/Song Project/Samples/Imported/Kick 1.wav", "audio"},
       "Kick 1.wav"},
      // An empty folder is the one above.
      {live10("true", folders("RelativePath", {"", "", "Music"}), "Pad.AIF",
              folders("PathHint", {"Users", "me", "Music"})),
       records::SampleRef{"../../Music/Pad.AIF", "/Users/me/Music/Pad.AIF", "audio"}, "Pad.AIF"},
      {live10("true", folders("RelativePath", {}), "Echo.amxd",
              folders("PathHint", {"C:", "Users", "me"})),
       records::SampleRef{"Echo.amxd", "C:/Users/me/Echo.amxd", "max"}, "Echo.amxd"},
      // No relative path: the absolute one names the file.
      {live10("false", "<RelativePath />", "Hat.wav", folders("PathHint", {"Volumes", "X"})),
       records::SampleRef{"", "/Volumes/X/Hat.wav", "audio"}, "Hat.wav"},
      {live10("false", "<RelativePath />", "", "<PathHint />"), std::nullopt, "?"},
      {"<FileRef><RelativePath Value=\"Samples/Snare.wav\" /><Path Value=\"/p/Samples/Snare.wav\" "
       "/></FileRef>",
       records::SampleRef{"Samples/Snare.wav", "/p/Samples/Snare.wav", "audio"}, "Snare.wav"},
      {"<FileRef><Type Value=\"2\" /></FileRef>", std::nullopt, "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    const std::string set =
        "<Ableton Creator=\"Ableton Live 10.1.7\"><LiveSet><Tracks><AudioTrack Id=\"1\">"
        "<DeviceChain><MainSequencer><Sample><ArrangerAutomation><Events><AudioClip Id=\"4\">"
        "<SampleRef>" +
        c.ref +
        "</SampleRef></AudioClip></Events></ArrangerAutomation></Sample></MainSequencer>"
        "</DeviceChain></AudioTrack></Tracks></LiveSet></Ableton>";
    auto s = summarize_set(set);
    ASSERT_TRUE(s) << s.error();
    // Turning the optional into a list of one or none lets a single comparison also catch extra
    // entries.
    std::vector<records::SampleRef> listed;
    if (c.listed) listed.push_back(*c.listed);
    EXPECT_EQ(s->samples, listed);
    ASSERT_EQ(s->tracks.size(), 1u);
    EXPECT_EQ(s->tracks[0].clips.at("AudioClip:4").sample, c.clip_sample);
  }
}

TEST(SummarizeSet, NotesHashFollowsTheNotesNotTheirOrder) {
  // Unlike in kSet, the Events list hangs directly under MainSequencer and MidiKey stands before
  // the notes. The clip must be found all the same.
  auto clip = [](std::string_view notes) {
    return "<Ableton><LiveSet><Tracks><MidiTrack Id=\"1\"><DeviceChain><MainSequencer><Events>"
           "<MidiClip Id=\"1\"><Notes><KeyTracks>" +
           std::string(notes) +
           "</KeyTracks></Notes></MidiClip></Events></MainSequencer></DeviceChain></MidiTrack>"
           "</Tracks></LiveSet></Ableton>";
  };
  // at() and value() throw when the track, clip or hash is absent, so two missing hashes can't
  // pass as equal.
  auto hash = [&](std::string_view notes) {
    return summarize_set(clip(notes))->tracks.at(0).clips.at("MidiClip:1").notes_hash.value();
  };
  std::string a =
      "<KeyTrack><MidiKey Value=\"60\" /><Notes><MidiNoteEvent Time=\"0\" Duration=\"1\" "
      "Velocity=\"100\" /></Notes></KeyTrack>";
  std::string b =
      "<KeyTrack><MidiKey Value=\"62\" /><Notes><MidiNoteEvent Time=\"1\" Duration=\"1\" "
      "Velocity=\"100\" /></Notes></KeyTrack>";
  std::string b_louder =
      "<KeyTrack><MidiKey Value=\"62\" /><Notes><MidiNoteEvent Time=\"1\" Duration=\"1\" "
      "Velocity=\"101\" /></Notes></KeyTrack>";
  EXPECT_EQ(hash(a + b), hash(b + a));
  // The two inputs differ in one velocity, 100 against 101, which has to be enough to change the
  // hash.
  EXPECT_NE(hash(a + b), hash(a + b_louder));
}

// An empty message marks a row that must be read without error. The five failing rows use four
// kinds of sentence, as the first two differ just in the parser's reason.
TEST(SummarizeSet, FailsOnlyWithItsFourSentences) {
  struct Case {
    std::string bytes;
    std::string message;
  };
  // In the third row the root tag takes bytes 0 to 8, so the broken character is at index 9; its
  // lead byte wants a continuation byte and gets a bracket. The gzip row has the magic bytes but
  // not the whole header. LiveSet must be a direct child of the root, so one nested in Other isn't
  // found.
  const Case cases[] = {
      {"", "can't read set: no element found at line 1, column 1"},
      {"JUNK\n", "can't read set: syntax error at line 1, column 1"},
      {"<Ableton>\xc3(</Ableton>", "invalid utf-8 sequence of 1 bytes from index 9"},
      {"\x1f\x8b\x08\x00", "not a valid .als: the file ends inside the gzip header"},
      {"<Ableton><Other><LiveSet /></Other></Ableton>", "no LiveSet in file"},
      {"<!DOCTYPE Ableton><Ableton><LiveSet /></Ableton>", ""},
  };
  for (const Case& c : cases) {
    auto r = summarize_set(c.bytes);
    if (c.message.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_TRUE(r->tracks.empty());
      EXPECT_EQ(r->tempo, 0.0);
    } else {
      ASSERT_FALSE(r) << c.bytes;
      EXPECT_EQ(r.error(), c.message);
    }
  }
}

// This process's address space in bytes.
std::size_t address_space() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    // The kernel gives VmSize in kB, hence the 1024. The 7 skips the label, and atol skips the
    // blanks after it.
    if (line.starts_with("VmSize:")) return std::size_t(std::atol(line.c_str() + 7)) * 1024;
  }
  return 0;
}

// Summarises the text in this process with no more memory to take than three times the text
// (plus a margin for the summary itself), and ends it: 0 for a summary, 1 for a sentence.
[[noreturn]] void summarize_within_three_times(const std::string& text) {
  // The text is already part of the current address space, so twice its size on top makes three
  // times in all. For 24 MiB of text the process may grow by 48 MiB plus the 32 MiB margin.
  std::size_t limit = address_space() + 2 * text.size() + (std::size_t(32) << 20);
  rlimit cap{limit, limit};
  // The hard limit is lowered too, and an ordinary process can't raise it again. That is why this
  // must run in a child and never in the test process itself.
  setrlimit(RLIMIT_AS, &cap);
  auto summary = summarize_set(text);
  // Leaves at once without static destructors or exit handlers, so the exit code depends on the
  // summary alone.
  std::_Exit(summary ? 0 : 1);
}

TEST(SummarizeSet, TakesAtMostThreeTimesTheTextAlsoWhenItIsAFloodOfTinyElements) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory can't live under an address-space limit";
#endif
  const std::size_t size = std::size_t(24) << 20;
  // The largest corpus set with its tracks repeated, as a big template would be.
  std::string real = *unpack_set(dovrel::testing::read_file(
      dovrel::testing::corpus_file("als/dawtool/live9-live9-patch-2-0point.als")));
  // The 8 is the length of the opening tag, so open points at the first character inside it.
  std::size_t open = real.find("<Tracks>") + 8, close = real.find("</Tracks>");
  std::string tracks = real.substr(open, close - open);
  // Starts with everything up to the closing Tracks tag, so that copies of the inner text can be
  // appended before the tail is put back.
  std::string big = real.substr(0, close);
  while (big.size() < size) big += tracks;
  big += real.substr(close);
  // Each empty element takes four bytes, so 24 MiB of them is over six million elements, far more
  // per byte than a real set has.
  std::string flood = "<Ableton><LiveSet><Tracks>";
  while (flood.size() < size) flood += "<a/>";
  flood += "</Tracks></LiveSet></Ableton>";

  EXPECT_EXIT(summarize_within_three_times(big), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(summarize_within_three_times(flood), ::testing::ExitedWithCode(1), "");
  // The child reports no more than that there was an error. Reading the flood again here, without
  // the limit, shows that it was the element count.
  auto refused = summarize_set(flood);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("can't read set: too many elements")) << refused.error();
}

TEST(SummarizeSet, ReadsNumbersOnlyWhenTheWholeTextIsOne) {
  auto volume = [](std::string_view value) {
    // The root is called A and the track has neither Id nor name: the reader asks for none of
    // these to get at the volume.
    std::string set =
        "<A><LiveSet><Tracks><AudioTrack><DeviceChain><Mixer><Volume><Manual Value=\"" +
        std::string(value) +
        "\" /></Volume></Mixer></DeviceChain></AudioTrack></Tracks></LiveSet></A>";
    return summarize_set(set)->tracks.at(0).volume_db;
  };
  EXPECT_EQ(volume("1"), std::optional<double>(0.0));
  EXPECT_EQ(volume("+0.5"), std::optional<double>(-6.0));
  EXPECT_EQ(volume("5e-1"), std::optional<double>(-6.0));
  // Unreadable numbers, and words for infinity, count as absent: the fader's default of 1.
  for (std::string_view bad : {" 0.5", "0.5 ", "inf", "nan", "1e999", "0x1", "", "--1"})
    EXPECT_EQ(volume(bad), std::optional<double>(0.0)) << bad;
  // This is a readable number, so the default of 1 doesn't step in. Like a gain of 0, it has no
  // value in decibels and the volume stays empty.
  EXPECT_EQ(volume("-1"), std::nullopt);
}

}  // namespace
}  // namespace dovrel::daw::ableton
