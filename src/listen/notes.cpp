// Timed notes, their replies and done marks, merged from every installation's record.
#include <algorithm>
#include <cmath>
#include <map>

#include "backend/record_access.h"
#include "base/text.h"
#include "ids/ids.h"
#include "listen/listen.h"
#include "store/store.h"

namespace dovrel::listen {

namespace {

// "20250314T092653589Z-3fa9c2d1": the record time without its punctuation, and 32 random bits.
std::string new_note_id(const std::string& time) {
  std::string compact;
  for (char c : time) {
    // The digits, the T and the Z stay. is_well_formed_id refuses ':' and '.', so a note whose id
    // kept them would be dropped by clean_one at the next read.
    if (c != '-' && c != ':' && c != '.') compact += c;
  }
  return compact + "-" + ids::new_id().substr(0, 8);
}

bool holds_stem(const std::vector<ListenRecord>& all, std::string_view save,
                std::string_view stem) {
  for (const auto& r : all)
    for (const auto& a : r.audio)
      if (a.save == save && a.hash == stem) return true;
  return false;
}

// With thread_only, only a note that opens a thread counts.
bool holds_note(const std::vector<ListenRecord>& all, std::string_view id, bool thread_only) {
  for (const auto& r : all)
    for (const auto& n : r.notes)
      if (n.id == id && (!thread_only || !n.reply_to)) return true;
  return false;
}

// Whether the note of that id is on that save.
bool notes_on(const std::vector<ListenRecord>& all, std::string_view id, std::string_view save) {
  for (const auto& r : all)
    for (const auto& n : r.notes)
      if (n.id == id && n.save == save) return true;
  return false;
}

// Appends under the own-record lock, so a change made at the same moment is never lost.
template <class Change>
Status change_own_record(const records::Settings& settings, std::string_view project,
                         backend::Backend& backend, Change change) {
  // The lock is a local held until this returns, so reading, changing and writing are one step to
  // anyone else who takes it. If the lock or the read fails, `change` isn't run and no changed
  // record is written.
  auto lock = lock_own_record(settings, project);
  if (!lock) return lock.failure();
  auto got = get_listen_record(backend, settings);
  if (!got) return got.failure();
  ListenRecord own = std::move(got).value();
  change(own);
  return put_listen_record(backend, settings, own);
}

// Points into the records handed to latest_marks, as do the map's keys, so those records must
// outlive the map and stay unchanged while it is used.
struct LatestMark {
  const records::Done* mark = nullptr;
  const std::string* user = nullptr;
};

std::map<std::string_view, LatestMark> latest_marks(const std::vector<ListenRecord>& all) {
  std::map<std::string_view, LatestMark> latest;
  for (const auto& r : all) {
    for (const auto& d : r.done) {
      auto [it, fresh] = latest.try_emplace(d.note, LatestMark{&d, &r.user});
      // A strictly later mark wins, whoever made it; of two with the same time, the one met first
      // stays. Times from record_time_now have a fixed width, so comparing text compares moments:
      // "2025-03-14T09:26:53.589Z" comes before "2025-03-14T09:26:54.000Z".
      if (!fresh && d.time > it->second.mark->time) it->second = LatestMark{&d, &r.user};
    }
  }
  return latest;
}

records::NoteView view_of(const records::Note& n, const ListenRecord& r, bool mine,
                          const std::map<std::string_view, LatestMark>& marks) {
  records::NoteView v;
  v.id = n.id;
  v.save = n.save;
  v.at = n.at;
  v.stem = n.stem;
  v.text = n.text;
  v.reply_to = n.reply_to;
  v.time = n.time;
  v.user = r.user;
  v.mine = mine;
  // The newest mark decides: when it says not done, the note is open again even if older marks say
  // done. done_by names the owner of the record holding the mark, who needn't be the note's
  // author.
  if (auto m = marks.find(n.id); m != marks.end() && m->second.mark->done) {
    v.done = true;
    v.done_by = *m->second.user;
    v.done_in = m->second.mark->save;
  }
  return v;
}

}  // namespace

Result<records::Note> create_note(const records::Settings& settings, std::string_view project,
                                  std::string_view save, double at,
                                  const std::optional<std::string>& stem,
                                  const std::optional<std::string>& reply_to,
                                  std::string_view text) {
  std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return fail("Write something first.");
  // The same bounds as in keeps_note. A note outside them would be stored and then vanish at the
  // next read.
  if (!std::isfinite(at) || at < 0) return fail("That's not a moment in the song.");
  auto backend = backend::open_backend(settings, project);
  std::vector<ListenRecord> all = read_listen_records(*backend);
  if (auto exists = check_save_exists(*backend, save, reply_to && notes_on(all, *reply_to, save));
      !exists) {
    return exists.failure();
  }
  if (stem && !holds_stem(all, save, *stem)) return fail("That stem isn't attached to this save.");
  if (reply_to && !holds_note(all, *reply_to, false))
    return fail("The note you're replying to isn't there (yet).");
  records::Note note;
  Status written = change_own_record(settings, project, *backend, [&](ListenRecord& own) {
    // The id is built from note.time, so the time has to be set first. `note` lives outside the
    // lambda so that the caller gets back what was stored.
    note.time = record_time_now();
    note.id = new_note_id(note.time);
    note.save = std::string(save);
    note.at = at;
    note.stem = stem;
    note.text = std::string(trimmed);
    note.reply_to = reply_to;
    own.notes.push_back(note);
  });
  if (!written) return written.failure();
  return note;
}

Status mark_note_done(const records::Settings& settings, std::string_view project,
                      std::string_view note, bool done, const std::optional<std::string>& save) {
  auto backend = backend::open_backend(settings, project);
  // The id of a reply is refused, as a mark belongs to a whole thread. The note itself may be in
  // anyone's record.
  if (!holds_note(read_listen_records(*backend), note, true)) return fail("There's no such note.");
  if (save) {
    if (auto exists = check_save_exists(*backend, *save); !exists) return exists.failure();
  }
  return change_own_record(settings, project, *backend, [&](ListenRecord& own) {
    // Marks are added, not edited. Reopening a note is one more mark with done false, which wins
    // in latest_marks by its later time. That also overrides a mark in someone else's record,
    // which this installation doesn't write.
    own.done.push_back(records::Done{std::string(note), done, save, record_time_now()});
  });
}

std::vector<records::NoteView> load_notes(backend::Backend& backend,
                                          const records::Settings& settings) {
  return note_threads(read_listen_records(backend), settings);
}

std::vector<records::NoteView> note_threads(const std::vector<ListenRecord>& all,
                                            const records::Settings& settings) {
  auto marks = latest_marks(all);
  std::vector<records::NoteView> views;
  for (const auto& r : all) {
    bool mine = store::is_this_installation(r.install, r.machine, settings);
    for (const auto& n : r.notes) views.push_back(view_of(n, r, mine, marks));
  }
  // Sorting before the split puts openers and replies alike in time order. Being stable, it leaves
  // notes of the same time in the order of the records.
  std::stable_sort(views.begin(), views.end(),
                   [](const auto& a, const auto& b) { return a.time < b.time; });
  std::vector<records::NoteView> openers;
  for (auto& v : views) {
    if (!v.reply_to) openers.push_back(std::move(v));
  }
  // The keys are views of ids inside `openers`, so from here on it must not grow or be reordered;
  // adding to an opener's replies leaves them valid. Should an id occur twice, try_emplace keeps
  // the earlier note.
  std::map<std::string_view, std::size_t> first_opener;
  for (std::size_t i = 0; i < openers.size(); ++i) first_opener.try_emplace(openers[i].id, i);
  for (auto& v : views) {
    // The openers were moved out above, but an empty optional stays empty when moved from, so this
    // test still skips them.
    if (!v.reply_to) continue;
    // A reply whose opener isn't among the records read is left out of the result.
    auto found = first_opener.find(*v.reply_to);
    if (found != first_opener.end()) openers[found->second].replies.push_back(std::move(v));
  }
  return openers;
}

std::optional<records::ProjectNotes> collect_project_notes(const records::Settings& settings,
                                                           std::string_view project) {
  auto backend = backend::open_backend(settings, project);
  std::vector<records::NoteView> threads = load_notes(*backend, settings);
  if (threads.empty()) return std::nullopt;
  records::ProjectNotes row;
  row.name = std::string(project);
  std::vector<std::string> noted_ids;
  for (const auto& s : store::load_save_outlines(*backend, false).saves) {
    bool noted =
        std::any_of(threads.begin(), threads.end(), [&](const auto& t) { return t.save == s.id; });
    if (!noted) continue;
    row.saves[s.id] = s.message;
    noted_ids.push_back(s.id);
  }
  // The page gives each note's moment in bars as the listen tab does, from the same set's tempo.
  for (const auto& s : store::load_whole_saves(*backend, noted_ids)) {
    if (!s.sets.empty() && s.sets.begin()->second.tempo > 0)
      row.tempos[s.id] = s.sets.begin()->second.tempo;
  }
  // Moved last, because the loop over the outlines still compares against `threads`.
  row.notes = std::move(threads);
  return row;
}

}  // namespace dovrel::listen
