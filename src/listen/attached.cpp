// Audio files attached to saves: attaching, taking off, the listen view of a save and the counts
// on the project's save rows.
#include <algorithm>
#include <compare>
#include <set>

#include "base/text.h"
#include "listen/listen.h"
#include "platform/platform.h"
#include "store/store.h"

namespace dovrel::listen {

namespace {

// Keeps a save's audio attachments in this installation's own listen record and builds the views
// from everyone's records. Attaching stores each file's bytes in the backend first and writes the
// record once, after the last file; taking off removes the entry from the record alone. Both take
// lock_own_record before reading the record and hold it until after the write, since a change made
// in between would otherwise be overwritten. The listen view and the counts read without that
// lock.
bool is_audio_extension(std::string_view ext) {
  return std::find(std::begin(kAudioExtensions), std::end(kAudioExtensions), ext) !=
         std::end(kAudioExtensions);
}

// Checks and stores one picked file; the entry it would add.
Result<records::Audio> store_picked(backend::Backend& backend, const std::filesystem::path& path,
                                    std::string_view save, std::string_view kind) {
  std::string name = path.filename().string();
  if (!is_usable_file_name(name)) return fail(path.string() + " isn't a file name Dovrel can use.");
  // extension_of lower-cases its result, so "Mix.WAV" passes as "wav".
  if (!is_audio_extension(extension_of(name)))
    return fail(name + " isn't an audio file Dovrel can play (wav, aif, aiff, flac, mp3, m4a).");
  // The size itself is thrown away: the call is there so that a missing or unreachable file is
  // reported with the system's own error text before hashing starts.
  std::error_code ec;
  (void)std::filesystem::file_size(path, ec);
  if (ec) return fail(path.string() + ": " + platform::os_error_text(ec));
  auto hashed = platform::hash_file(path);
  if (!hashed) return hashed.failure();
  // The size that goes with the hash is the one of the bytes hashed.
  if (auto put = backend.put_file(path, hashed->hash, hashed->size); !put) return put.failure();
  return records::Audio{std::string(save), name,         std::string(kind),
                        hashed->hash,      hashed->size, record_time_now()};
}

// Name and kind play no part: the same bytes under another name count as attached already.
bool is_attached(const ListenRecord& own, std::string_view save, std::string_view hash) {
  return std::any_of(own.audio.begin(), own.audio.end(),
                     [&](const auto& a) { return a.save == save && a.hash == hash; });
}

}  // namespace

std::string extension_of(std::string_view name) {
  auto dot = name.rfind('.');
  // "take.2.WAV" gives "wav", while ".wav" gives an empty text, as its one dot is the first
  // character. "take." is empty too, since nothing follows the dot.
  if (dot == std::string_view::npos || dot == 0) return "";
  return lower_case(name.substr(dot + 1));
}

Result<records::Attached> attach_audio_files(const records::Settings& settings,
                                             std::string_view project, std::string_view save,
                                             std::string_view kind,
                                             const std::vector<std::filesystem::path>& paths) {
  if (kind != "main" && kind != "stem")
    return fail("Attach as main or stem, not " + std::string(kind) + ".");
  auto backend = backend::open_backend(settings, project);
  // Settled before the lock is taken, so a wrong save id doesn't hold up other changes of the
  // record.
  if (auto exists = check_save_exists(*backend, save); !exists) return exists.failure();
  auto lock = lock_own_record(settings, project);
  if (!lock) return lock.failure();
  auto got = get_listen_record(*backend, settings);
  if (!got) return got.failure();
  ListenRecord own = std::move(got).value();
  records::Attached attached;
  for (const auto& path : paths) {
    auto entry = store_picked(*backend, path, save, kind);
    // One bad file ends the call before the record is written, so none of the picked files becomes
    // attached, not even those whose bytes were stored already.
    if (!entry) return entry.failure();
    // own grows inside this loop, so two picked files with equal content give one added entry and
    // one in already.
    if (is_attached(own, save, entry->hash)) {
      attached.already.push_back(entry->name);
      continue;
    }
    // Copied here and moved on the next line; the two can't trade places.
    own.audio.push_back(*entry);
    attached.added.push_back(std::move(*entry));
  }
  if (auto put = put_listen_record(*backend, settings, own); !put) return put.failure();
  return attached;
}

Status detach_audio_file(const records::Settings& settings, std::string_view project,
                         std::string_view save, std::string_view hash) {
  auto backend = backend::open_backend(settings, project);
  auto lock = lock_own_record(settings, project);
  if (!lock) return lock.failure();
  auto got = get_listen_record(*backend, settings);
  if (!got) return got.failure();
  ListenRecord own = std::move(got).value();
  auto removed =
      std::erase_if(own.audio, [&](const auto& a) { return a.save == save && a.hash == hash; });
  // Only this installation's record was searched, so a file attached from elsewhere ends here as
  // well, as does a hash that isn't on this save.
  if (removed == 0) return fail("Only the person who attached a file can take it off.");
  return put_listen_record(*backend, settings, own);
}

namespace {

std::vector<records::AudioView> audio_rows(backend::Backend& backend,
                                           const records::Settings& settings,
                                           const std::vector<ListenRecord>& all,
                                           std::string_view save) {
  struct Row {
    records::AudioView view;
    std::string key;  // the lower-cased name
  };
  std::vector<Row> rows;
  for (const auto& r : all) {
    bool mine = store::is_this_installation(r.install, r.machine, settings);
    for (const auto& a : r.audio) {
      if (a.save != save) continue;
      // ready tells whether the backend has the bytes at the moment, as a record can be there
      // before its file.
      bool ready = backend.has_file(a.hash, a.size);
      rows.push_back({{a.save, a.name, a.kind, a.hash, a.size, a.time, r.user, mine, ready},
                      lower_case(a.name)});
    }
  }
  // Main files come before stems, and each group is ordered by lower-cased name. Equal names keep
  // the order of the records.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) {
    bool xm = x.view.kind == "main", ym = y.view.kind == "main";
    if (xm != ym) return xm;
    return x.key < y.key;
  });
  std::vector<records::AudioView> out;
  for (auto& row : rows) {
    if (!out.empty() && out.back().hash == row.view.hash) continue;
    out.push_back(std::move(row.view));
  }
  return out;
}

}  // namespace

