// Listening: audio attached to saves and timed notes on them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "backend/backend.h"
#include "records/notes.h"
#include "records/settings.h"

namespace dovrel::listen {

// Stand-ins until listening arrives: no audio is attached and nobody wrote a note.
// The project's notes as threads: each note that opens one, with its replies.
inline std::vector<records::NoteView> load_notes(backend::Backend&, const records::Settings&) {
  return {};
}
// Save id -> (audio files attached, open notes).
inline std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> summarize_listening(
    backend::Backend&, const records::Settings&) {
  return {};
}

}  // namespace dovrel::listen
