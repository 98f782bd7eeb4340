// Receiving stems into a corpus Live set, into plain folders and into packages: what lands where,
// what a second receive leaves alone, and the refusals that change nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "daw/daw.h"
#include "files/files.h"
#include "platform/platform.h"
#include "stems/stems.h"
#include "stems_fixture.h"
#include "support/files.h"

namespace dovrel::stems {
namespace {

namespace fs = std::filesystem;

using dovrel::testing::read_file;
using dovrel::testing::snapshot;
using dovrel::testing::write_file;
using testing::contract;

// Each test starts from an agreed contract of three parts, one sent by the receiver "ana" and two
// by others, and from a Live project folder with one set. A test stores bounces with put_bounce
// and then receives them. The whole tree, shared store included, lies under dir_.
class Receiving : public testing::StemsProject {
 protected:
  void SetUp() override {
    // The order matters: a part's place in this list becomes the number in its stem's file name,
    // so Bass is 02 and Vox is 03. Keys belongs to me_.user, so it never shows up as placed or
    // skipped while the receiver is "ana".
    records::Contract c = contract({{"Keys", "ana", "Live", {}, false},
                                    {"Bass", "ben", "Reaper", {}, false},
                                    {"Vox", "cy", "Reaper", {}, false}});
    // The expected sentences below quote these numbers (155 bpm, 44100 Hz, bar 1). From the start
    // of bar 1 to the start of bar 3 are 8 beats, and 8 * 60 / 155 = 3.097, which matches the 3.1
    // seconds put_bounce records.
    c.tempo = 155, c.sample_rate = 44100, c.bit_depth = 16, c.from_bar = 1, c.to_bar = 3;
    // Puts an empty save into the store first, because none exists yet, and then sets the
    // contract.
    agree(c);
    key_ = format_key(c);
    wav_ = dovrel::testing::corpus_file("wav/bitwig-white-glasses.wav");
    // The Live project of this computer, with the corpus set.
    live_ = dir_ / "Live Project";
    // This folder is what makes live_ a Live project. The same set in a folder without it is
    // refused, see RefusalsChangeNothing.
    fs::create_directories(live_ / "Ableton Project Info");
    fs::copy_file(dovrel::testing::corpus_file("als/alex7kom/Project.als"), live_ / "Song.als");
  }

  // Stores the file and a bounce of it for the part.
  records::Bounce put_bounce(const std::string& id, const std::string& part, const fs::path& file,
                             const std::string& user) {
    auto p = place();
    // One hash serves both the stored file and the record, so the record points at exactly the
    // content that was stored.
    auto hash = platform::hash_file(file);
    EXPECT_TRUE(hash);
    EXPECT_TRUE(p.put_file(file, hash->hash, hash->size));
    records::Bounce b;
    b.id = id, b.part = part, b.user = user, b.machine = "m", b.time = "t";
    b.file = {file.filename().string(), hash->hash, hash->size};
    b.original = b.file.path, b.contract = "c", b.format_key = key_, b.seconds = 3.1;
    EXPECT_TRUE(backend::put_record(p, "stems", id, b));
    return b;
  }
  // For receives that must succeed. A failure is recorded with its message and an empty report
  // comes back, so the caller can go on without reading a missing value. Tests of refusals call
  // receive_stems themselves.
  records::ReceiveReport receive(const fs::path& target) {
    auto r = receive_stems(me_, "Demo", target);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : records::ReceiveReport{};
  }

  // No safety copy of the set was left: a refused receive changes nothing.
  bool no_backup() const { return !fs::exists(live_ / "Backup") || fs::is_empty(live_ / "Backup"); }

