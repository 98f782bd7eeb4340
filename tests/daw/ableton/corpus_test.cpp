// Every Live set of the corpus, summarised and checked against what the file holds (the expected
// values were read from each file with a separate XML reader).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>

#include "daw/ableton/ableton.h"
#include "support/files.h"
#include "support/same_document.h"

namespace dovrel::daw::ableton {
namespace {

namespace fs = std::filesystem;

// Returns the file as stored. summarize_set takes these bytes as they are, but tests that search
// or edit the XML must pass them through unpack_set first.
std::string corpus_bytes(const std::string& rel) {
  return dovrel::testing::read_file(dovrel::testing::corpus_file("als/" + rel));
}

// One corpus file and the summary it must give. The members are filled by position in the table
// below, so their order matters.
struct Expected {
  std::string file;
  std::string creator;
  // Compared exactly, so the table carries the digits the reader must return, such as 155.300003
  // rather than 155.3.
  double tempo;
  std::vector<std::string> tracks;  // name|kind|arrangement clips|filled session slots
  // Positions are in beats, in the order the summary lists them; the vector comparison checks that
  // order as well.
  std::vector<records::Locator> locators;
};

// Return tracks come after the ordinary ones and the main track is last. The two Live 8 sets
// expect no main track and a tempo of 0.0. A name of "?" is the literal text expected from the
// summary. Rows of this table become separate tests, so a new corpus file needs no more than a new
// entry here.
const Expected kSets[] = {
    {"alex7kom/Project.als",
     "Ableton Live 11.3.21",
     120.0,
     {"1-MIDI|midi|0|0", "2-MIDI|midi|0|0", "3-Audio|audio|0|0", "4-Audio|audio|0|0",
      "A-Reverb|return|0|0", "B-Delay|return|0|0", "Main|main|0|0"},
     {}},
    {"dawtool/L12-automation-intense-unaligned.als",
     "Ableton Live 12.0b16",
     120.0,
     {"1-Audio|audio|0|0", "Main|main|0|0"},
     {{0.0, "A"},
      {1.5, "X"},
      {4.0, "B"},
      {6.0, "D"},
      {8.0, "C"},
      {10.0, "Z"},
      {11.5, "1"},
      {14.0, "E"},
      {18.0, "YY"}}},
    {"dawtool/L12-automation.als",
     "Ableton Live 12.0b16",
     120.0,
     {"1-Audio|audio|0|0", "Main|main|0|0"},
     {{0.0, "A"}, {4.0, "B"}, {6.0, "D"}, {8.0, "C"}, {10.0, "Z"}, {14.0, "E"}}},
    {"dawtool/automation-intense-unaligned.als",
     "Ableton Live 10.1.9",
     120.0,
     {"1-Audio|audio|0|0", "Main|main|0|0"},
     {{0.0, "A"},
      {1.5, "X"},
      {4.0, "B"},
      {6.0, "D"},
      {8.0, "C"},
      {10.0, "Z"},
      {11.5, "1"},
      {14.0, "E"},
      {18.0, "YY"}}},
    {"dawtool/automation-intense.als",
     "Ableton Live 10.1.7",
     120.0,
     {"1-Audio|audio|0|0", "Main|main|0|0"},
     {{0.0, "A"},
      {1.5, "X"},
      {4.0, "B"},
      {6.0, "D"},
      {8.0, "C"},
      {10.0, "Z"},
      {11.5, "1"},
      {14.0, "E"},
      {18.0, "YY"}}},
    {"dawtool/automation-pathological-end.als",
     "Ableton Live 10.1.7",
     155.300003,
     {"1-Audio|audio|0|0", "Main|main|0|0"},
     {{26.0, "A"},
      {27.0, "X"},
      {29.0, "B"},
      {31.0, "D"},
      {33.0, "C"},
      {35.0, "Z"},
      {36.0, "1"},
      {39.0, "E"},
      {41.0, "YY"}}},
    {"dawtool/automation-pathological-end2.als",
     "Ableton Live 10.1.7",
     133.300003,
     {"1-Audio|audio|0|0", "Main|main|0|0"},
     {{83.54001441267066, "A"},
      {85.87815439768565, "X"},
      {91.05623647186147, "B"},
      {94.22710882867133, "D"},
      {104.0, "C"},
      {106.62436912046287, "Z"},
      {112.0, "1"},
      {116.0, "E"},
      {124.0, "YY"}}},
    {"dawtool/automation-pathological-end3.als",
     "Ableton Live 10.1.7",
     133.300003,
     {"1-Audio|audio|0|0", "Main|main|0|0"},
     {{816.0, "A"},
      {848.0, "X"},
      {880.0, "B"},
      {896.0, "D"},
      {912.0, "C"},
      {944.0, "Z"},
      {960.0, "1"},
      {976.0, "E"},
      {992.0, "YY"}}},
    {"dawtool/automation-pathological.als",
     "Ableton Live 10.1.7",
     119.5,
     {"1-Audio|audio|0|0", "Main|main|0|0"},
     {{0.0, "A"},
      {1.5, "X"},
      {4.0, "B"},
      {6.0, "D"},
      {8.0, "C"},
      {10.0, "Z"},
      {11.5, "1"},
      {14.0, "E"},
      {18.0, "YY"}}},
    {"dawtool/automation.als",
     "Ableton Live 10.1.7",
     120.0,
     {"1-Audio|audio|0|0", "Main|main|0|0"},
     {{0.0, "A"}, {4.0, "B"}, {6.0, "D"}, {8.0, "C"}, {10.0, "Z"}, {14.0, "E"}}},
    {"dawtool/benchmark-als0.als",
     "Ableton Live 10.1.25",
     120.0,
     {"1-Audio|audio|0|0", "Main|main|0|0"},
     {{4.0, "A1"},
      {16.0, "A2"},
      {28.0, "A3"},
      {40.0, "A4"},
      {52.0, "A5"},
      {68.0, "A6"},
      {84.0, "A7"},
      {100.0, "A8"},
      {112.0, "A9"},
      {128.0, "A10"}}},
    {"dawtool/benchmark-als10.als",
     "Ableton Live 10.1.25",
     120.0,
     {"1-Audio|audio|0|0", "Main|main|0|0"},
     {{4.0, "A1"},
      {16.0, "A2"},
      {28.0, "A3"},
      {40.0, "A4"},
      {52.0, "A5"},
      {68.0, "A6"},
      {84.0, "A7"},
      {100.0, "A8"},
      {112.0, "A9"},
      {120.0, "A10"}}},
    {"dawtool/benchmark-als100.als",
     "Ableton Live 10.1.25",
     120.0,
     {"1-Audio|audio|0|0", "Main|main|0|0"},
     {{59.398505661005665, "A1"},
      {245.5080947698135, "A2"},
      {342.9800746128871, "A3"},
      {440.45205471611723, "A4"},
      {556.9178082334332, "A5"},
      {661.555417239011, "A6"},
      {820.0087173243423, "A7"},
      {983.2104608932734, "A8"},
      {1104.4246576340327, "A9"},
      {1216.0, "A10"}}},
    {"dawtool/benchmark-als1000.als",
     "Ableton Live 10.1.25",
     120.0,
     {"1-Audio|audio|0|0", "Main|main|0|0"},
     {{59.398505661005665, "A1"},
      {1220.825346788628, "A2"},
      {2293.6145789106727, "A3"},
      {3381.885037098318, "A4"},
      {3931.825124875125, "A5"},
      {5011.779986159674, "A6"},
      {7229.236373782467, "A7"},
      {8770.267251238345, "A8"},
      {10240.0, "A9"},
      {12176.708166312854, "A10"}}},
    {"dawtool/benchmark-als10000.als",
     "Ableton Live 10.1.25",
     120.0,
     {"1-Audio|audio|0|0", "Main|main|0|0"},
     {{59.398505661005665, "A1"},
      {14336.0, "A2"},
      {24576.0, "A3"},
      {30720.0, "A4"},
      {43008.0, "A5"},
      {57344.0, "A6"},
      {69632.0, "A7"},
      {81920.0, "A8"},
      {100352.0, "A9"},
      {122880.0, "A10"}}},
    {"dawtool/benchmark-als100000.als",
     "Ableton Live 10.1.25",
     120.0,
     {"1-Audio|audio|0|0", "Main|main|0|0"},
     {{59.398505661005665, "A1"},
      {118784.0, "A2"},
      {190464.0, "A3"},
      {303104.0, "A4"},
      {444416.0, "A5"},
      {632832.0, "A6"},
      {798720.0, "A7"},
      {962560.0, "A8"},
      {1054720.0, "A9"},
      {1224704.0, "A10"}}},
    {"dawtool/example-120.als",
     "Ableton Live 10.1.7",
     119.999992,
     {"1-divineboys-v1|audio|4|0", "Main|main|0|0"},
     {{0.0, "mirvs - his track你好"},
      {400.0, "comfort - other track"},
      {432.0, "comfort - yo"},
      {648.0, "sh1n - track"},
      {928.0, "stm - ggr"},
      {1208.0, "heart - ID"},
      {1432.0, "ID - ID"},
      {1680.0, ""},
      {2000.0, ""},
      {2378.1072562853815, "track - this track"},
      {2784.0, "another track"},
      {3024.0, "another track"},
      {3312.0, "another track"},
      {3584.0, "tids track"},
      {7808.0, "sd"}}},
    {"dawtool/example-140.als",
     "Ableton Live 10.1.7",
     140.0,
     {"1-divineboys-v1|audio|4|0", "Main|main|0|0"},
     {{0.0, "mirvs - his track你好"},
      {400.0, "comfort - other track"},
      {432.0, "comfort - yo"},
      {648.0, "sh1n - track"},
      {928.0, "stm - ggr"},
      {8448.0, "sd"}}},
    {"dawtool/live8-live8-patch-markers-auto.als",
     "Ableton Live 8.1.4",
     0.0,
     {"?|group|0|0", "?|audio|1|0", "?|audio|1|2", "?|audio|1|2", "?|audio|1|2", "?|audio|0|1",
      "?|midi|1|9", "?|midi|1|1", "?|midi|1|2", "?|midi|0|2", "synth saw|midi|1|0", "?|midi|1|2",
      "?|midi|1|1", "?|midi|1|1", "pad|midi|1|0", "pad|midi|1|0", "?|midi|1|1", "?|return|0|0",
      "?|return|0|0"},
     {{200.0, "b"}, {318.0, "c"}}},
    {"dawtool/live8-live8-patch-markers-noauto.als",
     "Ableton Live 8.1.4",
     0.0,
     {"?|group|0|0", "?|audio|1|0", "?|audio|1|2", "?|audio|1|2", "?|audio|1|2", "?|audio|0|1",
      "?|midi|1|9", "?|midi|1|1", "?|midi|1|2", "?|midi|0|2", "synth saw|midi|1|0", "?|midi|1|2",
      "?|midi|1|1", "?|midi|1|1", "pad|midi|1|0", "pad|midi|1|0", "?|midi|1|1", "?|return|0|0",
      "?|return|0|0"},
     {{200.0, "b"}, {318.0, "c"}}},
    {"dawtool/live9-live9-patch-2-0point.als",
     "Ableton Live 9.7.1",
     135.0,
     {"1-offline panda rack|midi|1|3",
      "2-Audio|audio|1|0",
      "3-Audio|audio|1|0",
      "fx im[act|audio|1|0",
      "fx stems|audio|1|0",
      "6-Audio|audio|1|0",
      "audio samp|audio|1|0",
      "junio chords|audio|1|0",
      "9-GET_tom_03|midi|0|0",
      "piano|midi|1|2",
      "11-offline gentle flute|midi|1|0",
      "12-Audio|audio|1|0",
      "fx atmos|audio|1|1",
      "Bass|group|0|0",
      "15-cool808|midi|1|0",
      "16-cool808|midi|1|0",
      "17-offline wave sub|midi|0|0",
      "rvb piano|midi|1|0",
      "and clap|audio|1|0",
      "funk samp|audio|1|0",
      "funk samp2|audio|1|0",
      "BOW_TO_MAURICE_FullKit_92_Fm|midi|1|0",
      "leads|audio|1|0",
      "strings|audio|1|0",
      "25-Audio|audio|1|0",
      "A-Reverb|return|0|0",
      "B-Delay|return|0|0",
      "Main|main|0|0"},
     {{32.0, "Live9Marker"}, {64.0, "Live9Marker2"}, {128.0, "Live9Marker3"}}},
    {"dawtool/live9-live9-patch-markers-noauto.als",
     "Ableton Live 9.7.1",
     135.0,
     {"1-offline panda rack|midi|1|3",
      "2-Audio|audio|1|0",
      "3-Audio|audio|1|0",
      "fx im[act|audio|1|0",
      "fx stems|audio|1|0",
      "6-Audio|audio|1|0",
      "audio samp|audio|1|0",
      "junio chords|audio|1|0",
      "9-GET_tom_03|midi|0|0",
      "piano|midi|1|2",
      "11-offline gentle flute|midi|1|0",
      "12-Audio|audio|1|0",
      "fx atmos|audio|1|1",
      "Bass|group|0|0",
      "15-cool808|midi|1|0",
      "16-cool808|midi|1|0",
      "17-offline wave sub|midi|0|0",
      "rvb piano|midi|1|0",
      "and clap|audio|1|0",
      "funk samp|audio|1|0",
      "funk samp2|audio|1|0",
      "BOW_TO_MAURICE_FullKit_92_Fm|midi|1|0",
      "leads|audio|1|0",
      "strings|audio|1|0",
      "25-Audio|audio|1|0",
      "A-Reverb|return|0|0",
      "B-Delay|return|0|0",
      "Main|main|0|0"},
     {{32.0, "Live9Marker"}, {64.0, "Live9Marker2"}, {128.0, "Live9Marker3"}}},
    {"dawtool/markers-malformed-no-master-ae.als",
     "Ableton Live 10.1.9",
     120.0,
     {"1-Audio|audio|0|0", "Main|main|0|0"},
     {{4.0, "aa"}, {36.0, "bb"}, {60.0, "cc"}}},
};

// Has no state of its own; it exists to hand one table entry to each run of the test.
class CorpusSet : public ::testing::TestWithParam<Expected> {};

TEST_P(CorpusSet, SummaryMatchesTheFile) {
  const Expected& e = GetParam();
  // Goes in as packed bytes, so unpacking, parsing and summarising are all covered by this one
  // call.
  auto s = summarize_set(corpus_bytes(e.file));
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->creator, e.creator);
  EXPECT_EQ(s->tempo, e.tempo);
  std::vector<std::string> tracks;
  for (const records::Track& t : s->tracks) {
    // Flattens a track into the table's form, for example "1-divineboys-v1|audio|4|0", so a
    // mismatch prints as readable rows. Arrangement clips are counted from the map, session clips
    // from their own counter.
    tracks.push_back(t.name + "|" + t.kind + "|" + std::to_string(t.clips.size()) + "|" +
                     std::to_string(t.session_clips));
  }
  EXPECT_EQ(tracks, e.tracks);
  EXPECT_EQ(s->locators, e.locators);
  // A set read completely must say so; a summary with less detail fails even if the values above
  // happen to agree.
  EXPECT_EQ(s->detail, records::Detail::Full);
}

INSTANTIATE_TEST_SUITE_P(Als, CorpusSet, ::testing::ValuesIn(kSets),
                         [](const ::testing::TestParamInfo<Expected>& info) {
                           // The folder and extension are dropped, so two files with the same stem
                           // in different folders would get the same test name, which GoogleTest
                           // refuses.
                           std::string n = fs::path(info.param.file).stem().string();
                           for (char& c : n) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names: "L12-automation" becomes "L12_automation". The cast is
                             // needed because isalnum is undefined for negative char values.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return n;
                         });

// The attribute at `key` (e.g. `Dir="`) inside text, entities resolved; none when absent.
std::optional<std::string> attribute_after(std::string_view text, std::string_view key) {
  std::size_t at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  // The key ends with the opening quote, so the rest starts at the value itself. The next quote
  // closes it, since a quote inside the value is written as an entity.
  std::string_view raw = text.substr(at + key.size());
  raw = raw.substr(0, raw.find('"'));
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      out += raw[i];
      continue;
    }
    // Takes the entity from '&' to ';' and leaves i on the ';', so the loop goes on with the
    // character after it. In "a&amp;b", i is 1 and end is 5, and the result is "a&b".
    std::size_t end = raw.find(';', i);
    std::string_view entity = raw.substr(i, end - i + 1);
    out += entity == "&amp;" ? "&" : entity == "&quot;" ? "\"" : entity == "&lt;" ? "<" : ">";
    i = end;
  }
  return out;
}

