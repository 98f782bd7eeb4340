// The loudest sample of a run of sample bytes, for each encoding the readers accept; internal to
// the module. The waveform levels and the check reader's peak both reduce to this, so the tight
// loops live in one place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dovrel::audio {

enum class Encoding {
  kUnsigned8,  // WAV: 128 is the zero level
  kSigned8,    // AIFF and AIFF-C
  kSigned16Le,
  kSigned16Be,
  kSigned24Le,
  kSigned24Be,
  kSigned32Le,
  kSigned32Be,
  kFloat32Le,
  kFloat32Be,
  kFloat64Le,
  kFloat64Be,
};

// The encoding of samples of `bits` bits; the caller has checked that the combination is one the
// readers accept.
Encoding encoding_of(unsigned bits, bool float_samples, bool big_endian, bool unsigned_8bit);

// The largest absolute value of `count` samples starting at bytes, on a scale where integer full
// scale is 1.0 (so float samples may exceed it); 0 for no samples. NaN samples are passed over.
// Integer samples are reduced as integers and scaled once, which gives the same answer as scaling
// each sample because the scaling is monotonic and exact.
double max_abs_sample(const unsigned char* bytes, std::size_t count, Encoding encoding);

}  // namespace dovrel::audio