  // Format key of the agreed contract, copied into each bounce.
  std::string key_;
  fs::path wav_, live_;
};

TEST_F(Receiving, IntoALiveSetAndAgainWithNothingNew) {
  const std::string original = read_file(live_ / "Song.als");
  put_bounce("20250102T141502123-Laptop-B-0a1b2c3d", "Bass", wav_, "ben");
  auto report = receive(live_ / "Song.als");
  EXPECT_EQ(report.placed, std::vector<std::string>{"Bass (ben)"});
  // A part without a bounce is reported as skipped and doesn't stop the others from going in.
  EXPECT_EQ(report.skipped, std::vector<std::string>{"Vox: Not bounced yet."});
  EXPECT_EQ(report.tracks.added, std::vector<std::string>{"Bass (ben)"});
  // Stops the test here if there is no backup, as the next lines dereference it.
  ASSERT_TRUE(report.backup);
  EXPECT_TRUE(report.backup->ends_with("].als")) << *report.backup;
  // The backup holds the set's bytes from before the receive, not the changed set.
  EXPECT_EQ(read_file(*report.backup), original);
  EXPECT_FALSE(report.todo);
  // The name is built from the song, the part's two-digit place in the contract, the part, and the
  // bounce id's time without milliseconds: 20250102T141502123 becomes 20250102T141502.
  const fs::path stem = live_ / "Received stems/Night Drive_02_Bass_20250102T141502.wav";
  EXPECT_EQ(read_file(stem), read_file(wav_));

  // The set still reads, and now holds the stem's audio track.
  auto summary = daw::live_daw().read_summary(live_, "Song.als");
  ASSERT_TRUE(summary) << summary.error();
  bool found = false;
  for (const auto& t : summary->tracks)
    found = found || (t.name == "Bass (ben)" && t.kind == "audio");
  EXPECT_TRUE(found);
  EXPECT_EQ(summary->tempo, 155);

  auto p = place();
  // The receipt is stored per machine, under a name fit for a file: me_.machine is "Studio A", and
  // the space becomes a dash.
  auto receipt = backend::get_record<records::Received>(p, "received", "Studio-A");
  ASSERT_TRUE(receipt);
  EXPECT_EQ(receipt->set, (live_ / "Song.als").string());
  // The receipt remembers which bounce of each part went in, by the bounce's id.
  EXPECT_EQ(receipt->parts.at("Bass"), "20250102T141502123-Laptop-B-0a1b2c3d");

  // Taken after the first receive, so it includes the stem, the backup and the changed set. A
  // second receive with no new bounce must not touch any of them or add another backup.
  auto before = snapshot(live_);
  auto again = receive(live_ / "Song.als");
  EXPECT_TRUE(again.placed.empty());
  EXPECT_FALSE(again.backup);
  EXPECT_EQ(snapshot(live_), before);
}

TEST_F(Receiving, RefusalsChangeNothing) {
  // Gives each receive something to place, so a refusal comes from the target and not from an
  // empty list of stems.
  put_bounce("20250102T141502123-Laptop-B-0a1b2c3d", "Bass", wav_, "ben");
  write_file(dir_ / "Other/Song.flp", "fl");
  write_file(dir_ / "Other/Song.txt", "txt");
  // The very bytes of the good set: only the missing project folder around it can cause the
  // refusal.
  write_file(dir_ / "Loose/Song.als", read_file(live_ / "Song.als"));
  write_file(live_ / "Broken.als", "not a set");
  struct Case {
    fs::path target;
    std::string message;
  } cases[] = {
      {dir_ / "Other/Song.flp",
       "Dovrel can't put stems into FL Studio projects yet. Give it the project's folder instead: "
       "the stems go into \"Received stems\" there, to drag in yourself."},
      {dir_ / "Other/Song.txt", "'Song.txt' isn't a set Dovrel can put stems into."},
      {dir_ / "Loose/Song.als",
       "This set isn't in a Live project folder, so Live wouldn't find the stems next to it. Open "
       "it in Live, save it (File \u203a Save Live Set, then pick a folder), and try again."},
  };
  // Covers the whole test folder, so a stray "Received stems" folder or a receipt in the store
  // would show up too. It is taken after the targets are written and before the first receive.
  auto before = snapshot(dir_.path());
  for (const auto& c : cases) {
    auto r = receive_stems(me_, "Demo", c.target);
    ASSERT_FALSE(r) << c.target;
    EXPECT_EQ(r.error(), c.message);
  }
  // Compared before the Broken.als case below, because that receive does leave a stem file behind.
  EXPECT_EQ(snapshot(dir_.path()), before);

  // A set that doesn't read: the stem file came first and stays, the set and Backup don't change.
  auto r = receive_stems(me_, "Demo", live_ / "Broken.als");
  ASSERT_FALSE(r);
  EXPECT_EQ(read_file(live_ / "Broken.als"), "not a set");
  EXPECT_TRUE(no_backup());
  EXPECT_TRUE(place().record_names("received").empty());
}

// The stems are copied in side by side; whichever copy fails first in time, the receive reports
// the first part in contract order whose stored file arrived damaged, and the set, its backups
// and the receipt stay as they were.
TEST_F(Receiving, TheFirstDamagedPartInContractOrderIsReported) {
  std::string vox_audio = read_file(wav_);
  // Flipping one bit gives Vox another hash than Bass. Stored files are named by their hash, so
  // with equal audio both parts would share one stored file and damaging one would damage the
  // other.
  vox_audio.back() ^= 1;
  write_file(dir_ / "vox.wav", vox_audio);
  auto bass = put_bounce("20250102T141502123-Laptop-B-0a1b2c3d", "Bass", wav_, "ben");
  auto vox = put_bounce("20250102T141503123-Cy-0a1b2c3d", "Vox", dir_ / "vox.wav", "cy");
  // Changes one byte in the middle of the stored file and keeps its size, so the content no longer
  // fits the hash it is stored under. Call it once per bounce: a second call would flip the same
  // bits back.
  auto damage = [&](const records::Bounce& b) {
    // The store keeps a file under the first two characters of its hash, then the full hash.
    fs::path stored = dir_ / "store/Demo/files" / b.file.hash.substr(0, 2) / b.file.hash;
    std::string bytes = read_file(stored);
    bytes[bytes.size() / 2] ^= 0x55;
    write_file(stored, bytes);
  };
  const fs::path stems = live_ / "Received stems";
  const std::string set = read_file(live_ / "Song.als");
  auto damaged = [&](const std::string& file) {
    return (stems / file).string() + " arrived damaged; wait for it to finish syncing";
  };

  // Only Vox is damaged in this first round, so the error must name Vox although Bass comes
  // earlier in the contract.
  damage(vox);
  auto r = receive_stems(me_, "Demo", live_ / "Song.als");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), damaged("Night Drive_03_Vox_20250102T141503.wav"));
  // The part before it arrived whole; the damaged copy is gone.
  EXPECT_EQ(read_file(stems / "Night Drive_02_Bass_20250102T141502.wav"), read_file(wav_));
  EXPECT_FALSE(fs::exists(stems / "Night Drive_03_Vox_20250102T141503.wav"));

