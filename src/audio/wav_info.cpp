// The WAV check reader behind the stems: the facts of a bounced file and its peak, with sentences
// that name the file. Chunk bodies are skipped by seeking, and the samples are scanned in blocks.
#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/audio.h"
#include "audio/file_io.h"
#include "audio/sample_scan.h"
#include "audio/wav_peak.h"
#include "base/utf8.h"

namespace dovrel::audio {
namespace {

std::uint16_t u16le(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
// Built from single bytes, so the machine's byte order plays no part: 44 AC 00 00 in hex reads as
// 44100.
std::uint32_t u32le(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

std::string not_readable(const std::string& name) {
  return "'" + name + "' isn't a WAV file Dovrel can read.";
}

struct Fmt {
  std::uint16_t code = 0;
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t block_align = 0;
  std::uint16_t bits = 0;
};

}  // namespace

// Reads from wherever the reader stands and leaves it after the last byte scanned. bits must be at
// least 8, because bytes_per_sample is a divisor below, and byte_count should be a whole number of
// samples.
Result<double> scan_wav_peak(BufferedReader& reader, std::uint64_t byte_count, unsigned bits,
                             bool float_samples) {
  const std::size_t bytes_per_sample = bits / 8;
  // Eight-byte integer samples are not accepted by the format check; were they to arrive they
  // are read as doubles like floating-point ones.
  const Encoding encoding =
      bits == 64 ? Encoding::kFloat64Le : encoding_of(bits, float_samples, false, true);
  // The block holds a whole number of samples, so none is split between two reads. For 24-bit
  // audio a full block is 196,608 bytes; shorter audio gets a block of just its own size, and zero
  // bytes skip the loop and give a peak of 0.
  std::vector<unsigned char> block(
      static_cast<std::size_t>(std::min<std::uint64_t>(65536 * bytes_per_sample, byte_count)));
  double peak = 0;
  while (byte_count > 0) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), byte_count));
    // A short read fails the whole scan; the peak found so far is dropped.
    if (!reader.read_exact(block.data(), n)) {
      return fail("The audio stops before the file says it does.");
    }
    byte_count -= n;
    peak = std::max(peak, max_abs_sample(block.data(), n / bytes_per_sample, encoding));
  }
  return peak;
}

namespace {

// The facts of the file, with the peak scanned only when asked for: the scan reads every sample.
Result<WavInfo> read_wav(const std::filesystem::path& path, bool with_peak) {
  const std::string name = valid_utf8_or_replaced(path.filename().string());
  auto opened = BufferedReader::open(path, 8192);
  if (!opened) return fail("Can't open '" + name + "': " + opened.error());
  BufferedReader& reader = *opened;
  auto length = reader.length();
  if (!length) return length.failure();
  const std::uint64_t file_len = *length;

  unsigned char head[12];
  if (!reader.read_exact(head, 12) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0) {
    return fail(not_readable(name));
  }

  std::optional<Fmt> fmt;
  std::uint32_t data_size = 0;
  std::uint64_t data_body = 0;
  for (;;) {
    unsigned char header[8];
    // The loop ends at the data chunk or here, when no further chunk header can be read. A file
    // that has only other chunks therefore ends with this message.
    if (!reader.read_exact(header, 8)) return fail("'" + name + "' has no audio in it.");
    const std::uint32_t size = u32le(header + 4);
    const std::uint64_t body = reader.position();
    if (std::memcmp(header, "fmt ", 4) == 0) {
      unsigned char b[64] = {};
      // At most 64 bytes of the chunk are read, and any rest is passed over by the seek at the end
      // of the loop. The first 16 bytes hold the fields used below, so a smaller chunk is refused.
      if (!reader.read_exact(b, std::min<std::uint32_t>(size, 64)) || size < 16) {
        return fail(not_readable(name));
      }
      Fmt f;
      f.code = u16le(b);
      f.channels = u16le(b + 2);
      f.sample_rate = u32le(b + 4);
      f.block_align = u16le(b + 12);
      f.bits = u16le(b + 14);
      // With code 65534 the real format code is in bytes 24 and 25, hence the need for 26 bytes.
      // In a shorter chunk the code stays 65534 and the file is refused as an unsupported format.
      if (f.code == 65534 && size >= 26) f.code = u16le(b + 24);
      fmt = f;
    } else if (std::memcmp(header, "data", 4) == 0) {
      // The format must come before the samples, since their size and type are unknown without it.
      if (!fmt) return fail(not_readable(name));
      data_size = size;
      data_body = body;
      // Leaving before the seek keeps the reader at the first sample, where the peak scan has to
      // start.
      break;
    }
    // The target is counted from the start of the body, so it doesn't matter how much of the chunk
    // was read. Chunks are padded to an even length: a size of 5 moves on by 6 bytes.
    if (auto sought = reader.seek(body + size + (size & 1)); !sought) return sought.failure();
  }

  const bool float_samples = fmt->code == 3;
  const bool accepted = (fmt->code == 1 && (fmt->bits == 8 || fmt->bits == 16 || fmt->bits == 24 ||
                                            fmt->bits == 32)) ||
                        (fmt->code == 3 && (fmt->bits == 32 || fmt->bits == 64));
  if (!accepted) {
    return fail("'" + name + "' is in a WAV format Dovrel can't read (" +
                std::to_string(fmt->bits) + " bit, format " + std::to_string(fmt->code) + ").");
  }
  // Block align must equal the bytes of one frame, such as 24 * 2 / 8 = 6 for 24-bit stereo. As
  // bits and channels are nonzero by now, this also keeps the division into frames from meeting a
  // zero.
  if (fmt->sample_rate == 0 || fmt->channels == 0 ||
      std::uint32_t{fmt->bits} * fmt->channels / 8 != fmt->block_align) {
    return fail(not_readable(name));
  }

  std::uint64_t data_len = data_size;
  // When the size is 0, all ones or reaches past the end of the file, everything from the first
  // sample to the end of the file counts as audio. The sum is made in 64 bits, so it can't wrap.
  if (data_size == 0 || data_size == 0xFFFFFFFFu || data_body + data_size > file_len) {
    data_len = file_len >= data_body ? file_len - data_body : 0;
  }
  WavInfo info;
  // An incomplete last frame is dropped: 1001 bytes at 4 bytes a frame give 250 frames, and the
  // scan is then asked for exactly 1000 bytes.
  info.frames = data_len / fmt->block_align;
  if (with_peak) {
    auto peak = scan_wav_peak(reader, info.frames * fmt->block_align, fmt->bits, float_samples);
    if (!peak) return peak.failure();
    info.peak = *peak;
  }
  info.sample_rate = fmt->sample_rate;
  info.bits = fmt->bits;
  info.channels = fmt->channels;
  info.float_samples = float_samples;
  return info;
}

}  // namespace

Result<WavInfo> read_wav_info(const std::filesystem::path& path) {
  return read_wav(path, true);
}

Result<WavInfo> read_wav_format(const std::filesystem::path& path) {
  return read_wav(path, false);
}

}  // namespace dovrel::audio