// What a scan of the file's text finds, without the XML reader: the relative path of each file
// reference written as a list of folders (Live 10 and earlier) that names an audio file or a
// Max device.
std::set<std::string> folder_layout_paths(std::string_view text) {
  // A set, because many references can name the same file and the test counts distinct paths.
  std::set<std::string> out;
  for (std::size_t at = text.find("<FileRef>"); at != std::string_view::npos;
       at = text.find("<FileRef>", at + 1)) {
    // Cuts the text off before the closing tag, so the searches below can't pick up values from
    // the next reference.
    std::string_view ref = text.substr(at, text.find("</FileRef>", at) - at);
    // An absent attribute gives an empty optional, which also differs from "true", so references
    // without this element are skipped too.
    if (attribute_after(ref, "<HasRelativePath Value=\"") != "true") continue;
    // The tag is matched without attributes, as it is when it encloses a folder list. If it isn't
    // there, the list is empty and the path is just the file name.
    std::size_t open = ref.find("<RelativePath>");
    std::string_view list =
        open == std::string_view::npos ? "" : ref.substr(open, ref.find("</RelativePath>") - open);
    std::string rel;
    for (std::size_t d = list.find("Dir=\""); d != std::string_view::npos;
         d = list.find("Dir=\"", d + 1)) {
      // The slice starts right at a match, so the lookup can't come back empty and the dereference
      // holds.
      std::string dir = *attribute_after(list.substr(d), "Dir=\"");
      // A folder with an empty name stands for one step up: the entries "", "" and "Music" give
      // "../../Music/".
      rel += (dir.empty() ? ".." : dir) + "/";
    }
    rel += attribute_after(ref, "<Name Value=\"").value_or("");
    std::string lower = rel;
    // Only this copy is lowered, for the extension check. The path goes into the set with its own
    // spelling, since it is compared with the summary's path exactly.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    // References with other extensions are left out, because the result must equal the summary's
    // list and not every file the set mentions.
    for (const char* ext : {".wav", ".aif", ".aiff", ".flac", ".mp3", ".ogg", ".m4a", ".amxd"}) {
      if (lower.ends_with(ext)) out.insert(rel);
    }
  }
  return out;
}

