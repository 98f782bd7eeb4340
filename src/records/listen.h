// What people do while listening to saves: the audio attached to saves, timed notes and done
// marks, kept in one listen record per installation (record kind "listen"), and the waveform
// peaks of an audio file.
//
// One bad entry makes a whole listen record unreadable; entries that read but break the rules of
// well-formed ids and names are dropped afterwards by the listening code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record.h"

namespace dovrel::records {

// One audio file attached to a save.
struct Audio {
  std::string save;
  std::string name;  // the file's own name, without a folder
  std::string kind;  // "main" or "stem"; anything else is dropped after reading
  std::string hash;
  std::uint64_t size = 0;
  std::string time;  // UTC, milliseconds, "Z"

  bool operator==(const Audio&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Audio;
    return record<R>("Audio", field("save", &R::save), field("name", &R::name),
                     field("kind", &R::kind), field("hash", &R::hash), field("size", &R::size),
                     field("time", &R::time));
  }
};

// What attaching picked files did: the entries newly attached, in the order of the files, and
// the names of the files that this save had attached already.
struct Attached {
  std::vector<Audio> added;
  std::vector<std::string> already;

  template <class = void>
  static constexpr auto describe() {
    using R = Attached;
    return record<R>("Attached", field("added", &R::added), field("already", &R::already));
  }
};

// One timed note, or a reply to one.
struct Note {
  std::string id;
  std::string save;
  double at = 0;                    // seconds from the start of the song
  std::optional<std::string> stem;  // hash of the attached stem; none: the whole song
  std::string text;
  std::optional<std::string> reply_to;  // none for a note that opens a thread
  std::string time;

  bool operator==(const Note&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Note;
    return record<R>("Note", field("id", &R::id), field("save", &R::save), field("at", &R::at),
                     field("stem", &R::stem), field("text", &R::text),
                     field("reply_to", &R::reply_to), field("time", &R::time));
  }
};

// A note marked done, or opened again.
struct Done {
  std::string note;
  bool done = false;
  std::optional<std::string> save;  // where the note was dealt with
  std::string time;

  bool operator==(const Done&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Done;
    return record<R>("Done", field("note", &R::note), field("done", &R::done),
                     field("save", &R::save), field("time", &R::time));
  }
};

namespace listen {

// One installation's listen record in one project; only that installation writes it.
struct Record {
  std::string machine;
  std::string user;  // shown on every entry of the record
  std::string install;
  std::vector<Audio> audio;
  std::vector<Note> notes;
  std::vector<Done> done;

  bool operator==(const Record&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Record;
    return record<R>("Record", field("machine", &R::machine), field("user", &R::user),
                     field("install", &R::install).defaulted(),
                     field("audio", &R::audio).defaulted(), field("notes", &R::notes).defaulted(),
                     field("done", &R::done).defaulted());
  }
};

}  // namespace listen

// One attached file as the listen view shows it.
struct AudioView {
  std::string save;
  std::string name;
  std::string kind;
  std::string hash;
  std::uint64_t size = 0;
  std::string time;
  std::string user;    // of the listen record that holds the entry
  bool mine = false;   // that record is this installation's
  bool ready = false;  // the exchange place holds the file

  bool operator==(const AudioView&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = AudioView;
    return record<R>("AudioView", field("save", &R::save), field("name", &R::name),
                     field("kind", &R::kind), field("hash", &R::hash), field("size", &R::size),
                     field("time", &R::time), field("user", &R::user), field("mine", &R::mine),
                     field("ready", &R::ready));
  }
};

// The waveform of an audio file, as the page draws it and as the cache keeps it.
struct Peaks {
  double seconds = 0;
  std::vector<std::uint8_t> peaks;  // one level per bucket, 0 to 255

  bool operator==(const Peaks&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Peaks;
    return record<R>("Peaks", field("seconds", &R::seconds), field("peaks", &R::peaks));
  }
};

}  // namespace dovrel::records
