// Bounces: which part a file is, the checks against the contract with their sentences (on files
// sox makes and on the corpus), and what a passing file leaves in the exchange place.
#include <gtest/gtest.h>

#include "stems/stems.h"
#include "stems_fixture.h"
#include "support/files.h"

namespace dovrel::stems {
namespace {

namespace fs = std::filesystem;

using records::Part;
using testing::contract;
using testing::sox_wav;
using testing::track;

constexpr const char* kStudio = "-r 48000 -b 24 -c 2";

class Bounces : public testing::StemsProject {
 protected:
  void SetUp() override {
    if (!testing::have_sox()) GTEST_SKIP() << "sox is not installed";
  }
  // A file at the contract's format of so many frames at 48 kHz, full of sound or of silence.
  fs::path wav(const std::string& name, const std::string& frames, const char* format = kStudio,
               const std::string& level = "0.5") {
    fs::path path = dir_ / "bounces" / name;
    sox_wav(path, format, "synth " + frames + "s sine 440 vol " + level);
    return path;
  }
  std::vector<records::BounceCheck> bounce(std::vector<fs::path> files,
                                           std::optional<std::string> part = {}) {
    auto checks = record_bounces(me_, "Demo", files, part);
    EXPECT_TRUE(checks) << checks.error();
    return checks ? *checks : std::vector<records::BounceCheck>{};
  }
};

TEST_F(Bounces, WithoutAContractNothingIsLookedAt) {
  auto r = record_bounces(me_, "Demo", {dir_ / "missing.wav"}, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "This song has no stem contract yet.");
}

TEST_F(Bounces, WhichPartAFileIs) {
  agree(contract({{"Bass", "ana", "Live", {}, false},
                  {"Bass 2", "ana", "Live", {}, false},
                  {"Lead Vox", "ana", "Live", {}, false},
                  {"Pads", "ana", "Live", {"Strings"}, false},
                  {"Strings", "ana", "Live", {}, false}}));
  struct Case {
    std::string name;
    std::optional<std::string> part;
    std::string problem;  // the first one; empty when the part was settled
  } cases[] = {
      {"Bass.wav", "Bass", ""},
      {"Bass 2.wav", "Bass 2", ""},
      {"01 - LEAD VOX (final).wav", "Lead Vox", ""},
      {"bass.take2.wav", "Bass", ""},
      {"Strings.wav", {}, "'Strings.wav' could be 'Pads' or 'Strings'. Say which part it is."},
      {"Drums.wav", {}, "Which part is 'Drums.wav'? None of the parts' names is in it."},
  };
  for (const auto& c : cases) {
    // A file too short for the contract: settled parts fail on the length, not on the name.
    fs::path file = wav(c.name, "4800");
    auto checks = bounce({file});
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].file, c.name);
    EXPECT_EQ(checks[0].part, c.part) << c.name;
    ASSERT_FALSE(checks[0].problems.empty());
    if (!c.problem.empty()) {
      EXPECT_EQ(checks[0].problems[0], c.problem);
    }
    EXPECT_FALSE(checks[0].bounce);
  }
  // A part named by the caller wins over the name; an unknown one is quoted as typed, unread.
  auto named = bounce({dir_ / "not even there.wav"}, "  bass ");
  EXPECT_EQ(named[0].part, "Bass");
  auto unknown = bounce({dir_ / "Bass.wav"}, " Tuba");
  EXPECT_EQ(unknown[0].problems,
            std::vector<std::string>{"The contract has no part called ' Tuba'."});
  EXPECT_FALSE(unknown[0].part);
  EXPECT_TRUE(place().record_names("stems").empty());
}