// Live 8 to 10 write every reference as a list of folders; the summary lists the files they
// name, and each audio clip names its file.
TEST(CorpusSamples, SetsOfLiveTenAndEarlierListTheFilesTheirReferencesName) {
  // Checks the list against two independent sources: a fixed count and the text scan above.
  struct Case {
    std::string file;
    std::size_t distinct;  // as a separate XML reader counted them
  };
  const Case cases[] = {
      {"dawtool/example-120.als", 1},
      {"dawtool/example-140.als", 1},
      {"dawtool/live8-live8-patch-markers-auto.als", 28},
      {"dawtool/live9-live9-patch-2-0point.als", 154},
      {"dawtool/live9-live9-patch-markers-noauto.als", 154},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The scan looks for tags in plain text, so the set has to be unpacked before it.
    auto text = unpack_set(corpus_bytes(c.file));
    ASSERT_TRUE(text);
    std::set<std::string> expected = folder_layout_paths(*text);
    // Tests the scan itself. Without a known count, a scan that found nothing would agree with a
    // summary that listed nothing.
    EXPECT_EQ(expected.size(), c.distinct);
    auto s = summarize_set(*text);
    ASSERT_TRUE(s) << s.error();
    std::set<std::string> listed;
    for (const records::SampleRef& r : s->samples) {
      // The scan gathers relative paths only, so samples without one are left out of the
      // comparison.
      if (!r.rel.empty()) listed.insert(r.rel);
    }
    EXPECT_EQ(listed, expected);
    for (const records::Track& t : s->tracks) {
      for (const auto& [key, clip] : t.clips) {
        if (clip.kind == "AudioClip") {
          // "?" is what a clip shows in place of a file name, so this demands that a file was
          // found for each audio clip.
          EXPECT_NE(clip.sample, "?") << t.name << " " << key;
        }
      }
    }
  }
  auto s = summarize_set(corpus_bytes("dawtool/example-120.als"));
  ASSERT_TRUE(s);
  // One set is checked in full: relative path, absolute path and kind. Its four clips share one
  // file, and the summary lists that file once.
  EXPECT_EQ(s->samples, (std::vector<records::SampleRef>{
                            {"../../../../../../../Music/recording/reference/divineboys-v1.mp3",
                             "/Users/mark/Music/recording/reference/divineboys-v1.mp3", "audio"}}));
  // Counted so that the check in the loop can't pass by never running; the table above expects the
  // same four clips for this set.
  std::size_t clips = 0;
  for (const records::Track& t : s->tracks) {
    for (const auto& [key, clip] : t.clips) {
      if (clip.kind != "AudioClip") continue;
      ++clips;
      EXPECT_EQ(clip.sample, "divineboys-v1.mp3");
    }
  }
  EXPECT_EQ(clips, 4u);
}

