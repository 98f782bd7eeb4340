// The waveform levels of an audio file: the loudest frame of each of `buckets` stretches of the
// file. Frames are read in blocks into one buffer, and each run of frames that falls in one
// bucket is reduced in one tight loop, so the cost per frame is the sample decoding alone.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "audio/audio.h"
#include "audio/file_io.h"
#include "audio/sample_scan.h"
#include "records/json.h"

namespace dovrel::audio {
namespace {

constexpr std::size_t kBlockFrames = 8192;

// Which bucket frame i falls in: the whole part of i / frames per bucket, at most the last.
class Buckets {
 public:
  Buckets(std::uint64_t frames, std::size_t count)
      : count_(count), per_bucket_(std::max(static_cast<double>(frames) / count, 1.0)) {}

  std::size_t of(std::uint64_t frame) const {
    double b = std::floor(static_cast<double>(frame) / per_bucket_);
    return b >= static_cast<double>(count_ - 1) ? count_ - 1 : static_cast<std::size_t>(b);
  }

  // The first frame that falls in a later bucket than b; none for the last bucket. The estimate
  // is corrected against of() itself, so runs split exactly where of() changes.
  std::uint64_t end_of(std::size_t b) const {
    if (b + 1 >= count_) return std::numeric_limits<std::uint64_t>::max();
    auto e = static_cast<std::uint64_t>(std::ceil(static_cast<double>(b + 1) * per_bucket_));
    while (e > 0 && of(e - 1) > b) --e;
    while (of(e) <= b) ++e;
    return e;
  }

 private:
  std::size_t count_;
  double per_bucket_;
};

std::uint8_t level_of(float loudest) {
  float scaled = std::min(loudest, 1.0f) * 255.0f;
  float rounded = std::round(scaled);
  return static_cast<std::uint8_t>(std::clamp(rounded, 0.0f, 255.0f));
}

}  // namespace

Result<Peaks> compute_peaks(const std::filesystem::path& path, std::size_t buckets) {
  auto layout = read_audio_layout(path);
  if (!layout) return layout.failure();

  bool wav;
  {
    auto first = BufferedReader::open(path, 4);
    if (!first) return first.failure();
    unsigned char magic[4];
    if (!first->read_exact(magic, 4)) return fail("the file ends too early");
    wav = std::equal(magic, magic + 4, "RIFF");
  }

  const std::size_t bytes_per_sample = layout->bits / 8u;
  const std::size_t frame_size = layout->channels * bytes_per_sample;
  const std::uint64_t frames = layout->data_len / frame_size;
  const Encoding encoding =
      encoding_of(layout->bits, layout->float_samples, layout->big_endian, wav);

  Peaks result;
  result.peaks.assign(buckets, 0);
  const double rate = layout->sample_rate == 0 ? 1.0 : layout->sample_rate;
  result.seconds = static_cast<double>(frames) / rate;
  if (buckets == 0) return result;

  // The buffer holds at least one block, which only files of hundreds of channels need, and
  // no more than the samples of a short file.
  const std::uint64_t sample_bytes = frames * frame_size;
  const std::size_t first_block = std::min<std::uint64_t>(kBlockFrames, frames) * frame_size;
  const std::size_t buffer_size = std::max<std::size_t>(
      {std::min<std::uint64_t>(1 << 20, sample_bytes), first_block, std::size_t{1}});
  auto opened = BufferedReader::open(path, buffer_size);
  if (!opened) return opened.failure();
  BufferedReader& in = *opened;
  if (auto sought = in.seek(layout->data_offset); !sought) return sought.failure();

  // Each bucket keeps its loudest value; levels rise with the value, so the level of the
  // loudest is the loudest level.
  std::vector<float> loudest(buckets, 0.0f);
  const Buckets map(frames, buckets);
  std::size_t bucket = 0;
  std::uint64_t bucket_end = map.end_of(0);
  std::uint64_t frame = 0;
  while (frame < frames) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlockFrames, frames - frame));
    // The block is looked at where it lies in the reader's buffer rather than copied out.
    const unsigned char* block = in.next_exact(n * frame_size);
    if (!block) return fail("the file ends too early");
    std::size_t at = 0;
    while (at < n) {
      while (frame + at >= bucket_end) bucket_end = map.end_of(++bucket);
      const std::size_t run =
          static_cast<std::size_t>(std::min<std::uint64_t>(n, bucket_end - frame) - at);
      // The narrowing to single precision keeps the levels' arithmetic in 32-bit floats.
      const float value = static_cast<float>(
          max_abs_sample(block + at * frame_size, run * layout->channels, encoding));
      loudest[bucket] = std::max(loudest[bucket], value);
      at += run;
    }
    frame += n;
  }
  for (std::size_t b = 0; b < buckets; ++b) result.peaks[b] = level_of(loudest[b]);
  return result;
}

std::string peaks_to_json(const Peaks& peaks) {
  // A number and bytes always write; there is no failure to pass on.
  return *records::to_compact_json(peaks);
}

Result<Peaks> deserialize_peaks(std::string_view bytes) {
  auto read = records::from_json_bytes<Peaks>(bytes);
  if (!read) return fail(read.error().text());
  return std::move(read).value();
}

}  // namespace dovrel::audio
