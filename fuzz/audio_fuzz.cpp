// libFuzzer target: the WAV and AIFF layout reader, the waveform scan, the AIFF-to-WAV converter
// and the WAV check reader must never crash, hang or read out of bounds on any file. The readers
// take paths, so each input is written to one scratch file first.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "audio/audio.h"

namespace {

const std::filesystem::path& scratch(const char* suffix) {
  // Memory-backed when it can be: each input is written and read several times.
  static const std::filesystem::path dir = std::filesystem::exists("/dev/shm")
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
  static const std::string base = (dir / ("audio-fuzz-" + std::to_string(::getpid()))).string();
  static const std::filesystem::path in = base + ".in";
  static const std::filesystem::path out = base + ".out.wav";
  // The scratch files go when the run ends.
  static const bool cleanup = [] {
    return std::atexit([] {
             std::error_code ignored;
             std::filesystem::remove(in, ignored);
             std::filesystem::remove(out, ignored);
           }) == 0;
  }();
  (void)cleanup;
  return suffix[0] == 'i' ? in : out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& in = scratch("in");
  const auto& out = scratch("out");
  std::FILE* f = std::fopen(in.c_str(), "wb");
  if (!f) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);

  auto layout = dovrel::audio::read_audio_layout(in);
  auto peaks = dovrel::audio::compute_peaks(in, 64);
  // Both read the same layout, so they must agree on whether the file is readable at all.
  if (layout.ok() != peaks.ok()) std::abort();
  if (peaks.ok()) {
    if (peaks->peaks.size() != 64) std::abort();
    auto back = dovrel::audio::deserialize_peaks(dovrel::audio::peaks_to_json(*peaks));
    if (!back.ok() || *back != *peaks) std::abort();
  }
  if (layout.ok() && size < (1 << 16)) {
    auto converted = dovrel::audio::convert_to_wav(in, out);
    if (converted.ok()) {
      // The copy must read back with the source's facts.
      auto again = dovrel::audio::read_audio_layout(out);
      if (!again.ok() || again->channels != layout->channels || again->bits != layout->bits ||
          again->sample_rate != layout->sample_rate) {
        std::abort();
      }
    }
  }
  (void)dovrel::audio::read_wav_info(in);
  return 0;
}
