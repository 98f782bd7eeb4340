/*
 * Checks the Logic and GarageBand adapters from path matching to summaries, change lines and
 * export steps. A summary joins two sources: the property lists give tempo, facts and creator, and
 * ProjectData gives tracks and plugins. Corpus packages show the result for real projects, while
 * packages written by the tests show which source is dropped when it is damaged or when the two
 * disagree. Those packages are built with ProjectDataBuilder and the Package helper, which keeps
 * its files in a temporary folder.
 */
#include <gtest/gtest.h>

#include "daw/adapters.h"
#include "daw/logic/logic.h"
#include "daw/logic/project_data_builder.h"
#include "records/json.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace dovrel::daw::logic {
namespace {

namespace fs = std::filesystem;
using testing::ProjectDataBuilder;

const std::string kCorpus = std::string(DOVREL_CORPUS_DIR) + "/logic/LogicProFormatWriter";

// The body goes straight into the top dictionary, so it has to be complete key and value pairs.
std::string plist(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" +
         std::string(body) + "</dict></plist>";
}

// A fatal assertion can't be used in a function that returns a value. A failed read is therefore
// recorded here, and the caller goes on with an empty summary.
records::SetSummary corpus_summary(const std::string& package) {
  auto s = logic_row().read_summary(kCorpus, package + "/Alternatives/000/ProjectData");
  EXPECT_TRUE(s) << package << ": " << (s ? "" : s.error());
  return s ? *s : records::SetSummary{};
}

std::vector<std::string> track_names(const records::SetSummary& s) {
  std::vector<std::string> names;
  for (const auto& t : s.tracks) names.push_back(t.name + " (" + t.kind + ")");
  return names;
}

TEST(LogicPaths, ProjectFilesNamesAndJunk) {
  struct Case {
    std::string path;
    bool project;
    std::optional<std::string> name;
  };
  // The folder under Alternatives must be exactly three digits, so 00 and 0a0 fail, while the
  // .logicx ending matches in any case. A path that starts at Alternatives, as seen from inside
  // the package, is still a project file but has no name to give.
  const Case cases[] = {
      {"Song.logicx/Alternatives/000/ProjectData", true, "Song"},
      {"Song.LOGICX/Alternatives/001/ProjectData", true, "Song"},
      {"Music/Song.logicx/Alternatives/000/ProjectData", true, "Song"},
      {"Alternatives/000/ProjectData", true, std::nullopt},
      {"/Alternatives/000/ProjectData", true, std::nullopt},
      {"Song.logicx/Alternatives/00/ProjectData", false, std::nullopt},
      {"Song.logicx/Alternatives/0a0/ProjectData", false, std::nullopt},
      {"Song.logicx/Alternatives/000/ProjectData.bak", false, std::nullopt},
      {"Song.band/Alternatives/000/ProjectData", false, std::nullopt},
      {"Song.logicx/Others/000/ProjectData", false, std::nullopt},
      {"Song.logicx/XAlternatives/000/ProjectData", false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(logic_row().is_project_file(c.path), c.project) << c.path;
    EXPECT_EQ(logic_row().project_name(c.path), c.name) << c.path;
  }
  EXPECT_EQ(garageband_row().project_name("Music/Song.band/Alternatives/000/ProjectData"), "Song");
  // This path ends in ProjectData as well, but the backup folder above it makes it junk.
  EXPECT_TRUE(logic_row().is_junk("S.logicx/Alternatives/000/Project File Backups/00/ProjectData"));
  EXPECT_TRUE(logic_row().is_junk("S.logicx/Autosave/x"));
  // Folder names are matched with their case here, unlike in the generic adapters.
  EXPECT_FALSE(logic_row().is_junk("S.logicx/autosave/x"));
  // A project file leads to the package that holds it. Another path, as in the next check, is just
  // joined to the folder.
  EXPECT_EQ(logic_row().project_path("/p", "S.logicx/Alternatives/000/ProjectData"),
            fs::path("/p/S.logicx"));
  EXPECT_EQ(logic_row().project_path("/p", "notes.txt"), fs::path("/p/notes.txt"));
}

TEST(LogicPaths, TheChoiceTellsLogicFromGarageBand) {
  auto name = [](const Daw* d) { return d ? d->name() : std::string("none"); };
  EXPECT_EQ(all_daws().size(), 8u);
  EXPECT_EQ(name(daw_for_paths({"Alternatives/000/ProjectData"})), "Logic");
  // Seen from inside, both kinds of package have an Alternatives folder. A projectData file beside
  // it is what marks GarageBand.
  EXPECT_EQ(name(daw_for_paths({"projectData", "Alternatives/000/ProjectData"})), "GarageBand");
  EXPECT_EQ(name(daw_for_paths({"a.band/Alternatives/000/ProjectData", "b.flp"})), "GarageBand");
  // Live is asked before GarageBand, and GarageBand before FL Studio.
  EXPECT_EQ(name(daw_for_paths({"a.band/Alternatives/000/ProjectData", "c.als"})), "Live");

  testing::TempDir dir("logic-choice");
  testing::write_file(dir / "Song.logicx/Alternatives/000/ProjectData", "");
  EXPECT_EQ(name(daw_for_folder(dir.path())), "Logic");
  EXPECT_EQ(name(daw_for_folder(dir / "Song.logicx")), "Logic");
  // From inside Alternatives the path is too short to show the folder's own name, so nothing
  // matches.
  EXPECT_EQ(name(daw_for_folder(dir / "Song.logicx/Alternatives")), "none");
  // A package without its Alternatives folder is no project, seen from inside.
  testing::write_file(dir / "Empty.logicx/Resources/ProjectInformation.plist", "");
  EXPECT_EQ(name(daw_for_folder(dir / "Empty.logicx")), "none");
}

TEST(LogicSummary, CorpusPackagesAsTheirFilesHoldThem) {
  records::SetSummary base = corpus_summary("F0_baseline.logicx");
  EXPECT_EQ(base.creator, "Logic Pro 11.2.2 (6387)");
  EXPECT_EQ(base.tempo, 120);
  EXPECT_EQ(base.detail, records::Detail::Coarse);
  EXPECT_EQ(base.facts, (std::map<std::string, std::string>{{"key", "C major"},
                                                            {"sample rate", "44100 Hz"},
                                                            {"time signature", "4/4"},
                                                            {"tracks", "1"}}));
  EXPECT_EQ(track_names(base), std::vector<std::string>{"Inst 1 (instrument)"});
  // The metronome's built-in instrument sits on the click's channel.
  ASSERT_EQ(base.plugins.size(), 1u);
  // Comparing the JSON text checks all fields of the plugin in one go, including the empty vendor.
  EXPECT_EQ(records::to_compact_json(base.plugins[0]).value(),
            R"({"format":"Logic","name":"Klopfgeist","vendor":"","track":"Click","frozen":false,)"
            R"("track_kind":"instrument"})");
  // Just the length is checked, since the value changes with the corpus file.
  EXPECT_EQ(base.fingerprint.size(), 16u);

  EXPECT_EQ(corpus_summary("F1_tempo.logicx").tempo, 137.5);
  EXPECT_EQ(track_names(corpus_summary("F7_trackname.logicx")),
            std::vector<std::string>{"ZZTRACKZZ (instrument)"});
  EXPECT_EQ(track_names(corpus_summary("F22_multimidi.logicx")),
            (std::vector<std::string>{"Inst 1 (instrument)", "Inst 2 (instrument)",
                                      "Inst 3 (instrument)", "Inst 4 (instrument)"}));
  records::SetSummary wav = corpus_summary("ctl_wav.logicx");
  EXPECT_EQ(track_names(wav), std::vector<std::string>{"control (audio)"});
  EXPECT_EQ(wav.samples,
            (std::vector<records::SampleRef>{{"Audio Files/control.wav", "", "audio"}}));
  records::SetSummary many = corpus_summary("lots of audio tracks/1000 audio tracks.logicx");
  ASSERT_EQ(many.tracks.size(), 1000u);
  // The name keeps the thousands separator stored in the project, while the count in the facts is
  // written without one.
  EXPECT_EQ(many.tracks.back().name, "Audio 1,000");
  EXPECT_EQ(many.facts.at("tracks"), "1000");
}

TEST(LogicSummary, ChangeLinesBetweenCorpusVersions) {
  records::SetSummary base = corpus_summary("F0_baseline.logicx");
  struct Case {
    std::string package;
    std::vector<std::string> lines;
  };
  // A track that keeps its identity under a new name gives one renamed line, not a removal and an
  // addition. That holds for ctl_wav too, although its track is audio and the baseline's is an
  // instrument. Comparing the baseline with itself must give no lines.
  const Case cases[] = {
      {"F1_tempo.logicx", {"tempo 120 \u2192 137.5 BPM"}},
      {"F7_trackname.logicx", {"'ZZTRACKZZ': renamed from 'Inst 1'"}},
      {"F8_twotracks.logicx", {"+ track 'Inst 2' (instrument)"}},
      {"ctl_wav.logicx", {"'control': renamed from 'Inst 1'", "+ audio: control.wav"}},
      {"F0_baseline.logicx", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(logic_row().change_summary(base, corpus_summary(c.package)), c.lines) << c.package;
  }
}

// A package of our own making, with XML property lists.
struct Package {
  testing::TempDir dir{"logic-package"};
  // Relative to the folder, which is the form read_summary expects beside the root path.
  std::string set = "Song.logicx/Alternatives/000/ProjectData";
  // With an empty info no ProjectInformation.plist is written, but one from an earlier call stays
  // in place. A test that writes twice has to remove it itself.
  void write(const std::string& meta, const std::string& data, const std::string& info = "") {
    testing::write_file(dir / "Song.logicx/Alternatives/000/MetaData.plist", meta);
    testing::write_file(dir / set, data);
    if (!info.empty())
      testing::write_file(dir / "Song.logicx/Resources/ProjectInformation.plist", info);
  }
  records::SetSummary summary() {
    auto s = logic_row().read_summary(dir.path(), set);
    EXPECT_TRUE(s);
    return s ? *s : records::SetSummary{};
  }
};

// Two tracks, Bass and Keys, with the one plugin on Keys. The tests below count on exactly these
// numbers.
std::string two_tracks() {
  return ProjectDataBuilder()
      .object(1, "Bass", 1)
      .object(2, "Keys", 2)
      .strip(0, 0x40)
      .strip(1, 0x43)
      .track(0, 1)
      .track(1, 2)
      .plugin(1, 0, "Diva", "ehuU")
      .bytes();
}

TEST(LogicSummary, WhatTheListsGiveAndWhatTheyDont) {
  struct Case {
    const char* what;
    std::string meta;
    std::string info;
    double tempo;
    std::map<std::string, std::string> facts;
    std::size_t tracks;
    std::string creator;
  };
  // These are good values on purpose: the rows that use them show whether they are kept or thrown
  // away with the rest.
  const std::string keys =
      "<key>SongKey</key><string>D</string>"
      "<key>SongSignatureNumerator</key><integer>6</integer>"
      "<key>SampleRate</key><real>48000</real>";
  // Without a tempo above 0 stored as a number, the metadata isn't believed: the facts go, and the
  // tracks with them. A missing denominator costs just the time signature, and a missing gender
  // leaves the key as plain D. A stated count of 3 against the 2 tracks found keeps the fact and
  // drops the tracks. The creator is LastSavedFrom, else Version, else "Logic Pro".
  const Case cases[] = {
      {"tempo 0",
       plist("<key>BeatsPerMinute</key><integer>0</integer>" + keys),
       "",
       0,
       {},
       0,
       "Logic Pro"},
      {"tempo as text",
       plist("<key>BeatsPerMinute</key><string>120</string>"),
       "",
       0,
       {},
       0,
       "Logic Pro"},
      {"no denominator, no gender",
       plist("<key>BeatsPerMinute</key><real>92.5</real>" + keys +
             "<key>Version</key><string>10.7</string>"),
       "",
       92.5,
       {{"key", "D"}, {"sample rate", "48000 Hz"}},
       2,
       "10.7"},
      {"track count disagrees",
       plist("<key>BeatsPerMinute</key><integer>120</integer><key>NumberOfTracks</key>"
             "<integer>3</integer>"),
       plist("<key>LastSavedFrom</key><string>Logic Pro 11.1</string>"),
       120,
       {{"tracks", "3"}},
       0,
       "Logic Pro 11.1"},
      {"damaged metadata", "<plist><dict><key>Beats", "", 0, {}, 0, "Logic Pro"},
      {"metadata not a dictionary",
       "<?xml version=\"1.0\"?><plist><array/></plist>",
       "",
       0,
       {},
       0,
       "Logic Pro"},
  };
  for (const auto& c : cases) {
    // A new package for each case, so no property list is left over from the one before.
    Package p;
    p.write(c.meta, two_tracks(), c.info);
    records::SetSummary s = p.summary();
    EXPECT_EQ(s.tempo, c.tempo) << c.what;
    // The tempo decides the level of detail: coarse when there is one, opaque when there is none.
    EXPECT_EQ(s.detail, c.tempo > 0 ? records::Detail::Coarse : records::Detail::Opaque) << c.what;
    EXPECT_EQ(s.facts, c.facts) << c.what;
    EXPECT_EQ(s.tracks.size(), c.tracks) << c.what;
    // The plugin comes and goes with the tracks, since both are read from ProjectData.
    EXPECT_EQ(s.plugins.size(), c.tracks ? 1u : 0u) << c.what;
    EXPECT_EQ(s.creator, c.creator) << c.what;
  }
}

TEST(LogicSummary, TracksCarryTheirPlugins) {
  Package p;
  p.write(plist("<key>BeatsPerMinute</key><integer>120</integer>"), two_tracks());
  records::SetSummary s = p.summary();
  ASSERT_EQ(s.tracks.size(), 2u);
  // The mixer fields show their defaults, as the project data isn't read for volume, pan or mute.
  // The id is the object's number from the builder, as text.
  EXPECT_EQ(records::to_compact_json(s.tracks[1]).value(),
            R"({"id":"2","name":"Keys","kind":"instrument","group":null,"muted":false,)"
            R"("volume_db":0.0,"pan":0.0,"frozen":false,"devices":["Diva"],"clips":{},)"
            R"("session_clips":0,"color":-1,"named":true})");
  EXPECT_EQ(s.plugins[0].format, "AU");
  // The maker's four-letter code is stored back to front: the builder was given ehuU, and it reads
  // as Uuhe.
  EXPECT_EQ(s.plugins[0].vendor, "Uuhe");
}

TEST(LogicSummary, BadPackagesGiveTheirAnswerWithoutCrashing) {
  Package p;
  auto read = [&](std::string_view set) { return logic_row().read_summary(p.dir.path(), set); };
  auto missing = read(p.set);
  ASSERT_FALSE(missing);  // nothing there to hash
  // The path is checked before the disk, so the answer is the same whether or not such a file
  // exists.
  EXPECT_EQ(read("Song.logicx/Alternatives/0a0/ProjectData").error(), "not a Logic project");
  EXPECT_EQ(read("Song.logicx/ProjectData").error(), "not a Logic project");
  // A property list made to exhaust the reader makes the package a damaged set.
  std::string deep = "<plist>";
  for (int i = 0; i < 100000; ++i) deep += "<array>";
  // Plain damage in this list still gives a summary, as the table above shows. Nesting past the
  // limit is different and refuses the whole package.
  p.write(deep, two_tracks());
  auto refused = read(p.set);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "its MetaData.plist nests deeper than 64 levels");
  // Now the metadata is good and the other list is the deep one, so the message must name that
  // file.
  p.write(plist("<key>BeatsPerMinute</key><integer>100</integer>"), two_tracks(), deep);
  refused = read(p.set);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "its ProjectInformation.plist nests deeper than 64 levels");
  // The writes below pass no info and would leave the deep list in place, and each read would fail
  // on it.
  fs::remove(p.dir / "Song.logicx/Resources/ProjectInformation.plist");
  // Garbage, empty and truncated project data: the facts stay, the tracks don't.
  const std::string meta = plist("<key>BeatsPerMinute</key><integer>100</integer>");
  // Nothing at all, a run of one meaningless byte, and valid data cut off after 200 bytes.
  for (const std::string& data :
       {std::string(), std::string(5000, '\x7f'), two_tracks().substr(0, 200)}) {
    p.write(meta, data);
    auto s = read(p.set);
    ASSERT_TRUE(s);
    // The tempo comes from the property list, which is intact, so damage to ProjectData can't take
    // it away.
    EXPECT_EQ(s->tempo, 100);
    EXPECT_TRUE(s->tracks.empty());
  }
}

TEST(LogicRows, ExportStepsPerApplication) {
  // The cycle runs from bar 5 to bar 37, the bar at whose start the export ends, which makes 32
  // bars.
  ExportRequest r{"4/4", {"Bass", "Keys"}, 92.5, 48000, 5, 37, 24};
  EXPECT_EQ(garageband_row().export_steps(r),
            (std::vector<std::string>{
                "Check the project is at 92.5 BPM, 4/4.",
                "Turn Cycle on and set it from bar 5 to bar 37.",
                "Solo these tracks: Bass, Keys. GarageBand exports everything you hear, so do one "
                "part at a time.",
                "Share \u203a Export Song to Disk: WAVE, 24-bit, 48000 Hz."}));
  auto logic = logic_row().export_steps(r);
  // The count is fixed for all five steps, but just the first and last are compared, where the
  // request's numbers appear.
  ASSERT_EQ(logic.size(), 5u);
  EXPECT_EQ(logic[0],
            "Check the project is at 92.5 BPM, 4/4, and File \u203a Project Settings \u203a Audio "
            "says 48000 Hz.");
  EXPECT_EQ(logic[4],
            "Save Format WAVE, Bit Depth 24-bit, Export Cycle Range Only on, Normalize Off.");
  EXPECT_EQ(logic_row().no_project_message("/x"),
            "No .logicx project in /x. Pick the Logic project, or the folder it's in.");
}

TEST(LogicRows, FactNumbersAndLists) {
  EXPECT_EQ(fact_number(120), "120");
  EXPECT_EQ(fact_number(44100), "44100");
  EXPECT_EQ(fact_number(0.5), "0.5");
  // At most four decimals are kept and rounded, so 3.14159 gives 3.1416. Whole numbers show no
  // decimal point.
  EXPECT_EQ(fact_number(3.14159), "3.1416");
  EXPECT_EQ(list_and_more({"a", "b", "c"}), "a, b, c");
  // Three names are shown and the rest counted: of five, two remain. Exactly three get no such
  // ending.
  EXPECT_EQ(list_and_more({"a", "b", "c", "d", "e"}), "a, b, c and 2 more");
}

}  // namespace
}  // namespace dovrel::daw::logic
