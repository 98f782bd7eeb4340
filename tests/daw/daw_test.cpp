/*
 * Checks how file names lead to a DAW adapter, and what the generic adapters do for projects that
 * Dovrel can't look inside. For those, a summary is little more than a fingerprint of the file,
 * and a change shows as one fixed sentence. The helpers for version numbers, export steps and
 * display names are tested here as well, each on plain values without files.
 */
#include "daw/daw.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "daw/adapters.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace dovrel::daw {
namespace {

namespace fs = std::filesystem;

using dovrel::testing::make_tree;
using dovrel::testing::TempDir;
using dovrel::testing::write_file;

// Throws on an unknown name, so a misspelt row ends the test instead of checking the wrong DAW.
const GenericDaw& row(std::string_view name) {
  for (const GenericDaw& g : generic_daws()) {
    if (g.name() == name) return g;
  }
  throw std::logic_error("no such row");
}

std::string chosen(const Daw* daw) {
  return daw ? daw->name() : "none";
}

// The order of the adapters decides, not the order of the paths: b.flp comes first in the list,
// yet Live wins because it is asked before FL Studio.
TEST(DawChoice, TestsAdaptersInTheirOrderOverAllPaths) {
  EXPECT_EQ(all_daws().size(), 8u);
  EXPECT_EQ(chosen(daw_for_paths({"b.flp", "a.als"})), "Live");
  EXPECT_EQ(chosen(daw_for_paths({"song.rpp-bak"})), "none");
  EXPECT_EQ(chosen(daw_for_paths({"Mix.ALS"})), "Live");
  EXPECT_EQ(chosen(daw_for_paths({"x.cpr", "y.song"})), "Studio One");
  EXPECT_EQ(chosen(daw_for_paths({"x.bwproject", "y.rpp"})), "Reaper");
  EXPECT_EQ(chosen(daw_for_paths({"notes.txt"})), "none");
  // Unlike daw_for_paths, this returns a reference and so needs an answer for files no adapter
  // knows: it falls back to Live.
  EXPECT_EQ(daw_for_files({{"notes.txt", "", 0}}).name(), "Live");
  EXPECT_EQ(chosen(daw_for_file(std::nullopt)), "none");
  EXPECT_EQ(chosen(daw_for_file("Beat.FLP")), "FL Studio");
  EXPECT_TRUE(is_set_path("a/b.song"));
  EXPECT_FALSE(is_set_path("a/b.wav"));

  TempDir empty("daw");
  EXPECT_EQ(chosen(daw_for_folder(empty.path())), "none");
  // A folder that doesn't exist gives the same answer as an empty one and must not throw.
  EXPECT_EQ(chosen(daw_for_folder(empty.path() / "missing")), "none");
  TempDir mixed("daw");
  // The files are empty, as the choice rests on their names.
  make_tree(mixed.path(), {{"x.song", ""}, {"y.cpr", ""}});
  EXPECT_EQ(chosen(daw_for_folder(mixed.path())), "Studio One");
}

TEST(GenericDaw, KnowsItsJunk) {
  struct Case {
    std::string daw, path;
    bool junk;
  };
  // Folder names and endings match in any letter case, and a backslash separates folders like a
  // slash. "peaks" alone isn't junk, since the rule wants something inside that folder. The Kelvin
  // sign U+212A lowercases to an ordinary k, so that path ends in .bak. Backup/Song.flp is junk in
  // spite of its project ending.
  const Case cases[] = {
      {"Reaper", "peaks/drums.wav", true},
      {"Reaper", "PEAKS/x.wav", true},
      {"Reaper", "peaks", false},
      {"Reaper", "Song.rpp-bak", true},
      {"Reaper", "take.reapeaks", true},
      {"Reaper", "Song.rpp", false},
      {"Cubase", "Auto Saves/Song.bak", true},
      {"Cubase", "Song.csh", true},
      {"Cubase", "Audio\\Images\\a.png", true},
      {"Cubase", "Song.BA\u212a", true},
      {"FL Studio", "Backup/Song.flp", true},
      {"FL Studio", "Song.flp", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(row(c.daw).is_junk(c.path), c.junk) << c.daw << " " << c.path;
}

TEST(GenericDaw, FingerprintsTheProjectFile) {
  TempDir f("daw");
  write_file(f / "Song.rpp", "");
  auto s = row("Reaper").read_summary(f.path(), "Song.rpp");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->creator, "Reaper");
  EXPECT_EQ(s->detail, records::Detail::Opaque);
  EXPECT_EQ(s->fingerprint, "e3b0c44298fc1c14");
  EXPECT_EQ(s->tempo, 0.0);
  // A file that can't be read is an error, not a summary with an empty fingerprint.
  EXPECT_FALSE(row("Reaper").read_summary(f.path(), "Missing.rpp"));

  // Just the fingerprint is altered, so the sentence below can come from nothing else.
  records::SetSummary other = *s;
  other.fingerprint = "0000000000000000";
  EXPECT_TRUE(opaque_change_note(row("Reaper"), *s, *s).empty());
  EXPECT_EQ(opaque_change_note(row("Reaper"), *s, other),
            std::vector<std::string>{
                "the project changed (Dovrel can't see inside Reaper projects yet)"});

  EXPECT_EQ(row("Bitwig").no_project_message("/music/x"),
            "No .bwproject file in /music/x. Pick a Bitwig project folder.");
  // The second argument says that the machine is this computer. The plugin notice appears in that
  // case and not for someone else's machine.
  auto checks = row("Cubase").handover_checks({}, true, {});
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].text, "Dovrel can't check plugins for Cubase projects yet.");
  EXPECT_TRUE(row("Cubase").handover_checks({}, false, {}).empty());
  EXPECT_TRUE(row("Studio One").opens_dawproject());
  EXPECT_FALSE(row("FL Studio").opens_dawproject());
  EXPECT_EQ(row("FL Studio").track_copier(), nullptr);
}

