// Bringing tracks in from another version or project, with a copier that stands in for the
// DAW's: it answers the samples it is told to and marks the target set as edited.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "daw/daw.h"
#include "files/files.h"
#include "store/versions_fixtures.h"

namespace dovrel::testing {
namespace {

using ::testing::ElementsAre;

// Answers the checks a bring-in makes of its copier with fixed results and keeps the arguments it
// was last given. The methods are const, so what they record sits in mutable members that the
// tests read once the call has returned.
class FakeCopier final : public daw::TrackCopier {
 public:
  // Paths relative to the project folder, reported as used by the tracks whichever ids are asked
  // for.
  std::vector<std::string> samples;
  // Old path to new path, as handed to the last copy_tracks call. A bring-in refused before that
  // call leaves the previous map here.
  mutable std::map<std::string, std::string> placed;
  mutable std::string suffix;
  std::optional<std::string> fault;  // what the check of the new set finds

  Result<daw::CopyableTracks> copyable_tracks(const std::string&,
                                              const std::vector<std::string>& ids) const override {
    // An empty list is the one thing this copier refuses, which gives the "nothing copyable" row
    // below its sentence.
    if (ids.empty()) {
      return fail("None of those tracks can be copied (only audio, MIDI and group tracks).");
    }
    return daw::CopyableTracks{ids, samples};
  }
  Result<daw::EditedSet> copy_tracks(const std::string& target, const std::string&,
                                     const std::vector<std::string>& ids,
                                     const std::map<std::string, std::string>& placed_samples,
                                     const std::filesystem::path&,
                                     const std::string& name_suffix) const override {
    placed = placed_samples;
    suffix = name_suffix;
    // The marker goes after the target's own text, so a test can expect exactly the old bytes plus
    // "<!-- copied 1 -->" for id "1". front() needs at least one id; copyable_tracks refuses an
    // empty list.
    return daw::EditedSet{
        target + "<!-- copied " + ids.front() + " -->", {{"Pad"}, {"copier note"}}, fault};
  }
};

class BringingIn : public SharedSong {
 protected:
  FakeCopier copier_;
  // Ben's save to bring from. bring() reads its id at the time of the call, so a test can redirect
  // the next call by changing it.
  records::Save source_;

  // Ben's version of Song holds the samples to bring in; Ana's folder has her own versions of
  // some of those names.
  void SetUp() override {
    // Must come first: it fills Ana's folder and registers "Song" for both computers, and the
    // lines below build on that.
    SharedSong::SetUp();
    // Saved before her other samples are written, so those are still unsaved when a bring-in
    // starts.
    save(ana_, "Start");
    write_file(ben_.folder / "Song.als", live_set({"Pad"}));
    // Ana has "kick" under this name, so the two contents clash. same.wav will match hers byte for
    // byte, and pad.wav is a name she lacks: one sample for each outcome.
    write_file(ben_.folder / "Samples/kick.wav", "ben's kick");
    write_file(ben_.folder / "Samples/same.wav", "same");
    // A name without an extension, in a folder whose own name has a dot.
    write_file(ben_.folder / "Takes.v2/Loop", "loop");
    write_file(ben_.folder / "Samples/pad.wav", "pad");
    // Ben saves on a line of his own, apart from Ana's "Start" on main.
    ben_.settings.projects["Song"].branch = "Ben's line";
    source_ = save(ben_, "Pads");
    write_new(ana_.folder / "Samples/same.wav", "same");
    write_new(ana_.folder / "Takes.v2/Loop", "ana's loop");
    // Takes the first name a copy of Ben's kick would get, with other bytes, so the copy has to
    // move on to a numbered name.
    write_new(ana_.folder / "Samples/kick (from Ben).wav", "yet another kick");
    // not-saved.wav is in neither folder nor in Ben's save. A set can refer to such a sample, and
    // the bring-in passes over it without failing or adding a note.
    copier_.samples = {"Samples/kick.wav", "Samples/same.wav", "Takes.v2/Loop",
                       "Samples/not-saved.wav", "Samples/pad.wav"};
  }