// Live 10 to 12 refer to a Max device's patch from the device's slot. Each device is labelled
// by its patch, so swapping one Max device for another is a change line.
TEST(CorpusMaxDevices, AreLabelledByTheirPatch) {
  auto text = unpack_set(corpus_bytes("alex7kom/Project.als"));
  ASSERT_TRUE(text);
  // Writes a device in the newer layout, where RelativePath holds the whole path in a Value
  // attribute instead of a folder list. The patch name is the one part that varies, so any
  // difference between two summaries comes from it.
  const auto max_device = [](const std::string& patch) {
    return "<MxDeviceMidiEffect Id=\"9\"><On><Manual Value=\"true\" /></On><PatchSlot><Value>"
           "<MxDPatchRef Id=\"4\"><FileRef><RelativePathType Value=\"3\" /><RelativePath "
           "Value=\"" +
           patch + "\" /><Path Value=\"/Users/jm/Song Project/" + patch +
           "\" /><Type Value=\"2\" /></FileRef></MxDPatchRef></Value></PatchSlot>"
           "</MxDeviceMidiEffect>";
  };
  const auto with = [&](const std::string& second) {
    // Edits a copy, so the same base text serves both the before and the after set.
    std::string t = *text;
    // The first empty device list belongs to the first track, which is where the devices are
    // looked up below. The 11 replaced characters are the length of "<Devices />"; if the tag were
    // missing, replace would throw.
    std::size_t at = t.find("<Devices />");
    t.replace(
        at, 11,
        "<Devices>" + max_device("m4l/ProgChange-JM.amxd") + max_device(second) + "</Devices>");
    return t;
  };
  // The first device is the same in both sets and must give no line; only the second one is
  // swapped.
  auto before = summarize_set(with("m4l/Echo Box.amxd"));
  auto after = summarize_set(with("m4l/Chord Gen.amxd"));
  ASSERT_TRUE(before && after);
  // The label is the patch's file name without folder and extension: "m4l/Echo Box.amxd" becomes
  // "Echo Box (Max)".
  EXPECT_EQ(before->tracks.front().devices,
            (std::vector<std::string>{"ProgChange-JM (Max)", "Echo Box (Max)"}));
  // A swap is written as two lines, the addition before the removal.
  EXPECT_EQ(describe_set_changes(*before, *after),
            (std::vector<std::string>{"~ track '1-MIDI':", "    added Chord Gen (Max)",
                                      "    removed Echo Box (Max)"}));
}

