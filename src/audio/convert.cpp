// The WAV copy of an AIFF or AIFF-C file that the page plays. The samples stream through one block
// buffer, so a file of any length takes the same memory.
#include <algorithm>
#include <vector>

#include "audio/audio.h"
#include "audio/file_io.h"

namespace dovrel::audio {
namespace {

void put16(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, std::uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

}  // namespace

Status convert_to_wav(const std::filesystem::path& source,
                      const std::filesystem::path& destination) {
  auto layout = read_audio_layout(source);
  if (!layout) return layout.failure();
  const std::uint32_t bytes_per_sample = layout->bits / 8u;
  const std::uint64_t frame_size = std::uint64_t{layout->channels} * bytes_per_sample;
  const std::uint64_t data_bytes = layout->data_len - layout->data_len % frame_size;
  // The header's size fields are 32 bits; sizes that wrap would make a file players misread.
  if (data_bytes + 36 > 0xFFFFFFFFull) return fail("the file is too long for WAV");

  auto created = BufferedWriter::create(destination, 8192);
  if (!created) return created.failure();
  BufferedWriter& out = *created;

  unsigned char header[44];
  std::copy_n("RIFF", 4, header);
  put32(header + 4, static_cast<std::uint32_t>(data_bytes + 36));
  std::copy_n("WAVEfmt ", 8, header + 8);
  put32(header + 16, 16);
  put16(header + 20, layout->float_samples ? 3 : 1);
  put16(header + 22, layout->channels);
  put32(header + 24, layout->sample_rate);
  // Rates and frame sizes too large for these fields are written modulo their width, as no
  // player could take such a file anyway.
  put32(header + 28, static_cast<std::uint32_t>(layout->sample_rate * frame_size));
  put16(header + 32, static_cast<std::uint32_t>(frame_size));
  put16(header + 34, layout->bits);
  std::copy_n("data", 4, header + 36);
  put32(header + 40, static_cast<std::uint32_t>(data_bytes));
  if (auto written = out.write(header, sizeof header); !written) return written;

  // Neither buffer is larger than the samples of a short file.
  auto opened = BufferedReader::open(
      source, std::max<std::uint64_t>(std::min<std::uint64_t>(1 << 20, data_bytes), 1));
  if (!opened) return opened.failure();
  BufferedReader& in = *opened;
  if (auto sought = in.seek(layout->data_offset); !sought) return sought;

  const std::size_t block_size = static_cast<std::size_t>(
      std::min<std::uint64_t>(std::uint64_t{bytes_per_sample} * 65536, data_bytes));
  std::vector<unsigned char> block(block_size);
  std::uint64_t left = data_bytes;
  while (left > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block_size, left));
    if (auto read = read_exact_checked(in, block.data(), n); !read) return read;
    left -= n;
    if (layout->big_endian) {
      for (std::size_t i = 0; i + bytes_per_sample <= n; i += bytes_per_sample) {
        std::reverse(block.data() + i, block.data() + i + bytes_per_sample);
      }
    }
    if (layout->bits == 8) {
      // AIFF's 8-bit samples are signed; WAV's are unsigned around 128.
      for (std::size_t i = 0; i < n; ++i) block[i] ^= 0x80;
    }
    if (auto written = out.write(block.data(), n); !written) return written;
  }
  return out.finish();
}

}  // namespace dovrel::audio
