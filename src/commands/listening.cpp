// The listening commands: attached audio, the listen view, timed notes, playback and waveforms.
#include "commands/bodies.h"
#include "listen/listen.h"
#include "platform/platform.h"

namespace dovrel::commands {

Result<records::ListenView> listen(Frame&, records::Settings& settings, std::string name,
                                   std::string save) {
  return listen::build_listen_view(settings, name, save);
}

Result<std::vector<records::ProjectNotes>> all_notes(Frame&, records::Settings& settings) {
  std::vector<records::ProjectNotes> rows;
  for (const auto& [name, project] : settings.projects) {
    // A project that gives no row is left out and the others still answer: with three projects of
    // which one gives none, the page gets two rows.
    if (auto row = listen::collect_project_notes(settings, name)) rows.push_back(std::move(*row));
  }
  return rows;
}

// Null when the picker was cancelled.
Result<std::optional<records::Attached>> attach_audio(Frame& frame, records::Settings& settings,
                                                      std::string name, std::string save,
                                                      std::string kind) {
  std::vector<std::string> extensions(std::begin(listen::kAudioExtensions),
                                      std::end(listen::kAudioExtensions));
  // The picker throws if this thread holds App, so this body must run on a copied Settings, never
  // under Lock::Holds or Lock::HoldsCopy.
  auto picked = frame.pick_files("Audio", extensions);
  // Cancelling counts as success, and nothing has been attached by then.
  if (!picked) return std::optional<records::Attached>();
  auto attached = listen::attach_audio_files(settings, name, save, kind, *picked);
  if (!attached) return attached.failure();
  return std::optional<records::Attached>(std::move(attached).value());
}

Status detach_audio(Frame&, records::Settings& settings, std::string name, std::string save,
                    std::string hash) {
  return listen::detach_audio_file(settings, name, save, hash);
}

// A call that leaves out stem or reply_to, or sends null for it, arrives here with none; the other
// arguments must be present or the call is rejected before the body runs.
Result<records::Note> add_note(Frame&, records::Settings& settings, std::string name,
                               std::string save, double at, std::optional<std::string> stem,
                               std::optional<std::string> reply_to, std::string text) {
  return listen::create_note(settings, name, save, at, stem, reply_to, text);
}

Status set_note_done(Frame&, records::Settings& settings, std::string name, std::string note,
                     bool done, std::optional<std::string> save) {
  return listen::mark_note_done(settings, name, note, done, save);
}

Result<records::Peaks> audio_peaks(Frame&, records::Settings& settings, std::string name,
                                   std::string hash) {
  return listen::load_peaks(settings, name, hash);
}

Result<RawBytes> audio_bytes(Frame&, records::Settings& settings, std::string name,
                             std::string hash) {
  // The file has to be fetched before there is a path to read. A failure here or in the read
  // becomes the rejection's sentence.
  auto path = listen::fetch_audio_for_playback(settings, name, hash);
  if (!path) return path.failure();
  auto bytes = platform::read_whole_file(*path);
  if (!bytes) return bytes.failure();
  // The RawBytes type makes encode_answer send the audio as it is instead of writing it as JSON.
  // The whole file is in memory by now, so it is moved rather than copied.
  return RawBytes{std::move(*bytes)};
}

}  // namespace dovrel::commands