  // Removes the whole Bass stem left by the first round, so that the next receives have to copy
  // Bass from the store again and meet the damage.
  fs::remove_all(stems);
  damage(bass);
  // Both parts are damaged now, and which copy fails first is a matter of timing. Repeating the
  // receive gives a wrong order several chances to show.
  for (int i = 0; i < 5; ++i) {
    r = receive_stems(me_, "Demo", live_ / "Song.als");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), damaged("Night Drive_02_Bass_20250102T141502.wav"));
  }
  EXPECT_EQ(read_file(live_ / "Song.als"), set);
  EXPECT_TRUE(no_backup());
  EXPECT_TRUE(place().record_names("received").empty());
}

TEST_F(Receiving, AStemTheSharedFolderHasntBroughtYetIsWaitedFor) {
  auto vox = put_bounce("20250102T141503123-Cy-0a1b2c3d", "Vox", wav_, "cy");
  // Leaves the bounce's record without its audio, as when a syncing folder delivers the small
  // record before the large file.
  fs::remove(dir_ / "store/Demo/files" / vox.file.hash.substr(0, 2) / vox.file.hash);
  const std::string set = read_file(live_ / "Song.als");
  auto r = receive_stems(me_, "Demo", live_ / "Song.als");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Waiting for the shared folder: the stem Night Drive_03_Vox_20250102T141503.wav "
            "hasn't arrived yet. Receive again once it has.");
  EXPECT_EQ(read_file(live_ / "Song.als"), set);
}

