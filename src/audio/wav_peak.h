// The peak scan of the WAV check reader; internal to the module.
#pragma once

#include <cstdint>

#include "audio/file_io.h"
#include "base/result.h"

namespace dovrel::audio {

// The largest absolute sample in the next byte_count bytes of the reader, which stands at the
// first sample; "The audio stops before the file says it does." when they cannot all be read.
// One block of 65,536 samples is allocated for the whole scan.
Result<double> scan_wav_peak(BufferedReader& reader, std::uint64_t byte_count, unsigned bits,
                             bool float_samples);

}  // namespace dovrel::audio