TEST(CorpusNegatives, AreRefusedWithTheReadersSentence) {
  // The whole message is compared, including the position. A file with no content and a file with
  // content that isn't XML are told apart by their wording.
  EXPECT_EQ(summarize_set(corpus_bytes("dawtool/empty.als")).error(),
            "can't read set: no element found at line 1, column 1");
  EXPECT_EQ(summarize_set(corpus_bytes("dawtool/junk.als")).error(),
            "can't read set: syntax error at line 1, column 1");
}

// The summary reads sets with its own light pass and keeps expat as the reference: on every real
// set the light pass must read the set itself (not hand it back) to expat's very document.
TEST(CorpusLightPass, ReadsEverySetToExpatsDocumentAndSummary) {
  // Counts the sets that were really compared, so that the test can't pass on a folder where
  // nothing was found.
  std::size_t sets = 0;
  for (const auto& e : fs::recursive_directory_iterator(dovrel::testing::corpus_file("als"))) {
    if (e.path().extension() != ".als") continue;
    auto text = unpack_set(dovrel::testing::read_file(e.path()));
    // Holds for the unreadable files as well: they must unpack, and are refused only when they are
    // parsed.
    ASSERT_TRUE(text) << e.path();
    auto reference = xml::Document::parse(*text);
    auto light = xml::Document::parse_light(*text);
    // What expat refuses, the light pass must refuse too. Such a file is not counted as a set.
    if (!reference) {
      EXPECT_FALSE(light) << e.path();
      continue;
    }
    ++sets;
    // A failure here means that the light pass gave up on a set expat can read. This parser is
    // called directly, so no fallback can hide it.
    ASSERT_TRUE(light) << e.path();
    // The helper returns a description of the first difference it reports, and an empty string
    // when the documents agree.
    EXPECT_EQ(dovrel::testing::document_difference(*light, *reference), "") << e.path();
    // Both documents go through the same summary code, so a difference between the results can
    // only come from the parsing.
    auto a = summarize_document(*light);
    auto b = summarize_document(*reference);
    ASSERT_TRUE(a && b) << e.path();
    EXPECT_EQ(*a, *b) << e.path();
  }
  EXPECT_GE(sets, 20u);
}

