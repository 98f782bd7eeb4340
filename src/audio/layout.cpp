// The chunk walk that finds the format and the sample data of a WAV, AIFF or AIFF-C file. It
// seeks from chunk header to chunk header and reads only the first bytes of the chunks it needs,
// so a file of any length costs a few small reads.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "audio/audio.h"
#include "audio/extended_rate.h"
#include "audio/file_io.h"
#include "base/utf8.h"

namespace dovrel::audio {
namespace {

// AIFF-C is kept apart from AIFF because only its COMM chunk is searched for a compression type.
enum class Container { kWav, kAiff, kAiffC };

std::uint16_t u16le(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t u32le(const unsigned char* p) {
  // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would be
  // shifted into the sign bit.
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
std::uint16_t u16be(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
std::uint32_t u32be(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
         std::uint32_t{p[3]};
}

// The array type takes only four-character literals with their terminator, and the terminator is
// left out of the comparison.
bool id_is(const unsigned char* p, const char (&id)[5]) {
  return std::memcmp(p, id, 4) == 0;
}

// Needs 12 bytes. Bytes 4 to 7, the outer size, are not looked at; the walk goes by the real file
// length instead.
std::optional<Container> container_of(const unsigned char* head) {
  if (id_is(head, "RIFF") && id_is(head + 8, "WAVE")) return Container::kWav;
  if (id_is(head, "FORM") && id_is(head + 8, "AIFF")) return Container::kAiff;
  if (id_is(head, "FORM") && id_is(head + 8, "AIFC")) return Container::kAiffC;
  return std::nullopt;
}

struct Format {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits = 0;
  bool float_samples = false;
  bool big_endian = false;
};

// Where the samples lie, with len already cut to the end of the file.
struct Data {
  std::uint64_t offset = 0;
  std::uint64_t len = 0;
};

Result<Format> read_wav_format(BufferedReader& reader, std::uint32_t size) {
  unsigned char body[40] = {};
  const std::size_t n = std::min<std::uint32_t>(size, 40);
  if (auto read = read_exact_checked(reader, body, n); !read) return read.failure();
  if (n < 16) return fail("broken WAV header");
  std::uint16_t code = u16le(body);
  // Code 65534 marks the extensible form, whose real code is in the first two bytes of the
  // sub-format at offset 24. A body too short to hold it keeps 65534 and is refused below.
  if (code == 65534 && n >= 26) code = u16le(body + 24);
  Format f;
  if (code == 1) {
    f.float_samples = false;
  } else if (code == 3) {
    f.float_samples = true;
  } else {
    return fail("WAV format " + std::to_string(code) + " isn't plain PCM");
  }
  f.channels = u16le(body + 2);
  f.sample_rate = u32le(body + 4);
  f.bits = u16le(body + 14);
  f.big_endian = false;
  return f;
}

// Reads channels at 0, bits at 6 and the 80-bit rate at 8; the frame count at 2 is passed over, as
// the length comes from the SSND chunk. An AIFF-C type follows at 18, and without a whole one the
// samples count as big-endian integers.
Result<Format> read_comm(BufferedReader& reader, std::uint32_t size, Container container) {
  unsigned char body[22] = {};
  const std::size_t n = std::min<std::uint32_t>(size, 22);
  if (auto read = read_exact_checked(reader, body, n); !read) return read.failure();
  if (n < 18) return fail("broken AIFF header");
  Format f;
  f.channels = u16be(body);
  f.bits = u16be(body + 6);
  f.sample_rate = decode_extended_rate(body + 8);
  f.float_samples = false;
  f.big_endian = true;
  if (container == Container::kAiffC && n == 22) {
    const unsigned char* type = body + 18;
    if (id_is(type, "NONE") || id_is(type, "twos")) {
      // big-endian integer, as set above
    } else if (id_is(type, "sowt")) {
      f.big_endian = false;
    } else if (id_is(type, "fl32") || id_is(type, "FL32")) {
      f.float_samples = true;
    } else {
      // These four bytes come from the file and need not be text, so they are made valid UTF-8
      // before they enter the message.
      std::string shown =
          valid_utf8_or_replaced(std::string_view(reinterpret_cast<const char*>(type), 4));
      return fail("AIFF compression " + shown + " isn't supported");
    }
  }
  return f;
}

// Accepts only whole-byte sizes. Together with the check for zero channels this keeps the frame
// size above zero, and convert_to_wav and compute_peaks divide by it.
bool bits_accepted(const Format& f) {
  if (f.float_samples) return f.bits == 32 || f.bits == 64;
  return f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32;
}

}  // namespace

Result<AudioLayout> read_audio_layout(const std::filesystem::path& path) {
  auto opened = BufferedReader::open(path, 8192);
  if (!opened) return opened.failure();
  BufferedReader& reader = *opened;
  auto length = reader.length();
  if (!length) return length.failure();
  const std::uint64_t file_len = *length;

  unsigned char head[12];
  if (!reader.read_exact(head, sizeof head)) return fail("not a WAV or AIFF file");
  const std::optional<Container> container = container_of(head);
  if (!container) return fail("not a WAV or AIFF file");
  const bool wav = *container == Container::kWav;

  std::optional<Format> format;
  std::optional<Data> data;
  // Offsets are 64-bit and sizes 32-bit, so offset + 8 + size + 1 cannot wrap.
  std::uint64_t offset = 12;
  // The format and data chunks may come in either order, and the walk stops once both are found.
  // Until then a repeated chunk replaces the earlier one.
  while (offset + 8 <= file_len && !(format && data)) {
    // Seeking anew for each chunk means that it doesn't matter how much of the last one was read.
    if (auto sought = reader.seek(offset); !sought) return sought.failure();
    unsigned char header[8];
    if (auto read = read_exact_checked(reader, header, 8); !read) return read.failure();
    const std::uint32_t size = wav ? u32le(header + 4) : u32be(header + 4);
    const std::uint64_t body = offset + 8;
    if (wav && id_is(header, "fmt ")) {
      auto f = read_wav_format(reader, size);
      if (!f) return f.failure();
      format = *f;
    } else if (wav && id_is(header, "data")) {
      // A chunk may claim more than the file holds. The loop condition ensures body is at most
      // file_len, so the subtraction cannot wrap.
      data = Data{body, std::min<std::uint64_t>(size, file_len - body)};
    } else if (!wav && id_is(header, "COMM")) {
      auto f = read_comm(reader, size, *container);
      if (!f) return f.failure();
      format = *f;
    } else if (!wav && id_is(header, "SSND")) {
      unsigned char ssnd[8];
      if (auto read = read_exact_checked(reader, ssnd, 8); !read) return read.failure();
      // SSND starts with two 32-bit fields, of which only the first, the gap before the samples,
      // is used. With a size of 108 and a gap of 20, the samples start 28 bytes into the body and
      // take 80. A gap beyond the chunk or the file gives a length of 0 rather than wrapping.
      const std::uint64_t skip = u32be(ssnd);
      const std::uint64_t start = body + 8 + skip;
      const std::uint64_t in_chunk = size >= skip + 8 ? size - (skip + 8) : 0;
      const std::uint64_t in_file = file_len >= start ? file_len - start : 0;
      data = Data{start, std::min(in_chunk, in_file)};
    }
    // Chunks of odd size are followed by a pad byte: a chunk at 12 with size 5 ends at 25, and the
    // next starts at 26.
    offset = body + size + (size & 1);
  }

  // Checked only after the walk, so a missing chunk is reported before any bad value in the
  // format.
  if (!format) return fail("no format chunk");
  if (!data) return fail("no sample data");
  if (format->sample_rate == 0) return fail("the file says it plays 0 samples a second");
  if (format->channels == 0) return fail("the file says it holds no channels");
  if (!bits_accepted(*format)) {
    return fail(std::to_string(format->bits) + "-bit audio with " +
                std::to_string(format->channels) +
                (format->channels == 1 ? " channel" : " channels") + " isn't supported");
  }
  AudioLayout layout;
  layout.data_offset = data->offset;
  layout.data_len = data->len;
  layout.sample_rate = format->sample_rate;
  layout.channels = format->channels;
  layout.bits = format->bits;
  layout.float_samples = format->float_samples;
  layout.big_endian = format->big_endian;
  return layout;
}

}  // namespace dovrel::audio
