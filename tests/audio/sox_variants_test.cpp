// Files written by sox at test time, read by all three readers: the extensible format, 64-bit
// float, one and six channels, one frame and no frames, and a float AIFF-C.
#include <gtest/gtest.h>

#include <algorithm>

#include "audio/audio.h"
#include "audio/audio_files.h"

namespace dovrel::audio {
namespace {

using namespace testing;

class SoxVariants : public AudioFiles {};

TEST_F(SoxVariants, AllReadersAgreeWithWhatSoxWrote) {
  // The skip returns from the test body, so a machine without sox reports a skipped test and not a
  // failure.
  if (!have_sox()) GTEST_SKIP() << "sox is not installed";
  struct Case {
    const char* file;
    const char* options;  // the output's options, then the effects
    std::uint32_t rate;
    std::uint16_t channels, bits;
    bool is_float;
    // The frame count is 0.1 s times the rate, such as 4,800 at 48,000, except for the one-frame
    // and empty files.
    std::uint64_t frames;
    // This is compared for RIFF files alone, so the AIFF-C case carries an unused 0.
    std::uint16_t format_code;  // as written in the fmt chunk
  };
  const Case cases[] = {
      {"extensible.wav", "-r 48000 -c 2 -b 24 -e signed-integer %s synth 0.1 sine 440 vol 0.5",
       48000, 2, 24, false, 4800, 65534},
      {"double.wav", "-r 44100 -c 2 -b 64 -e floating-point %s synth 0.1 sine 440 vol 0.5", 44100,
       2, 64, true, 4410, 3},
      {"mono.wav", "-r 22050 -c 1 -b 16 %s synth 0.1 sine 440 vol 0.5", 22050, 1, 16, false, 2205,
       1},
      {"six.wav", "-r 48000 -c 6 -b 16 %s synth 0.1 sine 440 vol 0.5", 48000, 6, 16, false, 4800,
       65534},
      {"one.wav", "-r 44100 -c 2 -b 16 %s synth 1s sine 440", 44100, 2, 16, false, 1, 1},
      {"none.wav", "-r 44100 -c 2 -b 16 %s trim 0 0", 44100, 2, 16, false, 0, 1},
      {"float.aifc", "-r 44100 -c 2 -b 32 -e floating-point %s synth 0.1 sine 440 vol 0.5", 44100,
       2, 32, true, 4410, 0},
  };
  for (const auto& c : cases) {
    std::string options = c.options;
    // Each options string must contain %s: without it find gives npos and replace throws.
    options.replace(options.find("%s"), 2, c.file);
    // -n takes no input file, and -D turns dither off, whose noise could lift the peak of the
    // one-frame file above the exact 0 expected below.
    sox("-n -D " + options);
    const auto file = path(c.file);
    const std::string bytes = read_all(file);
    // read_wav_info takes RIFF files alone, so the AIFF-C file skips it and goes to the other two
    // readers.
    const bool wav = bytes.compare(0, 4, "RIFF") == 0;
    if (wav) {
      // sox chose the header form; check it is the one this case stands for.
      ASSERT_EQ(static_cast<unsigned char>(bytes[20]) | static_cast<unsigned char>(bytes[21]) << 8,
                c.format_code)
          << c.file;
      auto info = read_wav_info(file);
      ASSERT_TRUE(info.ok()) << c.file << ": " << info.error();
      EXPECT_EQ(info->frames, c.frames) << c.file;
      EXPECT_EQ(info->sample_rate, c.rate) << c.file;
      EXPECT_EQ(info->channels, c.channels) << c.file;
      EXPECT_EQ(info->bits, c.bits) << c.file;
      EXPECT_EQ(info->float_samples, c.is_float) << c.file;
      if (c.frames > 100) {
        // The tolerance is there because samples need not fall exactly on the crest of the sine.
        EXPECT_NEAR(info->peak, 0.5, 0.01) << c.file;
      } else {
        EXPECT_EQ(info->peak, 0.0) << c.file;  // a sine starts at 0
      }
    }
    auto layout = read_audio_layout(file);
    ASSERT_TRUE(layout.ok()) << c.file << ": " << layout.error();
    EXPECT_EQ(layout->sample_rate, c.rate) << c.file;
    EXPECT_EQ(layout->channels, c.channels) << c.file;
    EXPECT_EQ(layout->bits, c.bits) << c.file;
    EXPECT_EQ(layout->float_samples, c.is_float) << c.file;
    EXPECT_EQ(layout->big_endian, !wav) << c.file;
    // The length is in bytes and covers all channels: 4,800 frames * 2 channels * 24 bits / 8 =
    // 28,800. The 64-bit frame count comes first, so the product is worked out in 64 bits.
    EXPECT_EQ(layout->data_len, c.frames * c.channels * c.bits / 8) << c.file;

    auto peaks = compute_peaks(file, PEAK_BUCKETS);
    ASSERT_TRUE(peaks.ok()) << c.file << ": " << peaks.error();
    EXPECT_DOUBLE_EQ(peaks->seconds, static_cast<double>(c.frames) / c.rate) << c.file;
    // max_element may be dereferenced here because the levels are there even for a file with no
    // frames.
    const int loudest = *std::max_element(peaks->peaks.begin(), peaks->peaks.end());
    if (c.frames > 100) {
      // Half scale is 127.5, right between two levels, so a peak slightly under 0.5 gives 127.
      EXPECT_NEAR(loudest, 128, 1) << c.file;
    } else {
      EXPECT_EQ(loudest, 0) << c.file;
    }
  }
}

}  // namespace
}  // namespace dovrel::audio