TEST_F(Receiving, IntoAPlainFolderNeverOverOtherAudio) {
  auto bounce = put_bounce("20250102T141502123-Laptop-B-0a1b2c3d", "Bass", wav_, "ben");
  const fs::path folder = dir_ / "Mine";
  const fs::path stems = folder / "Received stems";
  const std::string base = "Night Drive_02_Bass_20250102T141502";
  // Takes both the plain name and the one with the first six characters of the hash. The receive
  // must then fall back to the full hash, and neither existing file may be overwritten.
  write_file(stems / (base + ".wav"), "someone else's audio");
  write_file(stems / (base + "_" + bounce.file.hash.substr(0, 6) + ".wav"), "more of it");
  auto report = receive(folder);
  EXPECT_EQ(report.placed, std::vector<std::string>{"Bass (ben)"});
  // A plain folder has no set to change, so the report tells the user how to place the stems by
  // hand, with the contract's tempo, time signature, rate and first bar.
  EXPECT_EQ(report.todo, "The stems are in " + stems.string() +
                             ". Set your project to 155 bpm, 4/4, 44100 Hz, and drag them in at "
                             "bar 1, one track each, without warping or stretching.");
  EXPECT_EQ(read_file(stems / (base + ".wav")), "someone else's audio");
  EXPECT_EQ(read_file(stems / (base + "_" + bounce.file.hash + ".wav")), read_file(wav_));
  // The receiver's own parts are never received, whatever the case of the name.
  me_.user = "BEN";
  // A new folder, so an empty list can't come from stems that are already there. With the receiver
  // now "BEN", Bass by "ben" counts as their own, and neither Keys nor Vox has a bounce.
  fs::create_directories(dir_ / "Elsewhere");
  auto own = receive(dir_ / "Elsewhere");
  EXPECT_TRUE(own.placed.empty());
}

// A Live project folder picked as the place gets the stems in its one set, after the backup; with
// several sets the stems wait in the folder and the sentence names the sets to choose from.
TEST_F(Receiving, IntoTheSetOfAPickedLiveFolder) {
  put_bounce("20250102T141502123-Laptop-B-0a1b2c3d", "Bass", wav_, "ben");
  const std::string original = read_file(live_ / "Song.als");
  // This file must not count as a second set, or the receive would leave Song.als alone and ask
  // which set to use.
  write_file(live_ / "Backup/Song [2024-01-01 100000].als", original);  // Live's own backups
  auto report = receive(live_);
  EXPECT_EQ(report.tracks.added, std::vector<std::string>{"Bass (ben)"});
  ASSERT_TRUE(report.backup);
  // The report names the new backup, not the one that was already in the folder.
  EXPECT_EQ(read_file(*report.backup), original);
  EXPECT_FALSE(report.todo);
  EXPECT_NE(read_file(live_ / "Song.als"), original);
  auto summary = daw::live_daw().read_summary(live_, "Song.als");
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_TRUE(std::any_of(summary->tracks.begin(), summary->tracks.end(),
                          [](const records::Track& t) { return t.name == "Bass (ben)"; }));

  const fs::path two = dir_ / "Two Sets Project";
  fs::create_directories(two / "Ableton Project Info");
  // Written in the order B, A, while the expected sentence lists A.als first: the names come out
  // sorted.
  write_file(two / "B.als", original);
  write_file(two / "A.als", original);
  report = receive(two);
  EXPECT_FALSE(report.backup);
  EXPECT_EQ(report.todo,
            "This folder holds 2 Live sets (A.als, B.als), so Dovrel put the stems into none of "
            "them: open the one you want them in. The stems are in " +
                (two / "Received stems").string() +
                ". Set your project to 155 bpm, 4/4, 44100 Hz, and drag them in at bar 1, one "
                "track each, without warping or stretching.");
  EXPECT_EQ(read_file(two / "A.als"), original);
  // No set was changed, so no Backup folder is made either.
  EXPECT_FALSE(fs::exists(two / "Backup"));

  // A set outside a Live project folder is left as it is, with the stems beside it.
  const fs::path loose = dir_ / "Loose";
  write_file(loose / "Song.als", original);
  report = receive(loose);
  EXPECT_FALSE(report.backup);
  ASSERT_TRUE(report.todo);
  // With a single set there is nothing to choose from, so the sentence begins with the stems'
  // place and not with a list of sets.
  EXPECT_TRUE(report.todo->starts_with("The stems are in " + (loose / "Received stems").string()));
  EXPECT_EQ(read_file(loose / "Song.als"), original);
}

