// The playable copies of attached files on another computer: fetched from the shared folder with
// their hash checked, made again when damaged, and converted to WAV when they are AIFF.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "listen/listen.h"
#include "store/versions_fixtures.h"
#include "support/files.h"

namespace dovrel::listen {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_new;

fs::path corpus(const std::string& rel) {
  return fs::path(DOVREL_CORPUS_DIR) / rel;
}

// The sample data of a WAV or AIFF file, as its layout places it.
std::string sample_bytes(const fs::path& path) {
  auto layout = audio::read_audio_layout(path);
  EXPECT_TRUE(layout) << path;
  if (!layout) return "";
  return read_file(path).substr(layout->data_offset, layout->data_len);
}

class Playback : public testing::SharedSong {
 protected:
  // Ana saves and attaches the file; the hash it is stored under.
  std::string attached(const fs::path& file) {
    std::string id = save(ana_, "first").id;
    auto added = ana_.as(
        [&](records::Settings& s) { return attach_audio_files(s, "Song", id, "main", {file}); });
    EXPECT_TRUE(added) << added.error();
    return added && !added->added.empty() ? added->added[0].hash : "";
  }
  Result<fs::path> ben_fetches(const std::string& hash) {
    return ben_.as([&](records::Settings& s) { return fetch_audio_for_playback(s, "Song", hash); });
  }
  fs::path stored_file(const std::string& hash) {
    for (const auto& e : fs::recursive_directory_iterator(store_)) {
      if (e.path().filename() == hash) return e.path();
    }
    ADD_FAILURE() << "no stored file " << hash;
    return {};
  }
  std::vector<std::string> ben_audio_folder() {
    return testing::files_below(ben_.config / "audio");
  }
};

TEST_F(Playback, TheCopyHoldsTheStoredBytesAndADamagedStoredFileIsRefused) {
  const fs::path wav = corpus("wav/cpython-3.11/pluck-pcm16.wav");
  std::string hash = attached(wav);
  auto copy = ben_fetches(hash);
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(copy->parent_path(), ben_.config / "audio");
  EXPECT_EQ(read_file(*copy), read_file(wav));

  // The same size with other bytes: the download's hash check must catch it, and no copy stays.
  fs::remove_all(ben_.config / "audio");
  std::string bytes = read_file(wav);
  bytes[bytes.size() / 2] ^= 0x55;
  fs::path stored = stored_file(hash);
  fs::permissions(stored, fs::perms::owner_write, fs::perm_options::add);
  testing::write_file(stored, bytes);
  auto refused = ben_fetches(hash);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().ends_with(" arrived damaged; wait for it to finish syncing"))
      << refused.error();
  EXPECT_EQ(ben_audio_folder(), std::vector<std::string>{});
}

TEST_F(Playback, ADamagedCopyIsMadeAgainBeforeItIsPlayed) {
  const fs::path wav = corpus("wav/cpython-3.11/pluck-pcm24.wav");
  const std::string original = read_file(wav);
  std::string hash = attached(wav);
  struct Case {
    const char* what;
    std::string bytes;
    bool drop_stamp;
  } cases[] = {
      {"other bytes of the same size", std::string(original.size(), 'x'), false},
      {"cut short", original.substr(0, original.size() / 2), false},
      {"other bytes and no record of the check", std::string(original.size(), 'y'), true},
  };
  for (const Case& c : cases) {
    auto first = ben_fetches(hash);
    ASSERT_TRUE(first) << first.error();
    write_new(*first, c.bytes);
    if (c.drop_stamp) fs::remove(ben_.config / "audio" / (hash + ".checked"));
    auto again = ben_fetches(hash);
    ASSERT_TRUE(again) << c.what << ": " << again.error();
    EXPECT_EQ(*again, *first) << c.what;
    EXPECT_EQ(read_file(*again), original) << c.what;
  }
  EXPECT_EQ(ben_audio_folder(), (std::vector<std::string>{hash + ".checked", hash + ".wav"}));
}

TEST_F(Playback, AnAiffFileIsPlayedAsItsWavCopy) {
  std::string hash = attached(corpus("aiff/cpython-3.11/pluck-pcm24.aiff"));
  auto copy = ben_fetches(hash);
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(copy->filename(), hash + ".wav");
  auto layout = audio::read_audio_layout(*copy);
  ASSERT_TRUE(layout) << layout.error();
  EXPECT_FALSE(layout->big_endian);
  EXPECT_EQ(read_file(*copy).substr(0, 4), "RIFF");
  // The same clip as the corpus's WAV of it, sample for sample.
  EXPECT_EQ(sample_bytes(*copy), sample_bytes(corpus("wav/cpython-3.11/pluck-pcm24.wav")));
  // Only the conversion is kept; the AIFF download was a step on the way.
  EXPECT_EQ(ben_audio_folder(), (std::vector<std::string>{hash + ".checked", hash + ".wav"}));

  auto peaks = ben_.as([&](records::Settings& s) { return load_peaks(s, "Song", hash); });
  ASSERT_TRUE(peaks) << peaks.error();
  EXPECT_NEAR(peaks->seconds, 3307.0 / 11025, 1e-9);
  auto again = ben_fetches(hash);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *copy);
}

TEST_F(Playback, RefusalsNameTheReason) {
  std::string hash = attached(corpus("wav/cpython-3.11/pluck-pcm8.wav"));
  struct Case {
    std::string hash, message;
  } cases[] = {
      {"../" + hash, "not a file Dovrel stores"},
      {std::string(64, 'A'), "not a file Dovrel stores"},
      {std::string(64, 'a'), "That file isn't attached to anything in this project."},
  };
  for (const Case& c : cases) {
    auto r = ben_fetches(c.hash);
    ASSERT_FALSE(r) << c.hash;
    EXPECT_EQ(r.error(), c.message);
  }
  fs::remove(stored_file(hash));
  auto waiting = ben_fetches(hash);
  ASSERT_FALSE(waiting);
  EXPECT_EQ(waiting.error(), "Waiting for the shared folder: this file hasn't arrived yet.");
}

}  // namespace
}  // namespace dovrel::listen
