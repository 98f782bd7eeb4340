// The Live adapter's track copier and stems receiver: set-file bytes in, gzip set-file bytes out,
// which unpack to exactly the edited text; and the check of a Live project folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "daw/ableton/ableton.h"
#include "daw/ableton/merge/fixture.h"
#include "daw/ableton/merge/merge.h"
#include "daw/daw.h"
#include "daw/stems_receiver.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace dovrel::daw {
namespace {

namespace fs = std::filesystem;
using ableton::test::live_set;
using ableton::test::track;

// Runs the track copier and the stems receiver that live_daw() hands out on small sets held in
// memory. For the copier, the expected text and report come from calling copy_tracks_into_set with
// the same arguments, so the test checks the adapter's filtering, packing and errors rather than
// the details of the copying. For the receiver, folders laid out in a temporary directory exercise
// the folder check, and one stem is then put into a set and read back through its summary.
std::string source_set() {
  return live_set({track("AudioTrack", "1", "Bass") + track("ReturnTrack", "2", "A")});
}

std::string target_set() {
  return live_set({track("AudioTrack", "4", "Drums")});
}

// Compares the unpacked text, not the compressed bytes, so the result doesn't depend on how gzip
// encodes it. A failed ASSERT here leaves only this helper; the calling test carries on.
void expect_packed(const std::string& bytes, const std::string& text) {
  ASSERT_GE(bytes.size(), 2u);
  // These are the two bytes that every gzip stream starts with.
  EXPECT_EQ(bytes.substr(0, 2), "\x1f\x8b");
  auto unpacked = ableton::unpack_set(bytes);
  ASSERT_TRUE(unpacked) << unpacked.error();
  // A plain boolean check keeps a failure from printing both whole sets.
  EXPECT_TRUE(*unpacked == text);
}

TEST(LiveTrackCopier, CopiesAndPacks) {
  const TrackCopier* copier = live_daw().track_copier();
  ASSERT_NE(copier, nullptr);
  // Track 2 is a return track. It is dropped from the answer without an error as long as another
  // requested track can be copied; the request fails only when none is left, as with the return
  // and the main track below.
  auto copyable = copier->copyable_tracks(source_set(), {"1", "2"});
  ASSERT_TRUE(copyable) << copyable.error();
  EXPECT_EQ(copyable->track_ids, std::vector<std::string>{"1"});
  auto only_returns = copier->copyable_tracks(source_set(), {"2", "main"});
  ASSERT_FALSE(only_returns);
  EXPECT_EQ(only_returns.error(),
            "None of those tracks can be copied (only audio, MIDI and group tracks).");

  // A plain-text target is answered gzip-compressed all the same.
  auto copied = copier->copy_tracks(target_set(), source_set(), {"1"}, {}, "/p", " (copy)");
  ASSERT_TRUE(copied) << copied.error();
  auto direct = ableton::copy_tracks_into_set(target_set(), source_set(), {"1"}, {}, "/p",
                                              std::string(" (copy)"));
  ASSERT_TRUE(direct);
  expect_packed(copied->bytes, direct->text);
  EXPECT_EQ(copied->report, direct->report);
  // The summary is read from the packed bytes directly. It counts the main track too, so one
  // target track and one copied track make three.
  auto summary = ableton::summarize_set(copied->bytes);
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->tracks.size(), 3u);  // Drums, Bass, Main

  // A broken target fails before the source is looked at.
  std::string bad_target = "\x1f\x8b not gzip";
  auto bad = copier->copy_tracks(bad_target, "also not a set", {"1"}, {}, "/p", "");
  ASSERT_FALSE(bad);
  // Both inputs are unusable, so the expected message is taken from reading the target's bytes
  // alone.
  EXPECT_EQ(bad.error(), ableton::read_live_set_text(bad_target).error());
}

TEST(LiveStemsReceiver, ChecksTheProjectFolderAndPacks) {
  const StemsReceiver* receiver = live_daw().stems_receiver();
  ASSERT_NE(receiver, nullptr);
  dovrel::testing::TempDir temp("stems");
  const fs::path& dir = temp.path();
  fs::create_directories(dir / "real" / "Ableton Project Info");
  dovrel::testing::write_file(dir / "fake" / "Ableton Project Info", "not a folder");
  // The parent folder has to exist first, because creating a symlink doesn't create the folders
  // above it.
  fs::create_directories(dir / "linked");
  fs::create_directory_symlink(dir / "real" / "Ableton Project Info",
                               dir / "linked" / "Ableton Project Info");
  // The check is given the folder that holds the set and looks inside it for the project info
  // folder. A symlink to a folder counts, while a regular file of the same name doesn't.
  EXPECT_TRUE(receiver->check_stems_folder(dir / "real"));
  EXPECT_TRUE(receiver->check_stems_folder(dir / "linked"));
  auto fake = receiver->check_stems_folder(dir / "fake");
  ASSERT_FALSE(fake);
  EXPECT_EQ(fake.error(),
            "This set isn't in a Live project folder, so Live wouldn't find the stems next to it. "
            "Open it in Live, save it (File \u203a Save Live Set, then pick a folder), and try "
            "again.");

  // Guitar brings a chain with an empty arrangement, placed ahead of the bare one that track()
  // adds.
  std::string set = live_set({track("AudioTrack", "1", "Guitar",
                                    "<DeviceChain><MainSequencer><Sample><ArrangerAutomation>"
                                    "<Events /></ArrangerAutomation></Sample></MainSequencer>"
                                    "</DeviceChain>")});
  ReceivedStem stem{"Bass", "Bass",     "bass.wav", "Stems/bass.wav", "/p/Stems/bass.wav", 96000,
                    192044, 1700000000, 48000};
  auto received = receiver->put_stems_into_set(set, {stem}, 120, 4, 4, 0, "/p");
  ASSERT_TRUE(received) << received.error();
  auto summary = ableton::summarize_set(received->bytes);
  ASSERT_TRUE(summary) << summary.error();
  ASSERT_EQ(summary->tracks.size(), 3u);
  // Index 1 puts the stem's new track after Guitar and before the main track, which the summary
  // lists last.
  EXPECT_EQ(summary->tracks[1].name, "Bass");
  EXPECT_EQ(received->report.added, std::vector<std::string>{"Bass"});
}

}  // namespace
}  // namespace dovrel::daw
