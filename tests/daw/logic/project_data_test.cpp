/*
 * Checks how the bytes of a ProjectData file become a list of tracks and a list of plug-ins.
 * ProjectDataBuilder lays out the records in memory, read_project_data() parses them, and the
 * tests compare the lists it gives, or expect none where the structure is broken. A record that
 * only fails its own conditions has to drop out alone, without costing the rest of the file. The
 * last test writes such bytes to disk and requires read_project_data_file() to give the same
 * answer.
 */
#include "daw/logic/project_data.h"

#include <gtest/gtest.h>

#include <functional>

#include "daw/logic/project_data_builder.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace dovrel::daw::logic {
namespace {

using testing::ProjectDataBuilder;
using Build = std::function<std::string()>;

// A small healthy project: two instrument tracks stored out of order, a plug-in of each kind.
ProjectDataBuilder healthy() {
  ProjectDataBuilder b;
  b.strip(37, 0x43).strip(38, 0x40).strip(5, 0x46);
  // Links count from 1 and strips from 0: Keys has link 38, so it sits on channel 37, whose kind
  // 0x43 reads as an instrument; Drums has link 39, so channel 38, whose kind 0x40 reads as audio.
  b.object(88, "Keys", 38).object(92, "Drums", 39).object(84, "Master", 6);
  // Tracks and plug-ins go in against the order the reader must give: track order 2 before 1,
  // channel 38 before 37, slot 3 before slot 0.
  b.track(2, 92).track(1, 88);
  b.plugin(38, 1, "Alchemy", "GAME").plugin(37, 3, "Diva", "ehuU").plugin(37, 0, "Serum", "refX");
  return b;
}

std::string with_tail(std::string bytes, std::string_view tail) {
  return bytes + std::string(tail);
}

TEST(ProjectData, ReadsTracksChannelsAndPlugins) {
  auto data = read_project_data(healthy().bytes());
  ASSERT_TRUE(data);
  EXPECT_EQ(data->tracks,
            (std::vector<LogicTrack>{{"88", "Keys", "instrument"}, {"92", "Drums", "audio"}}));
  // By channel, then slot; vendor codes are stored reversed, the built-in ones have none.
  EXPECT_EQ(data->plugins, (std::vector<LogicPlugin>{{"Serum", "Xfer", "Keys", "instrument", false},
                                                     {"Diva", "Uuhe", "Keys", "instrument", false},
                                                     {"Alchemy", "", "Drums", "audio", true}}));
}

// The rows with `none` false mark the border: a file without chunks, or with unknown tags only, is
// still a readable project with empty lists.
TEST(ProjectData, AnswersNoneForEveryStructuralFault) {
  struct Case {
    const char* what;
    // Called only in the loop below, while `magic`, which one of the lambdas captures by
    // reference, is still alive.
    Build build;
    bool none;
  };
  const std::string magic("\x23\x47\xC0\xAB", 4);
  const Case cases[] = {
      {"empty file", [] { return std::string(); }, true},
      {"three bytes", [&] { return magic.substr(0, 3); }, true},
      {"wrong magic", [] { return std::string(24, 'x'); }, true},
      {"just the 24-byte start", [] { return ProjectDataBuilder().bytes(); }, false},
      {"30 bytes", [] { return ProjectDataBuilder().bytes() + std::string(6, '\0'); }, true},
      {"header cut short", [] { return with_tail(healthy().bytes(), std::string(35, 'A')); }, true},
      {"payload one byte past the end",
       [] {
         // The last plug-in's header still claims 136 payload bytes, but 135 remain.
         std::string b = healthy().bytes();
         return b.substr(0, b.size() - 1);
       },
       true},
      {"payload length near 4 GiB",
       [] {
         // A whole 36-byte header with 0xFFFFFFFF in the length field at offset 28. The payload
         // would start at 24 + 36 = 60, and 60 + 0xFFFFFFFF wraps to 59 in 32 bits, which would
         // pass a plain check against the end of this 60-byte file.
         std::string h = "ABCD" + std::string(24, '\0') + std::string("\xFF\xFF\xFF\xFF", 4) +
                         std::string(4, '\0');
         return ProjectDataBuilder().bytes() + h;
       },
       true},
      {"tag with a space", [] { return ProjectDataBuilder().chunk("ab c", {}, "x").bytes(); },
       true},
      {"track without its object",
       [] { return ProjectDataBuilder().object(1, "A", 1).track(0, 2).bytes(); }, true},
      {"track whose object name holds a tab",
       [] { return ProjectDataBuilder().object(1, "Ba\tss").track(0, 1).bytes(); }, true},
      {"plug-in shorter than 132 bytes",
       [] { return ProjectDataBuilder().plugin(1, 0, "X", "abcd", 131).bytes(); }, true},
      {"plug-in without a vendor code",
       [] { return ProjectDataBuilder().plugin(1, 0, "X", "abcd", 135).bytes(); }, true},
      {"plug-in with an empty name",
       [] { return ProjectDataBuilder().plugin(1, 0, "", "abcd").bytes(); }, true},
      {"plug-in with an unprintable vendor code",
       [] { return ProjectDataBuilder().plugin(1, 0, "X", std::string("ab\x01d", 4)).bytes(); },
       true},
      {"unknown tags only", [] { return ProjectDataBuilder().chunk("Zzzz", {}, "abc").bytes(); },
       false},
  };
  for (const auto& c : cases) {
    auto data = read_project_data(c.build());
    EXPECT_EQ(!data, c.none) << c.what;
  }
}

TEST(ProjectData, SkipsRecordsThatFailTheirOwnConditions) {
  ProjectDataBuilder b;
  // Bass has link 1, so channel 0 and the 0x4C strip; Lead has link 3, so channel 2 and the 0x50
  // strip.
  b.object(1, "Bass", 1).object(2, "Pad", 0).object(3, "Lead", 3);
  b.strip(0, 0x4C).strip(2, 0x50);
  // Follows the real strip of channel 0 and holds kind 0x40: if it were taken, Bass would read as
  // audio.
  b.chunk("OCuA", {0, 35, 0, 0, 0}, std::string(77, '\x40'));  // wrong object id: not a strip
  b.track(0, 1).track(1, 2).track(2, 3);
  // Taken as a track, this would point to object 0, which doesn't exist, and the whole file would
  // be none.
  b.chunk("karT", {1, 4, 0, 0, 0}, std::string(10, '\0'));  // not a track entry
  b.object(4, std::string(64, 'x'));                        // name too long: skipped
  std::string p(136, '\0');
  p[4] = 3;  // not a plug-in entry, however short its fields
  // Eight bytes would be a structural fault in a real plug-in, so the value at offset 4 has to be
  // looked at before the length is.
  b.chunk("UCuA", {}, p.substr(0, 8));
  auto data = read_project_data(b.bytes());
  ASSERT_TRUE(data);
  // Link 0 is no link; a strip kind off the table is "other"; 0x4C is an output.
  EXPECT_EQ(data->tracks,
            (std::vector<LogicTrack>{
                {"1", "Bass", "output"}, {"2", "Pad", "other"}, {"3", "Lead", "other"}}));
  EXPECT_TRUE(data->plugins.empty());
}

TEST(ProjectData, ChannelOwnersAndLaterRecordsWin) {
  ProjectDataBuilder b;
  // Id 10 comes twice and the later name stays. Link 5 puts ids 10 and 20 both on channel 4: the
  // track still shows the name of the object it points to, while the plug-in there goes to id 20.
  b.object(10, "Old", 5).object(10, "Bass", 5).object(20, "Bus A", 5);
  b.strip(4, 0x41).strip(4, 0x45);
  b.track(0, 10);
  b.plugin(4, 0, "Comp", "GAME").plugin(9, 0, "EQ", "MELC");
  auto data = read_project_data(b.bytes());
  ASSERT_TRUE(data);
  EXPECT_EQ(data->tracks, (std::vector<LogicTrack>{{"10", "Bass", "bus"}}));
  // Of the objects on one channel, the greatest id owns it; no owner is "a mixer channel".
  EXPECT_EQ(data->plugins,
            (std::vector<LogicPlugin>{{"Comp", "", "Bus A", "bus", true},
                                      {"EQ", "", "a mixer channel", "other", true}}));
}

TEST(ProjectData, FixedNames) {
  struct Case {
    std::string field;
    std::optional<std::string> name;
  };
  // The explicit lengths keep the zero bytes, at which a plain literal would end. A name stops at
  // its first zero, so "\0junk" is an empty name; nullopt is for control characters such as tab
  // and 0x7F.
  const Case cases[] = {
      {std::string("Bass\0\0\0", 7), "Bass"},
      {"  Pad  ", "Pad"},
      {"", ""},
      {std::string("\0junk", 5), ""},
      {"Ba\tss", std::nullopt},
      {"Bass\x7f", std::nullopt},
      {"\xe3\x83\x9e\xe3\x82\xb9\xe3\x82\xbf\xe3\x83\xbc",
       "\xe3\x83\x9e\xe3\x82\xb9\xe3\x82\xbf\xe3\x83\xbc"},
      {"Caf\xe9", "Caf\xc3\xa9"},  // not UTF-8: read as Latin-1
  };
  for (const auto& c : cases) EXPECT_EQ(fixed_name(c.field), c.name) << c.field;
}

TEST(ProjectData, KeepsUtf8TrackNames) {
  const std::string name =
      "\xe3\x83\x9e\xe3\x82\xb9\xe3\x82\xbf\xe3\x83\xbc\xe3\x83\x88\xe3\x83"
      "\xa9\xe3\x83\x83\xe3\x82\xaf";  // マスタートラック
  // Eight characters of three bytes each. All 24 bytes are above 0x7F, so they are negative where
  // char is signed and must not pass for control characters.
  auto data = read_project_data(ProjectDataBuilder().object(7, name).track(0, 7).bytes());
  ASSERT_TRUE(data);
  ASSERT_EQ(data->tracks.size(), 1u);
  EXPECT_EQ(data->tracks[0].name, name);
}

TEST(ProjectData, FileReaderAgreesWithTheBytesReader) {
  testing::TempDir dir("projectdata");
  // Chunks larger than the reader's buffer, and payloads larger than what it looks at.
  ProjectDataBuilder big = healthy();
  big.chunk("Blob", {}, std::string(3 << 20, 'z'));
  // With their headers these chunks take 336 to 342 bytes, so the headers fall at shifting places
  // against the edges of a buffer.
  for (int i = 0; i < 2000; ++i) big.chunk("qeSM", {}, std::string(300 + i % 7, 'q'));
  // Tail shares channel 37 with Keys and has the greater id, 99 against 88, so it takes over the
  // plug-ins there. A reader that lost its place in the bulk before it would give different lists.
  big.object(99, "Tail", 38).track(9, 99);
  const std::string cases[] = {healthy().bytes(),
                               big.bytes(),
                               big.bytes().substr(0, 5000000),
                               ProjectDataBuilder().bytes(),
                               "",
                               "\x23\x47"};
  for (const auto& bytes : cases) {
    testing::write_file(dir / "ProjectData", bytes);
    // None counts as an answer too: for the empty and the two-byte file both readers must refuse.
    EXPECT_EQ(read_project_data_file(dir / "ProjectData"), read_project_data(bytes))
        << bytes.size();
  }
  EXPECT_FALSE(read_project_data_file(dir / "missing"));
  EXPECT_FALSE(read_project_data_file(dir.path()));
}

}  // namespace
}  // namespace dovrel::daw::logic