TEST(CorpusSizeSeries, WorkGrowsLinearlyWithTheSet) {
  // The series grows one list of automation events by powers of ten; the lookups a summary
  // makes must grow by the same factor, not by its square.
  std::vector<double> steps;
  for (const char* n : {"100", "1000", "10000"}) {
    std::string bytes = corpus_bytes(std::string("dawtool/benchmark-als") + n + ".als");
    // The counter keeps running across calls, so each set's work is the difference between two
    // readings.
    std::uint64_t before = xml::lookup_steps();
    ASSERT_TRUE(summarize_set(bytes));
    steps.push_back(double(xml::lookup_steps() - before));
  }
  // Subtracting neighbours removes the fixed cost of a set. With steps = c + k * n, the
  // differences are 900k and 9000k and their ratio is 10; work growing with the square of n would
  // give about 100.
  double first = steps[1] - steps[0], second = steps[2] - steps[1];
  // Guards the division, and fails if the counter doesn't rise with the size of the set.
  ASSERT_GT(first, 0);
  // Allows a ratio from 9.5 to 10.5, as the event counts needn't be exact powers of ten. The three
  // raw counts are printed on failure.
  EXPECT_NEAR(second / first, 10.0, 0.5) << steps[0] << " " << steps[1] << " " << steps[2];
}

}  // namespace
}  // namespace dovrel::daw::ableton
