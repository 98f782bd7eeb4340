// The bounce instructions of a stem contract for DAWs without steps of their own, and the form
// in which every adapter's steps show a tempo.
#include <charconv>

#include "daw/adapters.h"

namespace dovrel::daw {

std::string shortest_number(double value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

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