TEST_F(Bounces, TheChecksAgainstTheContract) {
  // Bars 1 to 65 at 120 BPM in 4/4 are 128 s: 6144000 frames at 48 kHz, tail 10 s.
  agree(contract({{"Bass", "ana", "Live", {}, false}}));
  struct Case {
    std::string frames;
    const char* format;
    std::string level;
    std::vector<std::string> problems;
  } cases[] = {
      {"6143760", kStudio, "0.5", {}},  // 127.995 s
      {"6624000", kStudio, "0.5", {}},  // 138.00 s
      {"6143040",
       kStudio,
       "0.5",
       {"It's 127.98 s long, but bar 1 to bar 65 at 120 BPM is 128.00 s. It probably doesn't "
        "start at bar 1, or stops early."}},
      {"6624960",
       kStudio,
       "0.5",
       {"It's 138.02 s long: bar 1 to bar 65 at 120 BPM is 128.00 s, plus up to 10.00 s of tail. "
        "Did it start before bar 1?"}},
      {"6144000",
       kStudio,
       "0",
       {"It's silent. That's usually a plugin that was missing when it was bounced."}},
      {"6144000",
       kStudio,
       "0.00005",
       {"It's silent. That's usually a plugin that was missing when it was bounced."}},
      {"6144000", kStudio, "0.0002", {}},
      {"6144000",
       "-r 48000 -b 32 -e floating-point -c 2",
       "0.5",
       {"It's 32-bit float; the song is 24-bit."}},
      {"6672000",  // 139 s: sox counts the frames at its input rate, 48 kHz
       "-r 44100 -b 16 -c 1",
       "0",
       {"It's 44.1 kHz; the song is 48 kHz. Export again at 48 kHz.",
        "It's 16-bit; the song is 24-bit.",
        "It's 139.00 s long: bar 1 to bar 65 at 120 BPM is 128.00 s, plus up to 10.00 s of tail. "
        "Did it start before bar 1?",
        "It's silent. That's usually a plugin that was missing when it was bounced."}},
  };
  for (const auto& c : cases) {
    auto checks = bounce({wav("Bass.wav", c.frames, c.format, c.level)});
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].problems, c.problems) << c.frames << " " << c.format << " " << c.level;
    EXPECT_EQ(checks[0].bounce.has_value(), c.problems.empty());
  }
}

TEST_F(Bounces, NotAWavIsItsReadersSentenceAlone) {
  agree(contract({{"Bass", "ana", "Live", {}, false}}));
  dovrel::testing::write_file(dir_ / "Bass.wav", "not audio at all");
  auto checks = bounce({dir_ / "Bass.wav"});
  ASSERT_EQ(checks[0].problems.size(), 1u);
  EXPECT_EQ(checks[0].part, "Bass");
  EXPECT_TRUE(place().record_names("stems").empty());
}

TEST_F(Bounces, ACorpusFileThatPassesIsStoredWithItsRecord) {
  // The corpus file is 136568 frames at 44.1 kHz: two bars of 4/4 at 155 BPM.
  records::Contract c = contract({{"Keys", "ana", "Live", {}, false}});
  c.tempo = 155, c.sample_rate = 44100, c.bit_depth = 16, c.from_bar = 1, c.to_bar = 3;
  put_save("20250101T000000000-a-00000001", {track("Keys"), track("Other")}, 155);
  auto version = agree(c);
  fs::path file = dir_ / "keys take.wav";
  fs::copy_file(dovrel::testing::corpus_file("wav/bitwig-white-glasses.wav"), file);
  auto checks = bounce({file, dir_ / "Drums.wav"});
  ASSERT_EQ(checks.size(), 2u);
  ASSERT_TRUE(checks[0].bounce) << checks[0].problems[0];
  EXPECT_FALSE(checks[1].bounce);
  auto p = place();
  auto stored = backend::get_record<records::Bounce>(p, "stems", *checks[0].bounce);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->part, "Keys");
  EXPECT_EQ(stored->file.path, "keys take.wav");
  EXPECT_EQ(stored->original, "keys take.wav");
  EXPECT_EQ(stored->contract, version.id);
  EXPECT_EQ(stored->format_key, "155|4/4|44100|16|1|3");
  EXPECT_TRUE(p.has_file(stored->file.hash, stored->file.size));
  ASSERT_TRUE(stored->peak_db);
  // Not set up on this computer: the sources come from the newest save of the shared version.
  EXPECT_EQ(stored->sources.size(), 2u);
  EXPECT_EQ(stored->sources.count("Keys"), 1u);
  EXPECT_EQ(stored->sources["tempo"], "155");
}

}  // namespace
}  // namespace dovrel::stems