records::ListenView build_listen_view(const records::Settings& settings, std::string_view project,
                                      std::string_view save) {
  auto backend = backend::open_backend(settings, project);
  records::ListenView view;
  std::vector<ListenRecord> all = read_listen_records(*backend);
  view.audio = audio_rows(*backend, settings, all, save);
  // Threads are built from all records of the project and filtered afterwards, by the save the
  // thread belongs to.
  for (auto& thread : note_threads(all, settings)) {
    if (thread.save == save) view.notes.push_back(std::move(thread));
  }
  // Ordered by position in the audio. strong_order ranks every double, NaN included, where a plain
  // < could break the ordering the sort relies on. Notes at the same position keep the order
  // note_threads gave them.
  std::stable_sort(view.notes.begin(), view.notes.end(),
                   [](const auto& a, const auto& b) { return std::strong_order(a.at, b.at) < 0; });
  return view;
}

std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> summarize_listening(
    backend::Backend& backend, const records::Settings& settings,
    std::vector<std::string>* strays) {
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> counts;
  // Holds views into the strings of all, so all must stay unchanged while this set is in use.
  std::set<std::pair<std::string_view, std::string_view>> seen;
  std::vector<ListenRecord> all = read_listen_records(backend, strays);
  for (const auto& r : all) {
    for (const auto& a : r.audio) {
      // Two people who attach the same file to one save add 1, not 2; the same file on two saves
      // counts once for each.
      if (seen.emplace(a.save, a.hash).second) ++counts[a.save].first;
    }
  }
  for (const auto& thread : note_threads(all, settings)) {
    // A thread counts as one open note however many replies it has, and stops counting once it is
    // done.
    if (!thread.done) ++counts[thread.save].second;
  }
  return counts;
}

}  // namespace dovrel::listen
