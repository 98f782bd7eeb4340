// Listening: audio attached to saves and timed notes on them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/backend.h"
#include "records/settings.h"

namespace dovrel::listen {

// Stand-in until listening arrives (the note as shown, and readers that find no audio or note).
struct NoteView {
  std::string id;
  std::string save;
  double at = 0;
  std::optional<std::string> stem;
  std::string text;
  std::optional<std::string> reply_to;
  std::string time;
  std::string user;
  bool mine = false;
  bool done = false;
  std::optional<std::string> done_by;
  std::optional<std::string> done_in;
  std::vector<NoteView> replies;
};
// The project's notes as threads: each note that opens one, with its replies.
inline std::vector<NoteView> load_notes(backend::Backend&, const records::Settings&) { return {}; }
// Save id -> (audio files attached, open notes).
inline std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> summarize_listening(
    backend::Backend&, const records::Settings&) {
  return {};
}

}  // namespace dovrel::listen