  // Runs as Ana, from the save in source_ into her project "Song". The defaults make the plain
  // successful case, so each test passes just the arguments it varies.
  Result<records::ImportReport> bring(std::string into = "Song.als",
                                      std::string from_project = "Song",
                                      std::string from_set = "Song.als",
                                      std::vector<std::string> ids = {"1"}) {
    return ana_.as([&](records::Settings& s) {
      return store::bring_in_tracks_with(copier_, s, "Song", into, from_project, source_.id,
                                         from_set, ids);
    });
  }
};

TEST_F(BringingIn, PlacesSamplesWithoutOverwritingAndRewritesTheSet) {
  std::string before = read_file(ana_.folder / "Song.als");
  auto report = bring();
  ASSERT_TRUE(report) << report.error();
  EXPECT_THAT(report->added, ElementsAre("Pad"));
  // Five samples are listed and three copied: kick, Loop and pad. same.wav is already there with
  // equal bytes, and not-saved.wav has nothing to copy. The copier's own notes follow the count.
  EXPECT_THAT(report->notes,
              ElementsAre("Copied 3 sample/freeze file(s) into your project.", "copier note"));
  EXPECT_EQ(read_file(ana_.folder / "Song.als"), before + "<!-- copied 1 -->");
  EXPECT_EQ(read_file(ana_.folder / "Samples/kick.wav"), "kick");
  EXPECT_EQ(read_file(ana_.folder / "Samples/kick (from Ben).wav"), "yet another kick");
  // kick.wav holds "kick" and "kick (from Ben).wav" holds "yet another kick", so Ben's bytes land
  // under the next free number, and both of Ana's files keep their content.
  EXPECT_EQ(read_file(ana_.folder / "Samples/kick (from Ben 2).wav"), "ben's kick");
  // The label goes before an extension in the file name only. The dot in "Takes.v2" belongs to the
  // folder, so the label is put at the very end.
  EXPECT_EQ(read_file(ana_.folder / "Takes.v2/Loop (from Ben)"), "loop");
  EXPECT_EQ(read_file(ana_.folder / "Samples/pad.wav"), "pad");
  // Only samples whose path changed are listed. pad.wav and same.wav keep their names, so the set
  // needs no rewriting for them.
  EXPECT_EQ(copier_.placed, (std::map<std::string, std::string>{
                                {"Takes.v2/Loop", "Takes.v2/Loop (from Ben)"},
                                {"Samples/kick.wav", "Samples/kick (from Ben 2).wav"}}));
  EXPECT_EQ(copier_.suffix, " (Ben)");

  // The work that was unsaved before is kept as a safety copy.
  std::vector<records::Save> all = saves();
  EXPECT_EQ(all.back().message, "Safety copy before bringing in tracks");

  // Again: the earlier copies are reused, nothing is copied and no note says so.
  report = bring();
  ASSERT_TRUE(report) << report.error();
  EXPECT_THAT(report->notes, ElementsAre("copier note"));
  // The map still names the copy although no file was written: the tracks added this time must
  // point at Ben's kick too, not at Ana's.
  EXPECT_EQ(copier_.placed.at("Samples/kick.wav"), "Samples/kick (from Ben 2).wav");
}

TEST_F(BringingIn, TheLabelIsTheOtherProjectsNameOrAFileSafeUserName) {
  backend::FolderBackend song(store_, "Song");
  backend::FolderBackend beats(store_, "Beats");
  // Gives a second project, "Beats", the same save records, so one save can be brought in from a
  // project with another name.
  for (const auto& r : song.read_records("saves"))
    ASSERT_TRUE(beats.write_record("saves", r.name, r.content));
  // Only the files of Ben's save are carried over, which is enough because the bring-in below
  // names that save. Each passes through the same "staged" file in turn.
  for (const auto& file : source_.files) {
    auto reader = song.open_file(file.hash);
    ASSERT_TRUE(store::copy_verified(**reader, dir_ / "staged", file.hash));
    ASSERT_TRUE(beats.put_file(dir_ / "staged", file.hash, file.size));
  }
  ASSERT_TRUE(bring("Song.als", "Beats"));
  // From another project the label is that project's name, not the user's. "kick (from Beats).wav"
  // is free, so no number is added.
  EXPECT_EQ(read_file(ana_.folder / "Samples/kick (from Beats).wav"), "ben's kick");
  EXPECT_EQ(copier_.suffix, " (Beats)");

  // A user name with characters that can't stand in a file name. It is stored under a new id, so
  // Ben's own record stays as it was.
  source_.user = "B/e:n";
  source_.id = "20270101T000000000-Ben-PC-00000009";
  ASSERT_TRUE(store::put_save(song, source_.id, source_));
  ASSERT_TRUE(bring());
  // Both "/" and ":" become "-" in the file name, while the suffix given to the copier keeps the
  // name as typed. The equal copy made under the Beats label is not reused, as its name carries
  // another label.
  EXPECT_EQ(read_file(ana_.folder / "Takes.v2/Loop (from B-e-n)"), "loop");
  EXPECT_EQ(copier_.suffix, " (B/e:n)");
}

TEST_F(BringingIn, RefusesWithOneSentence) {
  struct Row {
    std::string what;
    std::function<std::string()> run;
    std::string sentence;
  };
  // A bring-in that succeeds yields text no row expects, so it shows up as a plain mismatch
  // instead of asking a success for its error.
  auto error = [](const Result<records::ImportReport>& r) {
    return r ? std::string("(it worked)") : r.error();
  };
  backend::FolderBackend song(store_, "Song");
  // Refers into source_.files, so rows may change source_.id but must leave the file list alone.
  const records::FileEntry& set =
      *std::find_if(source_.files.begin(), source_.files.end(),
                    [](const records::FileEntry& f) { return f.path == "Song.als"; });
  std::vector<Row> rows{
      {"target outside the folder", [&] { return error(bring("../Other/Song.als")); },
       "../Other/Song.als isn't in your project folder."},
      {"target not a set", [&] { return error(bring("Samples/same.wav")); },
       "Samples/same.wav isn't in your project folder."},
      {"target missing", [&] { return error(bring("Gone.als")); },
       "Gone.als isn't in your project folder."},
      {"source not a set", [&] { return error(bring("Song.als", "Song", "Takes.v2/Loop")); },
       "Takes.v2/Loop isn't a Live set."},
      {"no such save",
       [&] {
         // The id is put back afterwards because the rows share source_ and run one after another.
         std::string id = source_.id;
         source_.id = "X-1";
         auto r = error(bring());
         source_.id = id;
         return r;
       },
       "That version isn't on this computer yet: it may still be syncing, or Dovrel can't reach "
       "Dovrel Sync right now. Try again in a bit."},
      {"set not in the save", [&] { return error(bring("Song.als", "Song", "Other.als")); },
       "That set isn't in that save."},
      {"nothing copyable", [&] { return error(bring("Song.als", "Song", "Song.als", {})); },
       "None of those tracks can be copied (only audio, MIDI and group tracks)."},
      {"a sample still syncing",
       [&] {
         const records::FileEntry* pad = nullptr;
         for (const auto& f : source_.files)
           if (f.path == "Samples/pad.wav") pad = &f;
         // The store keeps a file under the first two characters of its hash, then the whole hash.
         // Moving it aside leaves the record naming a file that hasn't arrived, and moving it back
         // restores the store for later rows.
         fs::path stored = store_ / "Song/files" / pad->hash.substr(0, 2) / pad->hash;
         fs::rename(stored, dir_ / "aside");
         std::string r = error(bring());
         fs::rename(dir_ / "aside", stored);
         return r;
       },
       "Samples/pad.wav is still syncing into the shared folder. Try again in a bit."},
      {"the set still syncing",
       [&] {
         fs::path stored = store_ / "Song/files" / set.hash.substr(0, 2) / set.hash;
         fs::rename(stored, dir_ / "aside");
         std::string r = error(bring());
         fs::rename(dir_ / "aside", stored);
         return r;
       },
       "That save is still syncing into the shared folder. Try again in a bit."},
      {"the stored set changed, same size",
       [&] {
         fs::path stored = store_ / "Song/files" / set.hash.substr(0, 2) / set.hash;
         std::string bytes = read_file(stored);
         // Keeps the length, so a comparison of sizes would pass and only the content can give the
         // damage away.
         write_file(stored, std::string(bytes.size(), 'x'));
         std::string r = error(bring());
         write_file(stored, bytes);
         return r;
       },
       "Song.als in the shared folder is damaged or not complete yet. Try again once the shared "
       "folder has finished syncing."},
      {"no track copier",
       [&] {
         write_file(dir_ / "Beat/Beat.flp", "flp");
         return error(ana_.as([&](records::Settings& s) {
           // Works on a copy of the settings, so the extra project "Beat" never enters Ana's own.
           // This row calls bring_in_tracks, which picks the copier itself.
           records::Settings copy = s;
           copy.projects["Beat"] = {dir_ / "Beat", std::nullopt, "main", false, false, {}};
           return store::bring_in_tracks(copy, "Beat", "Beat.flp", "Song", source_.id, "Song.als",
                                         {"1"});
         }));
       },
       "Dovrel can't copy tracks between FL Studio sets."},
  };
  // The lambdas run here, in table order, and each one that disturbs the store or source_ has
  // restored it before the next starts.
  for (const Row& row : rows) EXPECT_EQ(row.run(), row.sentence) << row.what;
}

}  // namespace
}  // namespace dovrel::testing

