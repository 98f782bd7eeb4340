// Audio files: where the samples of a WAV, AIFF or AIFF-C file lie and how they are encoded, a
// WAV copy of an AIFF file, the waveform levels drawn for attached audio, and the facts the stems
// check about a bounced WAV file.
//
// Two readers live here on purpose. The layout reader serves playback and waveforms, reads WAV and
// AIFF and answers short lower-case phrases without the file's name. The check reader serves the
// stems, reads WAV only, checks the block alignment and answers sentences naming the file.
// Neither reads a file whole into memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "records/listen.h"

namespace dovrel::audio {

// Where the sample data of a file lies and how it is encoded.
struct AudioLayout {
  std::uint64_t data_offset = 0;  // file offset of the first byte of sample data
  std::uint64_t data_len = 0;     // bytes of sample data, already cut to what the file holds
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits = 0;
  bool float_samples = false;  // IEEE 754 single or double precision
  bool big_endian = false;     // the bytes of each sample are stored most significant first

  bool operator==(const AudioLayout&) const = default;
};

// The layout of a WAV, AIFF or AIFF-C file, or a short phrase such as "not a WAV or AIFF file".
Result<AudioLayout> read_audio_layout(const std::filesystem::path& path);

// Writes a WAV copy of the samples of an AIFF or AIFF-C file at destination (created or
// truncated). A failed conversion leaves whatever was written; callers convert into a temporary
// file.
Status convert_to_wav(const std::filesystem::path& source,
                      const std::filesystem::path& destination);

// The waveform of an audio file, as the page draws it and as the cache keeps it.
using Peaks = records::Peaks;

// The number of levels the listening view asks for.
inline constexpr std::size_t PEAK_BUCKETS = 1600;

// The file's length in seconds and `buckets` levels from 0 to 255, each the loudest frame of its
// stretch of the file.
Result<Peaks> compute_peaks(const std::filesystem::path& path, std::size_t buckets);

// The compact JSON the page and the cache file hold: {"seconds":…,"peaks":[…]}.
std::string peaks_to_json(const Peaks& peaks);

// Reads that JSON back; both keys are required, unknown keys are ignored.
Result<Peaks> deserialize_peaks(std::string_view bytes);

// The facts the stems need about one WAV file.
struct WavInfo {
  std::uint64_t frames = 0;  // whole frames in the sample data
  double peak = 0;           // largest absolute sample, integer full scale 1.0; not clamped
  std::uint32_t sample_rate = 0;
  std::uint16_t bits = 0;
  std::uint16_t channels = 0;
  bool float_samples = false;

  bool operator==(const WavInfo&) const = default;
};

// The facts of the WAV file at path, or a sentence naming the file.
Result<WavInfo> read_wav_info(const std::filesystem::path& path);
// The same facts but the peak (left 0), read from the headers alone: for a file whose samples
// were checked before, where reading them all again would cost as much as copying the file.
// The same sentences for a file whose headers read_wav_info refuses.
Result<WavInfo> read_wav_format(const std::filesystem::path& path);

}  // namespace dovrel::audio
