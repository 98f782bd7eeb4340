// Small helpers that several adapters share.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <limits>

#include "daw/daw.h"

namespace dovrel::daw {

// Only "/" separates folders here. The folders go first, so a dot in a folder name can't be taken
// for the extension. A name whose only dot comes first, such as ".als", gives an empty stem.
std::string display_stem(std::string_view rel) {
  if (std::size_t slash = rel.rfind('/'); slash != std::string_view::npos) rel.remove_prefix(slash + 1);
  if (std::size_t dot = rel.rfind('.'); dot != std::string_view::npos) rel = rel.substr(0, dot);
  return std::string(rel);
}

std::string shortest_number(double value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  // to_chars writes no terminating zero, so the end it returns sets the length.
  return std::string(buf, r.ptr);
}

std::optional<std::string> version_number(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  int32_t i = 0, n = static_cast<int32_t>(text.size());
  while (i < n) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    // Malformed bytes give a negative c and count as part of a piece, not as white space.
    if (c >= 0 && u_isUWhiteSpace(c)) continue;
    // A piece runs to the next white space.
    int32_t end = i;
    while (end < n) {
      int32_t at = end;
      UChar32 d;
      U8_NEXT(s, end, n, d);
      if (d >= 0 && u_isUWhiteSpace(d)) {
        // Steps back to before the white space just read, so that the piece doesn't include it.
        end = at;
        break;
      }
    }
    // Only the first byte of a piece is tested, so "v12" is passed over while "12.1.5b2" is
    // returned whole.
    if (text[std::size_t(start)] >= '0' && text[std::size_t(start)] <= '9')
      return std::string(text.substr(std::size_t(start), std::size_t(end - start)));
    i = end;
  }
  return std::nullopt;
}

namespace {

std::vector<std::uint64_t> digit_runs(std::string_view text) {
  std::vector<std::uint64_t> out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    std::uint64_t v = 0;
    auto r = std::from_chars(text.data() + start, text.data() + i, v);
    out.push_back(r.ec == std::errc() ? v : 0);  // a run too large for 64 bits counts as 0
  }
  return out;
}

}  // namespace

// Numbers are compared, not text, so "12.10" is above "12.9", and "12.01" equals "12.1". A text
// without digits gives an empty list, which is below every version that has one.
std::strong_ordering compare_versions(std::string_view a, std::string_view b) {
  std::vector<std::uint64_t> x = digit_runs(a), y = digit_runs(b);
  return std::lexicographical_compare_three_way(x.begin(), x.end(), y.begin(), y.end());
}

// The end bar is exclusive: from bar 1 to bar 9 means eight bars.
std::vector<std::string> generic_export_steps(const ExportRequest& request) {
  std::string tracks;
  for (const std::string& t : request.tracks) tracks += (tracks.empty() ? "" : ", ") + t;
  return {
      "Check the project is at " + shortest_number(request.tempo) + " BPM, " +
          request.time_signature + ".",
      "Export each of these as its own audio file: " + tracks + ".",
      "From the start of bar " + std::to_string(request.from_bar) + " to the start of bar " +
          std::to_string(request.to_bar) + ", even where a part is silent.",
      "WAV, " + std::to_string(request.sample_rate) + " Hz, " + std::to_string(request.bit_depth) +
          "-bit, not normalised.",
  };
}

}  // namespace dovrel::daw