// Other audio written over a received stem, keeping its size and time, is never taken for it.
TEST_F(Receiving, AStemReplacedInPlaceIsNotTakenForTheBounce) {
  auto bounce = put_bounce("20250102T141502123-Laptop-B-0a1b2c3d", "Bass", wav_, "ben");
  const fs::path folder = dir_ / "Mine";
  const fs::path stem = folder / "Received stems" / "Night Drive_02_Bass_20250102T141502.wav";
  fs::create_directories(folder);
  EXPECT_EQ(receive(folder).placed, std::vector<std::string>{"Bass (ben)"});
  // Kept to be put back after the overwrite, which would otherwise move the time and give the
  // change away.
  const auto time = fs::last_write_time(stem);
  std::string other = read_file(stem);
  // Changes every byte of the second half and leaves the first half, with the WAV header, as it
  // was. The file keeps its size and still starts like the received stem.
  for (std::size_t i = other.size() / 2; i < other.size(); ++i) other[i] = char(other[i] ^ 0x21);
  write_file(stem, other);
  fs::last_write_time(stem, time);

  // Placed again, where an untouched stem would have given an empty list: the content was
  // compared, not just size and time.
  EXPECT_EQ(receive(folder).placed, std::vector<std::string>{"Bass (ben)"});
  EXPECT_EQ(read_file(stem), other);
  fs::path beside = stem;
  // The replaced file keeps the plain name, so the bounce goes beside it with the first six
  // characters of its hash added.
  beside.replace_filename("Night Drive_02_Bass_20250102T141502_" + bounce.file.hash.substr(0, 6) +
                          ".wav");
  EXPECT_EQ(read_file(beside), read_file(wav_));
}

TEST_F(Receiving, TwoReceivesInOneSecondKeepBothBackups) {
  // Holds the clock at one instant, so both backups would get the same time in their names.
  platform::ScopedClock frozen(
      [] { return std::chrono::system_clock::time_point{} + std::chrono::hours(24 * 20000); });
  put_bounce("20250102T141502123-Laptop-B-0a1b2c3d", "Bass", wav_, "ben");
  const std::string first = read_file(live_ / "Song.als");
  auto one = receive(live_ / "Song.als");
  const std::string second = read_file(live_ / "Song.als");
  // Without a new bounce the second receive would change nothing and make no backup.
  put_bounce("20250102T141503123-Cy-0a1b2c3d", "Vox", wav_, "cy");
  auto two = receive(live_ / "Song.als");
  ASSERT_TRUE(one.backup && two.backup);
  EXPECT_NE(*one.backup, *two.backup);
  // The first backup's name ends in "].als"; the second gets a number after the bracket instead of
  // replacing it.
  EXPECT_TRUE(two.backup->ends_with("] 2.als")) << *two.backup;
  EXPECT_EQ(read_file(*one.backup), first);
  // The second backup holds the set as the first receive left it, with the Bass track already in.
  EXPECT_EQ(read_file(*two.backup), second);
}

