// Listening: audio attached to saves, timed notes and done marks on them, the listen view, the
// local playable copies of attached files and their waveform levels.
//
// Each installation keeps one listen record per project and is its only writer; views merge all
// records. Records from other computers are outside input and are cleaned before anything of
// them names a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/audio.h"
#include "backend/backend.h"
#include "base/result.h"
#include "records/listen.h"
#include "records/notes.h"
#include "records/settings.h"

namespace dovrel::listen {

using ListenRecord = records::listen::Record;

// ---- records

// The name this installation's record is stored under: the install id, else the slug of the
// machine name.
std::string own_record_name(const records::Settings& settings);
// This installation's record, cleaned and carrying the settings' current names; a fresh one
// when it is missing. One that doesn't read is first set aside as it is, under the name
// "{name}.unreadable-{UTC time}Z", and gives the entries that still read one by one.
Result<ListenRecord> get_listen_record(backend::Backend& backend,
                                       const records::Settings& settings);
Status put_listen_record(backend::Backend& backend, const records::Settings& settings,
                         const ListenRecord& record);
// Every record of the project that reads and lies under its writer's name, cleaned, in the
// backend's order; the files of copies whose writer's own record isn't there go into strays.
std::vector<ListenRecord> read_listen_records(backend::Backend& backend,
                                              std::vector<std::string>* strays = nullptr);
// Drops the entries whose ids, names, hashes, kinds or moments break the rules.
std::vector<ListenRecord> clean_listen_records(std::vector<ListenRecord> records);
// 1 to 200 bytes of ASCII letters, digits, "-" and "_".
bool is_well_formed_id(std::string_view id);
// 1 to 255 bytes of UTF-8 without "/", ":", "\" or control characters.
bool is_usable_file_name(std::string_view name);
// "There's no save {} in this project." unless a loaded save has exactly this id; when a note
// is on that save (noted), the sentence for a version that hasn't arrived yet.
Status check_save_exists(backend::Backend& backend, std::string_view save, bool noted = false);
// The record time form: "2025-03-14T09:26:53.589Z".
std::string record_time_now();

// Holds back every other change of this installation's record of the project, in this process
// and in others on this computer, from before its read until after its write.
class OwnRecordLock {
 public:
  ~OwnRecordLock();
  OwnRecordLock(OwnRecordLock&&) noexcept;
  OwnRecordLock& operator=(OwnRecordLock&&) = delete;
  OwnRecordLock(const OwnRecordLock&) = delete;
  OwnRecordLock& operator=(const OwnRecordLock&) = delete;

 private:
  friend Result<OwnRecordLock> lock_own_record(const records::Settings&, std::string_view);
  struct State;
  explicit OwnRecordLock(State* state) : state_(state) {}
  State* state_ = nullptr;
};
Result<OwnRecordLock> lock_own_record(const records::Settings& settings, std::string_view project);

// ---- notes

Result<records::Note> create_note(const records::Settings& settings, std::string_view project,
                                  std::string_view save, double at,
                                  const std::optional<std::string>& stem,
                                  const std::optional<std::string>& reply_to,
                                  std::string_view text);
Status mark_note_done(const records::Settings& settings, std::string_view project,
                      std::string_view note, bool done, const std::optional<std::string>& save);
// The project's notes as threads: each note that opens one, oldest first, with its replies.
std::vector<records::NoteView> load_notes(backend::Backend& backend,
                                          const records::Settings& settings);
// The same threads from listen records already read.
std::vector<records::NoteView> note_threads(const std::vector<ListenRecord>& all,
                                            const records::Settings& settings);
// The project's row of the notes page; none when it has no thread.
std::optional<records::ProjectNotes> collect_project_notes(const records::Settings& settings,
                                                           std::string_view project);

// ---- attached audio

inline constexpr const char* kAudioExtensions[] = {"wav", "aif", "aiff", "flac", "mp3", "m4a"};

// The lower-cased part of a file name after its last "."; empty when the name has no "." but
// the one it starts with.
std::string extension_of(std::string_view name);

// Attaches the files at `paths` to the save, each once.
Result<records::Attached> attach_audio_files(const records::Settings& settings,
                                             std::string_view project, std::string_view save,
                                             std::string_view kind,
                                             const std::vector<std::filesystem::path>& paths);
Status detach_audio_file(const records::Settings& settings, std::string_view project,
                         std::string_view save, std::string_view hash);
records::ListenView build_listen_view(const records::Settings& settings, std::string_view project,
                                      std::string_view save);
// Save id -> (distinct files attached, open notes); saves with neither are absent.
std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> summarize_listening(
    backend::Backend& backend, const records::Settings& settings,
    std::vector<std::string>* strays = nullptr);

// ---- playback

// The path of a checked local copy of the attached file that the page can play (a WAV file for
// AIFF attachments), fetched from the exchange place when needed.
Result<std::filesystem::path> fetch_audio_for_playback(const records::Settings& settings,
                                                       std::string_view project,
                                                       std::string_view hash);
// The waveform of the attached file, kept beside its playable copy once computed.
Result<records::Peaks> load_peaks(const records::Settings& settings, std::string_view project,
                                  std::string_view hash);

}  // namespace dovrel::listen