namespace dovrel::testing {
namespace {

TEST_F(BringingIn, WithLivesOwnCopierTheTrackLandsInTheSet) {
  auto report = ana_.as([&](records::Settings& s) {
    return store::bring_in_tracks(s, "Song", "Song.als", "Song", source_.id, "Song.als", {"1"});
  });
  ASSERT_TRUE(report) << report.error();
  EXPECT_FALSE(report->added.empty());
  auto summary = daw::live_daw().read_summary(ana_.folder, "Song.als");
  ASSERT_TRUE(summary) << summary.error();
  std::vector<std::string> names;
  for (const auto& track : summary->tracks) names.push_back(track.name);
  // The new track comes after Ana's own. Only the start of its name is checked, leaving room for a
  // suffix.
  EXPECT_THAT(names, ElementsAre("Bass", ::testing::StartsWith("Pad")));
}

}  // namespace
}  // namespace dovrel::testing

namespace dovrel::testing {
namespace {

// No safety copy of the set was left: a refused bring-in changes nothing.
bool no_backup(const std::filesystem::path& folder) {
  // The order matters: is_empty throws for a path that doesn't exist. A missing folder and an
  // empty one both count as no backup.
  return !std::filesystem::exists(folder / "Backup") ||
         std::filesystem::is_empty(folder / "Backup");
}

// The set replaced is kept in "Backup", as a receive of stems keeps it.
TEST_F(BringingIn, TheSetItReplacesIsKeptAsABackup) {
  const std::string before = read_file(ana_.folder / "Song.als");
  ASSERT_TRUE(bring());
  std::vector<std::string> backups = names_in(ana_.folder / "Backup");
  // Has to stop the test on failure, since the next lines read backups[0].
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_TRUE(backups[0].starts_with("Song [before bringing in tracks ")) << backups[0];
  EXPECT_EQ(read_file(ana_.folder / "Backup" / backups[0]), before);
}

// A save in Live between the read of the set and its replace stays as Live wrote it, with no
// backup left, whether the tracks come through Live's copier or another; a set failing its
// check is not written at all.
TEST_F(BringingIn, ASetSavedMeanwhileOrFailingItsCheckIsLeftAlone) {
  auto live = [&] {
    return ana_.as([&](records::Settings& s) {
      return store::bring_in_tracks(s, "Song", "Song.als", "Song", source_.id, "Song.als", {"1"});
    });
  };
  for (bool lives_copier : {false, true}) {
    SCOPED_TRACE(lives_copier ? "Live's copier" : "another copier");
    // Writes over the set just before it would be replaced, as a save in Live at that moment
    // would. The hook lasts for one round of the loop.
    files::ScopedBeforeReplace saved(
        [](const std::filesystem::path& p) { write_file(p, "saved in Live"); });
    auto r = lives_copier ? live() : bring();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "Song.als changed while the tracks were coming in, so Dovrel left it alone. Save in "
              "Live, then try again.");
    EXPECT_EQ(read_file(ana_.folder / "Song.als"), "saved in Live");
    EXPECT_TRUE(no_backup(ana_.folder));
    // Ana has no pad.wav of her own, so finding one would mean samples were placed before the set
    // was known to be writable.
    EXPECT_FALSE(std::filesystem::exists(ana_.folder / "Samples/pad.wav"));
    // "saved in Live" isn't a readable set, so the next round and the checks after the loop need a
    // real one again.
    write_file(ana_.folder / "Song.als", live_set({"Bass"}));
  }
  // Nothing lands in the folder, samples included, unless the set is written.
  copier_.fault = "a set refused on purpose";
  auto refused = bring();
  ASSERT_FALSE(refused);
  // The copier's fault text is worked into the middle of the sentence, so it must read on after
  // "would leave".
  EXPECT_EQ(refused.error(),
            "Dovrel stopped before writing Song.als: the tracks brought in would leave a set "
            "refused on purpose. Nothing was changed.");
  EXPECT_FALSE(std::filesystem::exists(ana_.folder / "Samples/pad.wav"));
  EXPECT_FALSE(std::filesystem::exists(ana_.folder / "Samples/kick (from Ben 2).wav"));
  EXPECT_TRUE(no_backup(ana_.folder));
  const std::string before = read_file(ana_.folder / "Song.als");
  // Makes the check fail for Live's own copier as well, until the end of the test, where
  // copier_.fault has no effect.
  daw::ableton::ScopedSetCheckRefusal refusing;
  auto r = live();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Dovrel stopped before writing Song.als: the tracks brought in would leave a set "
            "refused on purpose. Nothing was changed.");
  EXPECT_EQ(read_file(ana_.folder / "Song.als"), before);
  EXPECT_TRUE(no_backup(ana_.folder));
}

}  // namespace
}  // namespace dovrel::testing