// A save in Live, or in the DAW that opened the package, that lands between the read and the
// replace is kept byte for byte, no backup is left, and the command says so in one sentence.
TEST_F(Receiving, AFileSavedMeanwhileIsLeftAlone) {
  put_bounce("20250102T141502123-Laptop-B-0a1b2c3d", "Bass", wav_, "ben");
  const fs::path bitwig = dir_ / "Bitwig Song";
  write_file(bitwig / "Song.bwproject", "bitwig");
  const fs::path package = bitwig / "Received stems/Night Drive stems.dawproject";
  // target is what the receive is given, written is the file it is about to replace. They are the
  // same for a set; for a Bitwig folder, written is the package inside it.
  struct Case {
    fs::path target, written;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {live_ / "Song.als", live_ / "Song.als",
       "Song.als changed while the stems were going in, so Dovrel left it alone. Save in Live, "
       "then try again."},
      {bitwig, package,
       "Night Drive stems.dawproject changed while the stems were going in, so Dovrel left it "
       "alone. Save in Bitwig, then try again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target.string());
    // The hook runs just before a file is replaced and gets its path. Writing there plays the part
    // of a DAW saving at the worst moment. It lives for one pass of the loop, so each case checks
    // its own path.
    files::ScopedBeforeReplace saved([&](const fs::path& p) {
      EXPECT_EQ(p, c.written);
      write_file(p, "saved meanwhile");
    });
    auto r = receive_stems(me_, "Demo", c.target);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.sentence);
    EXPECT_EQ(read_file(c.written), "saved meanwhile");
    EXPECT_TRUE(no_backup());
  }
}

TEST_F(Receiving, ASetThatFailsItsCheckIsNotWritten) {
  put_bounce("20250102T141502123-Laptop-B-0a1b2c3d", "Bass", wav_, "ben");
  const std::string original = read_file(live_ / "Song.als");
  // While this object lives, the check of the finished set refuses with "a set refused on
  // purpose", the words that appear in the message below. This reaches the refusal without needing
  // a set that really breaks.
  daw::ableton::ScopedSetCheckRefusal refusing;
  auto r = receive_stems(me_, "Demo", live_ / "Song.als");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Dovrel stopped before writing Song.als: the stems would leave a set refused on "
            "purpose. Nothing was changed.");
  EXPECT_EQ(read_file(live_ / "Song.als"), original);
  EXPECT_TRUE(no_backup());
}

TEST_F(Receiving, APackageForDawsThatOpenThem) {
  put_bounce("20250102T141502123-Laptop-B-0a1b2c3d", "Bass", wav_, "ben");
  const fs::path folder = dir_ / "Bitwig Song";
  // The .bwproject file is what makes this a Bitwig folder, which gets a package instead of loose
  // stems.
  write_file(folder / "Song.bwproject", "bitwig");
  auto r = receive_stems(me_, "Demo", folder);
  // Only this one message skips the test. Any other error still fails at the assertion that
  // follows.
  if (!r && r.error() == "Writing the DAWproject package isn't built yet.")
    GTEST_SKIP() << r.error();
  ASSERT_TRUE(r) << r.error();
  const fs::path package = folder / "Received stems/Night Drive stems.dawproject";
  EXPECT_EQ(r->package, package.string());
  EXPECT_TRUE(fs::exists(package));
  EXPECT_EQ(*r->todo,
            "Open " + package.string() +
                " in Bitwig: every part is on its own track, grouped by who sent it, in place from "
                "bar 1 at 155 bpm. Dovrel can't change your own project, so copy the tracks you "
                "want into it. It's written again with every new stem.");
}

TEST(ReceiveNames, FileNamesAndPlaces) {
  // Outer spaces go, inner ones stay, and ":", "/" and "!" each turn into a dash.
  EXPECT_EQ(sanitize_file_name("  Take 2: Final/Mix! "), "Take 2- Final-Mix-");
  EXPECT_EQ(format_read_error("Song.als", "gone"), "Can't read 'Song.als': gone");
  records::Settings s;
  s.projects["Logic"].path = "/music/Song.logicx";
  s.projects["Plain"].path = "/music/Plain";
  EXPECT_EQ(find_project_place(s, "Plain"), fs::path("/music/Plain"));
  // A package that doesn't exist as a folder is taken as it is.
  EXPECT_EQ(find_project_place(s, "Logic"), fs::path("/music/Song.logicx"));
  // An unknown project gives no place rather than an empty path.
  EXPECT_FALSE(find_project_place(s, "None"));
  records::Contract c = contract({});
  // The slash has to be replaced in the package's name, or "Night" would become a folder of its
  // own.
  c.song = "Night/Drive";
  EXPECT_EQ(make_package_path(c, "/f"), fs::path("/f/Received stems/Night-Drive stems.dawproject"));
}

}  // namespace
}  // namespace dovrel::stems
