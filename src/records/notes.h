// Timed notes as the page shows them: threads of notes with their replies, per project.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/listen.h"
#include "records/record.h"

namespace dovrel::records {

// A note as shown; built from the listen records, never stored or read back.
struct NoteView {
  std::string id;
  std::string save;
  double at = 0;
  std::optional<std::string> stem;
  std::string text;
  std::optional<std::string> reply_to;
  std::string time;
  std::string user;  // of the listen record that holds the note
  bool mine = false;
  bool done = false;
  std::optional<std::string> done_by;
  std::optional<std::string> done_in;
  std::vector<NoteView> replies;  // oldest first; always empty for a reply

  bool operator==(const NoteView&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = NoteView;
    return record<R>("NoteView", field("id", &R::id), field("save", &R::save), field("at", &R::at),
                     field("stem", &R::stem), field("text", &R::text),
                     field("reply_to", &R::reply_to), field("time", &R::time),
                     field("user", &R::user), field("mine", &R::mine), field("done", &R::done),
                     field("done_by", &R::done_by), field("done_in", &R::done_in),
                     field("replies", &R::replies));
  }
};

// One project's notes, in the answer of all_notes.
struct ProjectNotes {
  std::string name;
  std::map<std::string, std::string> saves;  // save id -> its message, for saves with notes
  std::vector<NoteView> notes;
  std::map<std::string, double> tempos;  // save id -> the tempo of its first set, where it has one

  template <class = void>
  static constexpr auto describe() {
    using R = ProjectNotes;
    return record<R>("ProjectNotes", field("name", &R::name), field("saves", &R::saves),
                     field("notes", &R::notes), field("tempos", &R::tempos));
  }
};

// The listen view of one save: every person's attached files and the save's threads.
struct ListenView {
  std::vector<AudioView> audio;
  std::vector<NoteView> notes;

  template <class = void>
  static constexpr auto describe() {
    using R = ListenView;
    return record<R>("ListenView", field("audio", &R::audio), field("notes", &R::notes));
  }
};

}  // namespace dovrel::records