TEST(Versions, ReadAndCompareByDigitRuns) {
  EXPECT_EQ(version_number("Ableton Live 11.3.21"), std::optional<std::string>("11.3.21"));
  // A no-break space separates words like a normal one. A number must start its word, which is why
  // "Live v12" gives nothing.
  EXPECT_EQ(version_number("Live\u00a012.1 Suite"), std::optional<std::string>("12.1"));
  EXPECT_EQ(version_number(""), std::nullopt);
  EXPECT_EQ(version_number("Live v12"), std::nullopt);
  // Runs compare as numbers, so 10 is above 9, though as text it would sort below.
  EXPECT_EQ(compare_versions("12.10", "12.9"), std::strong_ordering::greater);
  // When one version runs out first, the shorter is the lesser: a missing part isn't taken as 0.
  EXPECT_EQ(compare_versions("12.1", "12.1.0"), std::strong_ordering::less);
  EXPECT_EQ(compare_versions("11.3.21 Suite", "11.3.21"), std::strong_ordering::equal);
  // A letter splits runs just as a dot does, so both sides read as 12, 0, 7.
  EXPECT_EQ(compare_versions("12.0b7", "12.0.7"), std::strong_ordering::equal);
  // A run too long for the number type counts as 0.
  EXPECT_EQ(compare_versions("99999999999999999999999", "0"), std::strong_ordering::equal);
}

TEST(GenericExportSteps, WritesFourLines) {
  // Bar 65 is where the export ends, not the last bar exported: from bar 1 that makes 64 bars.
  ExportRequest r{"4/4", {"Bass", "Drums"}, 120, 48000, 1, 65, 24};
  EXPECT_EQ(generic_export_steps(r),
            (std::vector<std::string>{
                "Check the project is at 120 BPM, 4/4.",
                "Export each of these as its own audio file: Bass, Drums.",
                "From the start of bar 1 to the start of bar 65, even where a part is silent.",
                "WAV, 48000 Hz, 24-bit, not normalised.",
            }));
  r.tempo = 92.5;
  EXPECT_EQ(generic_export_steps(r)[0], "Check the project is at 92.5 BPM, 4/4.");
}

TEST(DisplayStem, CutsFolderAndLastExtension) {
  // The cut is at the last dot, so the 2.1 in the name survives.
  EXPECT_EQ(display_stem("Songs/My Song take 2.1.als"), "My Song take 2.1");
  EXPECT_EQ(display_stem("Songs/.als"), "");
  EXPECT_EQ(display_stem("plain"), "plain");
}

}  // namespace
}  // namespace dovrel::daw
