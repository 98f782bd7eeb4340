// The WAV and AIFF layout reader: chunk layouts, encodings and every refusal, on files built here
// and on every WAV and AIFF file of the corpus.
#include <gtest/gtest.h>

#include <set>
#include <variant>

#include "audio/audio.h"
#include "audio/audio_files.h"
#include "audio/extended_rate.h"

namespace dovrel::audio {
namespace {

using namespace testing;

using Expected = std::variant<AudioLayout, std::string>;

// offset, length, rate, channels, bits, float, big-endian
AudioLayout L(std::uint64_t offset, std::uint64_t len, std::uint32_t rate, std::uint16_t channels,
              std::uint16_t bits, bool is_float = false, bool big_endian = false) {
  // The values are matched to AudioLayout's fields by position, so a change in the order of those
  // fields must be followed here. Several are integers, and swapping two of them could still
  // compile.
  return AudioLayout{offset, len, rate, channels, bits, is_float, big_endian};
}

// Turns either outcome into one line for failure messages. An error is put in quotes, so an empty
// or oddly spaced message still shows.
std::string describe(const Result<AudioLayout>& r) {
  if (!r) return "message \"" + r.error() + "\"";
  const AudioLayout& l = *r;
  // The numbers come in the same order as L's arguments, so a printed layout can be held against
  // its table row directly. The two flags are spelled out as float or int and BE or LE, where the
  // rows have true or false.
  return "layout {" + std::to_string(l.data_offset) + ", " + std::to_string(l.data_len) + ", " +
         std::to_string(l.sample_rate) + ", " + std::to_string(l.channels) + ", " +
         std::to_string(l.bits) + ", " + (l.float_samples ? "float" : "int") + ", " +
         (l.big_endian ? "BE" : "LE") + "}";
}

// Which alternative `want` holds decides what counts as a pass: a layout means the read must
// succeed with every field equal, a string means it must fail with exactly that message. A refusal
// for the wrong reason is therefore a failure too.
void expect_layout(const Result<AudioLayout>& got, const Expected& want, const std::string& what) {
  // The check for success comes first in the condition, so the layout is not read out of a failed
  // result. The text after << is built only when the expectation fails.
  if (const auto* layout = std::get_if<AudioLayout>(&want)) {
    EXPECT_TRUE(got.ok() && *got == *layout) << what << ": got " << describe(got);
  } else {
    // Here the order matters the other way round: error() is asked for only once the result is
    // known to be a failure.
    EXPECT_TRUE(!got.ok() && got.error() == std::get<std::string>(want))
        << what << ": got " << describe(got) << ", want \"" << std::get<std::string>(want) << "\"";
  }
}

// Four bytes make one frame of 16-bit stereo. The length is even, so a chunk holding only this
// gets no pad byte and the offsets in the tables stay simple sums.
const std::string kFour(4, '\x11');

// One file given as its complete bytes, with the layout or the refusal it must lead to. The name
// appears only in failure messages.
struct BuiltCase {
  const char* name;
  std::string bytes;
  Expected expected;
};

// The expected offsets count from the start of the file and point at the first sample byte. In a
// WAV that is 12 bytes of container header, then 8 bytes of header plus the body for each earlier
// chunk, then the data chunk's own 8. The plain WAV gives 12 + 8 + 16 + 8 = 44. With a 3-byte LIST
// chunk in front, its header, body and pad byte add 8 + 3 + 1 = 12, which makes 56.
std::vector<BuiltCase> built_cases() {
  // A 16-byte body for 16-bit stereo PCM. The extensible form made by the same helper has 40
  // bytes, which moves the samples from 44 to 68.
  const std::string fmt16 = fmt(1, 2, 44100, 16);
  // An 18-byte body, so samples in a plain AIFF start at 12 + 8 + 18 + 8 + 8 = 54. The last 8 are
  // the SSND chunk's offset and block size fields, which come before the samples. A four-letter
  // compression type makes it 58.
  const std::string comm16 = comm(2, 2, 16, 44100);
  // Sizes that disagree with the file are treated by chunk. A data chunk declaring 1000 bytes with
  // 4 present is cut to 4, while a fmt chunk declaring 40 with 16 present is refused. A declared
  // data size of 0 stays 0 even when more bytes follow. In an SSND chunk the size also covers its
  // two fields and the offset: declaring 10 leaves 2 bytes after the fields, less than the offset
  // of 6, so the length is 0 and does not wrap below zero. The compression type counts only in
  // AIFC; plain AIFF ignores it.
  return {
      // WAV chunk layouts
      {"plain wav", riff({{"fmt ", fmt16}, {"data", kFour + kFour}}), L(44, 8, 44100, 2, 16)},
      {"data before fmt", riff({{"data", kFour}, {"fmt ", fmt16}}), L(20, 4, 44100, 2, 16)},
      {"odd chunk padded", riff({{"LIST", "abc"}, {"fmt ", fmt16}, {"data", kFour}}),
       L(56, 4, 44100, 2, 16)},
      {"data past the end", riff({{"fmt ", fmt16}, {"data", kFour, 1000}}), L(44, 4, 44100, 2, 16)},
      {"data of size 0", riff({{"fmt ", fmt16}, {"data", "", 0}, {"JUNK", kFour}}),
       L(44, 0, 44100, 2, 16)},
      {"later fmt replaces earlier",
       riff({{"fmt ", fmt(1, 1, 8000, 8)}, {"fmt ", fmt(3, 2, 48000, 32)}, {"data", kFour}}),
       L(68, 4, 48000, 2, 32, true)},
      {"walk stops once both are known",
       riff({{"fmt ", fmt16}, {"data", kFour}, {"fmt ", fmt(2, 2, 44100, 4)}}),
       L(44, 4, 44100, 2, 16)},
      {"huge chunk ends the walk",
       riff({{"fmt ", fmt16}, {"JUNK", kFour, 0xFFFFFFFF}, {"data", kFour}}), "no sample data"},
      {"remainder under 8 bytes is ignored", riff({{"fmt ", fmt16}}) + "data", "no sample data"},
      {"extensible pcm", riff({{"fmt ", fmt(65534, 2, 48000, 24, {}, 1)}, {"data", kFour}}),
       L(68, 4, 48000, 2, 24)},
      {"extensible float", riff({{"fmt ", fmt(65534, 1, 48000, 64, {}, 3)}, {"data", kFour}}),
       L(68, 4, 48000, 1, 64, true)},
      {"extensible under 26 bytes",
       riff({{"fmt ", fmt(65534, 2, 48000, 24) + le16(22) + le16(24) + le32(0)}, {"data", kFour}}),
       "WAV format 65534 isn't plain PCM"},
      {"adpcm", riff({{"fmt ", fmt(2, 2, 44100, 4)}, {"data", kFour}}),
       "WAV format 2 isn't plain PCM"},
      {"fmt of 14 bytes", riff({{"fmt ", fmt16.substr(0, 14)}, {"data", kFour}}),
       "broken WAV header"},
      {"fmt cut by the end of the file", riff({}) + "fmt " + le32(40) + fmt16,
       "the file ends too early"},
      {"24-bit float", riff({{"fmt ", fmt(3, 2, 44100, 24)}, {"data", kFour}}),
       "24-bit audio with 2 channels isn't supported"},
      {"64-bit integer", riff({{"fmt ", fmt(1, 1, 44100, 64)}, {"data", kFour}}),
       "64-bit audio with 1 channel isn't supported"},
      {"rate 0", riff({{"fmt ", fmt(1, 2, 0, 16)}, {"data", kFour}}),
       "the file says it plays 0 samples a second"},
      {"no channels", riff({{"fmt ", fmt(1, 0, 44100, 16, 4)}, {"data", kFour}}),
       "the file says it holds no channels"},
      {"no fmt", riff({{"data", kFour}}), "no format chunk"},
      {"no data", riff({{"fmt ", fmt16}, {"LIST", kFour}}), "no sample data"},
      // containers
      {"riff that is not wave", riff({{"fmt ", fmt16}, {"data", kFour}}, "AVI "),
       "not a WAV or AIFF file"},
      {"form that is neither aiff nor aifc", form({{"COMM", comm16}}, "8SVX"),
       "not a WAV or AIFF file"},
      {"rifx", "RIFX" + riff({{"fmt ", fmt16}, {"data", kFour}}).substr(4),
       "not a WAV or AIFF file"},
      {"flac", std::string("fLaC\0\0\0\x22\x10\x00\x10\x00", 12) + kFour, "not a WAV or AIFF file"},
      {"mp3", std::string("ID3\x04\0\0\0\0\0\x21\xFF\xFB", 12) + kFour, "not a WAV or AIFF file"},
      {"m4a",
       std::string("\0\0\0\x20"
                   "ftypM4A ",
                   12) +
           kFour,
       "not a WAV or AIFF file"},
      {"under 12 bytes", "RIFF\4\0\0\0WAV", "not a WAV or AIFF file"},
      {"empty", "", "not a WAV or AIFF file"},
      // AIFF and AIFF-C
      {"plain aiff", form({{"COMM", comm16}, {"SSND", ssnd(kFour + kFour)}}),
       L(54, 8, 44100, 2, 16, false, true)},
      {"ssnd before comm", form({{"SSND", ssnd(kFour)}, {"COMM", comm16}}),
       L(28, 4, 44100, 2, 16, false, true)},
      {"odd chunk before comm", form({{"NAME", "odd"}, {"COMM", comm16}, {"SSND", ssnd(kFour)}}),
       L(66, 4, 44100, 2, 16, false, true)},
      {"ssnd offset", form({{"COMM", comm16}, {"SSND", ssnd(kFour, 6)}}),
       L(60, 4, 44100, 2, 16, false, true)},
      {"ssnd offset past the chunk", form({{"COMM", comm16}, {"SSND", ssnd(kFour, 6), 10}}),
       L(60, 0, 44100, 2, 16, false, true)},
      {"ssnd past the end", form({{"COMM", comm16}, {"SSND", ssnd(kFour), 4000}}),
       L(54, 4, 44100, 2, 16, false, true)},
      {"comm of 10 bytes", form({{"COMM", comm16.substr(0, 10)}, {"SSND", ssnd(kFour)}}),
       "broken AIFF header"},
      {"aiff ignores a compression type",
       form({{"COMM", comm(1, 2, 8, 22050, "ulaw")}, {"SSND", ssnd(kFour)}}),
       L(58, 4, 22050, 1, 8, false, true)},
      {"aifc with an 18-byte comm",
       form({{"COMM", comm(1, 2, 24, 48000)}, {"SSND", ssnd(kFour)}}, "AIFC"),
       L(54, 4, 48000, 1, 24, false, true)},
      {"aifc NONE", form({{"COMM", comm(2, 1, 16, 44100, "NONE")}, {"SSND", ssnd(kFour)}}, "AIFC"),
       L(58, 4, 44100, 2, 16, false, true)},
      {"aifc twos", form({{"COMM", comm(2, 1, 16, 44100, "twos")}, {"SSND", ssnd(kFour)}}, "AIFC"),
       L(58, 4, 44100, 2, 16, false, true)},
      {"aifc sowt", form({{"COMM", comm(2, 1, 16, 44100, "sowt")}, {"SSND", ssnd(kFour)}}, "AIFC"),
       L(58, 4, 44100, 2, 16, false, false)},
      {"aifc fl32", form({{"COMM", comm(1, 1, 32, 96000, "fl32")}, {"SSND", ssnd(kFour)}}, "AIFC"),
       L(58, 4, 96000, 1, 32, true, true)},
      {"aifc FL32 of doubles",
       form({{"COMM", comm(1, 1, 64, 96000, "FL32")}, {"SSND", ssnd(kFour + kFour)}}, "AIFC"),
       L(58, 8, 96000, 1, 64, true, true)},
      {"aifc ulaw", form({{"COMM", comm(1, 1, 16, 8000, "ulaw")}, {"SSND", ssnd(kFour)}}, "AIFC"),
       "AIFF compression ulaw isn't supported"},
      {"aifc type not text",
       form({{"COMM", comm(1, 1, 16, 8000,
                           "\xFF\xFE"
                           "ab")},
             {"SSND", ssnd(kFour)}},
            "AIFC"),
       "AIFF compression \xEF\xBF\xBD\xEF\xBF\xBD"
       "ab isn't supported"},
      {"aiff rate 0", form({{"COMM", comm(2, 1, 16, 0)}, {"SSND", ssnd(kFour)}}),
       "the file says it plays 0 samples a second"},
      {"aiff 12-bit", form({{"COMM", comm(1, 1, 12, 8000)}, {"SSND", ssnd(kFour)}}),
       "12-bit audio with 1 channel isn't supported"},
      {"aiff without comm", form({{"SSND", ssnd(kFour)}}), "no format chunk"},
      {"aiff without ssnd", form({{"COMM", comm16}}), "no sample data"},
      {"wav chunks are not read in aiff", form({{"fmt ", fmt16}, {"data", kFour}}),
       "no format chunk"},
  };
}

class LayoutReader : public AudioFiles {};

TEST_F(LayoutReader, BuiltFiles) {
  // Each case overwrites the same file. Opening it for writing empties it first, so a short case
  // keeps no tail from a longer one before it.
  for (const auto& c : built_cases()) {
    // The .bin ending says nothing about the format, so the container has to be recognised from
    // the bytes alone.
    expect_layout(read_audio_layout(write("case.bin", c.bytes)), c.expected, c.name);
  }
}

// A file that cannot be opened must give the system's own message with its error number, not the
// "not a WAV or AIFF file" given for an empty file.
TEST_F(LayoutReader, MissingFileAnswersTheSystemsText) {
  auto got = read_audio_layout(path("absent.wav"));
  // Stops the test here on an unexpected success, because the next line reads the error.
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "No such file or directory (os error 2)");
}

// The ten bytes are a sign bit, a 15-bit exponent biased by 16383 and a 64-bit mantissa whose top
// bit is the whole-number part. For 44100 the exponent 0x400E is 16398, which is 15 above the
// bias, so the top 16 bits of the mantissa are the whole rate: 0xAC44 = 44100.
TEST(ExtendedRate, DecodesAsTheCommChunkHoldsIt) {
  struct Case {
    std::string bytes;
    std::uint32_t rate;
  };
  // Fills up the four-byte literals to ten bytes. The literals are given with their length because
  // many hold zero bytes, at which a plain C string would end.
  const std::string z6(6, '\0');
  // The exponent 0x401E puts 32 bits before the point, so the largest 32-bit rate still fits
  // exactly; 0x401F is one step further and has to be clamped. With 0x3FFE the value is the
  // mantissa's fraction halved: a mantissa of 0x80 and zeros is 0.5 and rounds up to 1, and the
  // next smaller one rounds down to 0. Infinity and NaN share the exponent 0x7FFF and differ only
  // in the mantissa, yet one gives the maximum and the other 0.
  const Case cases[] = {
      {std::string("\x40\x0E\xAC\x44", 4) + z6, 44100},
      {std::string("\xC0\x0E\xAC\x44", 4) + z6, 44100},  // the sign is ignored
      {extended(48000), 48000},
      {extended(1), 1},
      // 44,099.6 = 0xAC43.99… : rounds up
      {std::string("\x40\x0E\xAC\x43\x99\x99\x99\x99\x99\x9A", 10), 44100},
      // exactly 44,099.5 rounds away from zero; a hair below it rounds down, which a double
      // (53-bit mantissa) could not tell apart
      {std::string("\x40\x0E\xAC\x43\x80\x00\x00\x00\x00\x00", 10), 44100},
      {std::string("\x40\x0E\xAC\x43\x7F\xFF\xFF\xFF\xFF\xFF", 10), 44099},
      // 0.5 and just under it
      {std::string("\x3F\xFE\x80\x00\x00\x00\x00\x00\x00\x00", 10), 1},
      {std::string("\x3F\xFE\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10), 0},
      {std::string(10, '\0'), 0},
      {std::string("\x00\x01\x80\x00\x00\x00\x00\x00\x00\x00", 10), 0},  // tiny
      {std::string("\x40\x1E\xFF\xFF\xFF\xFF\x00\x00\x00\x00", 10), 4294967295u},
      {std::string("\x40\x1F\x80\x00\x00\x00\x00\x00\x00\x00", 10), 4294967295u},  // 2^32 clamps
      {std::string("\x7F\xFF\x80\x00\x00\x00\x00\x00\x00\x00", 10), 4294967295u},  // infinity
      {std::string("\x7F\xFF\xC0\x00\x00\x00\x00\x00\x00\x00", 10), 0},            // NaN
  };
  for (const auto& c : cases) {
    // The decoder gets a bare pointer and no length, so every row has to supply all ten bytes; a
    // shorter string would be read past its end.
    EXPECT_EQ(decode_extended_rate(reinterpret_cast<const unsigned char*>(c.bytes.data())), c.rate);
  }
}

// Every WAV and AIFF file of the corpus, with what it holds (from its chunks; rates, channels and
// lengths agree with soxi).
const std::pair<const char*, Expected> kCorpus[] = {
    {"aiff/cpython-3.11/pluck-alaw.aifc", "AIFF compression alaw isn't supported"},
    {"aiff/cpython-3.11/pluck-pcm16.aiff", L(124, 13228, 11025, 2, 16, false, true)},
    {"aiff/cpython-3.11/pluck-pcm24.aiff", L(124, 19842, 11025, 2, 24, false, true)},
    {"aiff/cpython-3.11/pluck-pcm32.aiff", L(124, 26456, 11025, 2, 32, false, true)},
    {"aiff/cpython-3.11/pluck-pcm8.aiff", L(124, 6614, 11025, 2, 8, false, true)},
    {"aiff/cpython-3.11/pluck-ulaw.aifc", "AIFF compression ulaw isn't supported"},
    {"aiff/music-metadata/CWE-835-01.aiff", "broken AIFF header"},
    {"aiff/music-metadata/Fnonull.aif", "AIFF compression ULAW isn't supported"},
    {"aiff/music-metadata/M1F1-AlawC-AFsp.aif", "AIFF compression alaw isn't supported"},
    {"aiff/music-metadata/M1F1-int8-AFsp.aif", L(136, 46986, 8000, 2, 8, false, true)},
    {"aiff/music-metadata/No Sanctuary Here.aiff", L(164, 88200, 44100, 2, 16, false, true)},
    {"aiff/music-metadata/Pmiscck.aif", "AIFF compression ULAW isn't supported"},
    {"aiff/music-metadata/Pnossnd.aif", "AIFF compression ULAW isn't supported"},
    {"aiff/music-metadata/Poffset.aif", "AIFF compression ULAW isn't supported"},
    {"aiff/music-metadata/Porder.aif", "AIFF compression ULAW isn't supported"},
    {"aiff/music-metadata/Ptjunk.aif", "AIFF compression ULAW isn't supported"},
    {"aiff/music-metadata/hit-broken.aif", L(512, 262144, 44100, 2, 32, true, true)},
    {"wav/bitwig-white-glasses.wav", L(80, 546272, 44100, 2, 16)},
    {"wav/cpython-3.11/pluck-pcm16.wav", L(142, 13228, 11025, 2, 16)},
    {"wav/cpython-3.11/pluck-pcm24.wav", L(142, 19842, 11025, 2, 24)},
    {"wav/cpython-3.11/pluck-pcm32.wav", L(142, 26456, 11025, 2, 32)},
    {"wav/cpython-3.11/pluck-pcm8.wav", L(142, 6614, 11025, 2, 8)},
    {"wav/hound/fuzz/crash-24728523ef4be15c838293b676f6853e73723bf4.wav",
     "the file ends too early"},
    {"wav/hound/fuzz/crash-b8447179832529c48f9c6bf17feab6337bbc78ea.wav",
     "the file ends too early"},
    {"wav/hound/fuzz/crash-cbd757427cea12bd8a21f86cd8cf74d98ce56bee.wav",
     "the file ends too early"},
    {"wav/hound/fuzz/crash-e5471f5b58397287b509db7d026e95f1724454f5.wav",
     "0-bit audio with 1 channel isn't supported"},
    {"wav/hound/fuzz/crash-e879de4eb4d206c59e21f0e01def16457af80fdc.wav", "no format chunk"},
    {"wav/hound/fuzz/oom-48ae4cd061ff8578ad3f23dc87624bd365cf5216.wav", "no format chunk"},
    {"wav/hound/nonstandard-01.wav", L(802, 6, 48000, 2, 24)},
    {"wav/hound/nonstandard-02.wav", L(68, 16, 48000, 2, 32)},
    {"wav/hound/pcmwaveformat-16bit-44100Hz-mono-extra.wav", L(78, 8, 44100, 1, 16)},
    {"wav/hound/pcmwaveformat-16bit-44100Hz-mono.wav", L(44, 8, 44100, 1, 16)},
    {"wav/hound/pcmwaveformat-24bit-4byte-48kHz-stereo.wav", L(44, 16, 48000, 2, 24)},
    {"wav/hound/pcmwaveformat-8bit-44100Hz-mono.wav", L(44, 4, 44100, 1, 8)},
    {"wav/hound/pop.wav", L(68, 200, 44100, 1, 16)},
    {"wav/hound/waveformatex-16bit-44100Hz-mono-extra.wav", L(80, 8, 44100, 1, 16)},
    {"wav/hound/waveformatex-16bit-44100Hz-mono.wav", L(46, 8, 44100, 1, 16)},
    {"wav/hound/waveformatex-16bit-44100Hz-stereo.wav", L(46, 16, 44100, 2, 16)},
    {"wav/hound/waveformatex-8bit-11025Hz-mono.wav", L(46, 4, 11025, 1, 8)},
    {"wav/hound/waveformatex-ieeefloat-44100Hz-mono.wav", L(46, 16, 44100, 1, 32, true)},
    {"wav/hound/waveformatextensible-24bit-192kHz-mono.wav", L(68, 12, 192000, 1, 24)},
    {"wav/hound/waveformatextensible-24bit-4byte-48kHz-stereo.wav", L(68, 16, 48000, 2, 32)},
    {"wav/hound/waveformatextensible-32bit-48kHz-stereo.wav", L(68, 16, 48000, 2, 32)},
    {"wav/hound/waveformatextensible-ieeefloat-44100Hz-mono.wav", L(80, 16, 44100, 1, 32, true)},
    {"wav/music-metadata/alaw.wav", "WAV format 6 isn't plain PCM"},
    {"wav/music-metadata/dvi_adpcm.wav", "WAV format 17 isn't plain PCM"},
    {"wav/music-metadata/ffmpeg-missing-chunksize.wav", L(78, 110592, 44100, 2, 16)},
    {"wav/music-metadata/gsm610.wav", "WAV format 49 isn't plain PCM"},
    {"wav/music-metadata/issue-1163.bwf", L(16384, 0, 48000, 2, 24)},
    {"wav/music-metadata/issue-819.wav", L(44, 4956, 16000, 1, 16)},
    {"wav/music-metadata/mpeglayer3.wav", "WAV format 85 isn't plain PCM"},
    {"wav/music-metadata/mulaw.wav", "WAV format 7 isn't plain PCM"},
    {"wav/music-metadata/odd-list-type.wav", L(80, 20, 44100, 2, 24)},
    {"wav/music-metadata/riff-iprt-tag.wav", L(202, 374496, 44100, 2, 16)},
    {"wav/scipy/test-44100Hz-2ch-32bit-float-be.wav", "not a WAV or AIFF file"},
    {"wav/scipy/test-44100Hz-2ch-32bit-float-le.wav", L(58, 3528, 44100, 2, 32, true)},
    {"wav/scipy/test-44100Hz-be-1ch-4bytes.wav", "not a WAV or AIFF file"},
    {"wav/scipy/test-44100Hz-le-1ch-4bytes-early-eof-no-data.wav", "no sample data"},
    {"wav/scipy/test-44100Hz-le-1ch-4bytes-early-eof.wav", L(80, 944, 44100, 1, 32)},
    {"wav/scipy/test-44100Hz-le-1ch-4bytes-incomplete-chunk.wav", "no format chunk"},
    {"wav/scipy/test-44100Hz-le-1ch-4bytes.wav", L(80, 17640, 44100, 1, 32)},
    {"wav/scipy/test-48000Hz-2ch-64bit-float-le-wavex.wav", L(112, 7680, 48000, 2, 64, true)},
    {"wav/scipy/test-8000Hz-be-3ch-5S-24bit.wav", "not a WAV or AIFF file"},
    {"wav/scipy/test-8000Hz-le-1ch-10S-20bit-extra.wav",
     "20-bit audio with 1 channel isn't supported"},
    {"wav/scipy/test-8000Hz-le-1ch-1byte-ulaw.wav", "WAV format 7 isn't plain PCM"},
    {"wav/scipy/test-8000Hz-le-2ch-1byteu.wav", L(44, 1600, 8000, 2, 8)},
    {"wav/scipy/test-8000Hz-le-3ch-5S-24bit-inconsistent.wav", L(44, 45, 8000, 3, 24)},
    {"wav/scipy/test-8000Hz-le-3ch-5S-24bit.wav", L(44, 45, 8000, 3, 24)},
    {"wav/scipy/test-8000Hz-le-3ch-5S-36bit.wav", "36-bit audio with 3 channels isn't supported"},
    {"wav/scipy/test-8000Hz-le-3ch-5S-45bit.wav", "45-bit audio with 3 channels isn't supported"},
    {"wav/scipy/test-8000Hz-le-3ch-5S-53bit.wav", "53-bit audio with 3 channels isn't supported"},
    {"wav/scipy/test-8000Hz-le-3ch-5S-64bit.wav", "64-bit audio with 3 channels isn't supported"},
    {"wav/scipy/test-8000Hz-le-4ch-9S-12bit.wav", "12-bit audio with 4 channels isn't supported"},
    {"wav/scipy/test-8000Hz-le-5ch-9S-5bit.wav", "5-bit audio with 5 channels isn't supported"},
};

// Table and folders are checked against each other in both directions: every row must read as
// listed, and every file found must have a row.
TEST(LayoutReaderCorpus, EveryWavAndAiffFile) {
  // Holds the row names for the second half of the test, which looks up each file found on disk.
  std::set<std::string> listed;
  // A row whose file is gone fails as well, since the system's message for a missing file matches
  // no expected value here. The lengths can be checked by hand: the pluck clips hold 3307 stereo
  // frames, so 8 bits give 3307 * 2 = 6614 bytes and 24 bits give three times that, 19842.
  for (const auto& [file, expected] : kCorpus) {
    listed.insert(file);
    // These are expectations and not assertions, so one bad file does not hide the results of
    // those after it.
    expect_layout(read_audio_layout(corpus(file)), expected, file);
  }
  // A file added to the corpus must be added here too.
  for (const char* folder : {"wav", "aiff"}) {
    // Goes into subfolders, since the clips are sorted by where they came from. Only these two
    // folders are searched; anything elsewhere in the corpus goes unnoticed.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus(folder))) {
      // The recursive walk also yields the subfolders themselves, which have no row.
      if (!entry.is_regular_file()) continue;
      // The rows are written relative to the corpus root with forward slashes. corpus("") is that
      // root, and generic_string() gives forward slashes on every platform, so the text can be
      // looked up as it is.
      auto relative = std::filesystem::relative(entry.path(), corpus("")).generic_string();
      // No file ending is looked at, which is how the .bwf file is covered too. It also means that
      // a note or any other stray file put into these folders fails the test until it has a row.
      EXPECT_TRUE(listed.count(relative)) << relative << " is not in the table";
    }
  }
}

}  // namespace
}  // namespace dovrel::audio
