// The outline reader: the save's own codec for every field but the two large ones, whose
// elements are read one at a time through their own codecs into scratch records that are reused.
#include "records/save_outline.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>

#include "records/json.h"

namespace dovrel::records {

namespace {

// The bytes the outline reader works on, for the quick path below; set by read_save_outline.
std::string_view& outline_bytes() {
  thread_local std::string_view bytes;
  return bytes;
}
// The record read before, when the caller keeps it; set by read_save_outline.
const ReadBefore*& read_before() {
  thread_local const ReadBefore* before = nullptr;
  return before;
}

// A file list is nearly all of a record, and nearly every entry is written as the writer writes
// it: an object of path, hash and size in that order, plain ASCII strings, a whole number. Such an
// entry is taken here without the general reader; anything else (escapes, other letters, other
// keys or orders, other numbers) goes the general way, which then reads or refuses it exactly as
// a Save's reader would. Every entry taken here is one the general way reads to the same values.
class QuickEntry {
 public:
  QuickEntry(std::string_view bytes, std::size_t at) : p_(bytes.data() + at), end_(bytes.end()) {}

  // The entry's spans when it has the plain form; its bytes are then `used()` long.
  bool take(std::string_view& path, std::string_view& hash, std::uint64_t& size) {
    const char* start = p_;
    bool plain = byte('{') && key("\"path\"") && text(path) && byte(',') && key("\"hash\"") &&
                 text(hash) && byte(',') && key("\"size\"") && number(size) && byte('}');
    used_ = std::size_t(p_ - start);
    return plain;
  }
  std::size_t used() const { return used_; }

 private:
  void white() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\t' || *p_ == '\r')) ++p_;
  }
  bool byte(char c) {
    white();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  bool key(std::string_view quoted) {
    white();
    if (std::size_t(end_ - p_) < quoted.size() || std::string_view(p_, quoted.size()) != quoted) {
      return false;
    }
    p_ += quoted.size();
    return byte(':');
  }
  // A string of printable ASCII without escapes.
  bool text(std::string_view& out) {
    if (!byte('"')) return false;
    const char* from = p_;
    while (p_ < end_ && *p_ != '"') {
      if (*p_ < 0x20 || *p_ > 0x7e || *p_ == '\\') return false;
      ++p_;
    }
    if (p_ == end_) return false;
    out = std::string_view(from, std::size_t(p_ - from));
    ++p_;
    return true;
  }
  // A whole number without a sign or leading zero, short enough that it can't overflow.
  bool number(std::uint64_t& out) {
    white();
    const char* from = p_;
    out = 0;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') out = out * 10 + std::uint64_t(*p_++ - '0');
    std::size_t digits = std::size_t(p_ - from);
    if (digits == 0 || digits > 19 || (digits > 1 && *from == '0')) return false;
    return p_ == end_ || (*p_ != '.' && *p_ != 'e' && *p_ != 'E');
  }

  const char* p_;
  const char* end_;
  std::size_t used_ = 0;
};

void add_row(FileTable& out, std::string_view path, std::string_view hash, std::uint64_t size,
             bool repeated) {
  // A record is at most a few tens of MiB, so its spans fit in 32 bits.
  FileTable::Row row;
  row.path_at = std::uint32_t(out.text.size());
  row.path_size = std::uint32_t(path.size());
  row.hash_size = std::uint32_t(hash.size());
  row.repeated = repeated;
  row.size = size;
  out.text += path;
  out.text += hash;
  out.rows.push_back(row);
}

// The length of the longest common start of a and b, both n bytes long: block by block, so
// that a long run of equal bytes costs about one memcmp over them.
std::size_t common_start(const char* a, const char* b, std::size_t n) {
  constexpr std::size_t kBlock = 256;
  std::size_t done = 0;
  while (done < n) {
    const std::size_t block = std::min(kBlock, n - done);
    if (std::memcmp(a + done, b + done, block) != 0) {
      while (a[done] == b[done]) ++done;
      return done;
    }
    done += block;
  }
  return n;
}

// The plain entries of the file list read before on this thread, each with its bytes: versions
// that follow each other repeat nearly every entry byte for byte, and QuickEntry's answer depends
// on an entry's bytes alone, so an entry written exactly as the one at its place before reads as
// that one did without being read again. The bytes of all entries lie in one pool, where an entry
// repeated from the list before keeps the bytes it has, so that a list costs a copy of its new
// entries only. Each entry's bytes are followed in the pool by the separator that followed it in
// its list, when the next entry came right after it there, so that a run of entries that lie one
// after another in the pool is compared with the list read now in one go: the separators between
// them, equal to ones the reader took between two entries, read as they did. When the caller keeps
// the record read before, its own bytes take the pool's place: the entries of a list are kept as
// places in its record, which costs no copy at all.
class EntryMemory {
 public:
  static EntryMemory& of_thread() {
    thread_local EntryMemory memory;
    return memory;
  }

  // The number of the table whose entries the last list holds; 0 when it holds none.
  std::uint64_t last_serial() const { return last_serial_; }
  // Before the entries of a list, with the record read before when the caller keeps it: the
  // pool keeps the last list's bytes and little else.
  void start(std::size_t bytes_left, const ReadBefore* before) {
    next_.clear();
    into_record_ = before != nullptr;
    if (in_record_) {
      // The last list is known only while its record is.
      if (before && before->table != 0 && before->table == last_serial_) {
        record_ = before->bytes;
      } else {
        last_.clear();
        last_serial_ = 0;
        record_ = {};
      }
    } else if (pool_.size() > 2 * live_bytes() + (std::size_t(64) << 10)) {
      compact();
    }
    // The first list's room at once, which touches no page the list doesn't use.
    if (pool_.empty() && !into_record_) pool_.reserve(std::min(bytes_left, kKeptBytes));
  }
  // Before entry i of this list, which starts at `at`: the separator since the entry before
  // follows that entry's bytes in the pool when it can.
  void starting(std::string_view bytes, std::size_t at) {
    if (next_.empty() || next_.back().used == 0) return;
    Entry& e = next_.back();
    const std::string_view gap = bytes.substr(end_, at - end_);
    // A separator of unusual length is not kept, which ends the run there.
    const bool keeps = gap.size() < kNoGap;
    if (into_record_) {
      e.gap = keeps ? std::uint16_t(gap.size()) : kNoGap;
    } else if (e.gap != kNoGap) {
      // An entry repeated from the last list has the separator it had there.
      if (pool_.compare(e.at + e.used, e.gap, gap) != 0) e.gap = kNoGap;
    } else if (keeps && pool_.size() == std::size_t(e.at) + e.used) {
      pool_.append(gap);
      e.gap = std::uint16_t(gap.size());
    }
  }
  // The entries of the last list from entry i on, up to the first that the bytes at `at` don't
  // repeat, among those that lie one after another in the pool; each is also the entry at its
  // place in this list. Calls row(path, hash, size) for each, and returns their count; `used`
  // is their bytes up to the end of the last one.
  template <class Row>
  std::size_t repeated_run(std::size_t i, std::string_view bytes, std::size_t at, std::size_t& used,
                           Row row) {
    if (i >= last_.size() || last_[i].used == 0) return 0;
    const std::size_t from = last_[i].at;
    const Entry& last = last_[last_[i].run_end - 1];
    const std::size_t span = std::min<std::size_t>(last.at + last.used - from, bytes.size() - at);
    const char* kept = in_record_ ? record_.data() : pool_.data();
    const std::size_t equal = common_start(bytes.data() + at, kept + from, span);
    std::size_t j = i;
    for (; j < last_[i].run_end && last_[j].at + last_[j].used - from <= equal; ++j) {
      const Entry& e = last_[j];
      const std::size_t entry_at = at + (e.at - from);
      row(bytes.substr(entry_at + e.path_at, e.path_size),
          bytes.substr(entry_at + e.hash_at, e.hash_size), e.size);
      next_.push_back(e);
      // Kept as its place in this record, which stays as it is for the next read.
      if (into_record_) next_.back().at = std::uint32_t(entry_at);
    }
    if (j == i) return 0;
    used = last_[j - 1].at + last_[j - 1].used - from;
    end_ = at + used;
    return j - i;
  }
  // An entry that QuickEntry read, with its spans in `bytes`.
  void add(std::string_view bytes, std::size_t at, std::size_t used, std::string_view path,
           std::string_view hash, std::uint64_t size) {
    const char* entry = bytes.data() + at;
    const std::size_t path_at = std::size_t(path.data() - entry);
    const std::size_t hash_at = std::size_t(hash.data() - entry);
    // An entry of unusual spacing or hash is kept as one read the general way.
    if (std::max({path_at, hash_at, hash.size()}) > kMaxShort) {
      add_general();
      return;
    }
    Entry e;
    e.at = std::uint32_t(into_record_ ? at : pool_.size());
    e.used = std::uint32_t(used);
    e.path_at = std::uint16_t(path_at);
    e.path_size = std::uint32_t(path.size());
    e.hash_at = std::uint16_t(hash_at);
    e.hash_size = std::uint16_t(hash.size());
    e.size = size;
    if (!into_record_) pool_.append(entry, used);
    next_.push_back(e);
    end_ = at + used;
  }
  // Room for this many entries in the list being read.
  void expect(std::size_t entries) {
    if (next_.capacity() < entries) next_.reserve(entries);
  }
  // Where the second entry of the last list starts after the first one's start, when it follows
  // it in the pool; 0 otherwise.
  std::size_t second_at() const {
    return last_.size() > 1 && runs_on(0) ? last_[0].used + last_[0].gap : 0;
  }
  // An entry read the general way, which is never taken as repeated.
  void add_general() { next_.push_back(Entry{}); }
  // After the whole list, read as the table numbered `serial`: it is the one the next list is
  // compared with.
  void finish(std::uint64_t serial) {
    // The last entry's separator is the list's end, which no run takes.
    if (!next_.empty() && next_.back().used != 0) next_.back().gap = kNoGap;
    std::swap(last_, next_);
    next_.clear();
    last_serial_ = serial;
    in_record_ = into_record_;
    // A list kept as places in its record needs no pool.
    if (in_record_) std::string().swap(pool_);
    mark_runs();
    // Lets go of the memory of an unusually long list.
    if (pool_.capacity() > kKeptBytes || last_.capacity() > kKeptBytes / sizeof(Entry)) {
      std::string().swap(pool_);
      std::vector<Entry>().swap(last_);
      std::vector<Entry>().swap(next_);
      last_serial_ = 0;
    }
  }

 private:
  static constexpr std::size_t kKeptBytes = std::size_t(8) << 20;
  static constexpr std::uint16_t kNoGap = UINT16_MAX;
  static constexpr std::size_t kMaxShort = UINT16_MAX;
  // 32 bytes, so that the entries of a long list touch little fresh memory.
  struct Entry {
    std::uint32_t at = 0;
    std::uint32_t used = 0;     // 0: read the general way
    std::uint32_t run_end = 0;  // in the last list: one past the last entry of its run
    std::uint32_t path_size = 0;
    std::uint16_t gap = kNoGap;  // the separator's bytes after it in the pool; kNoGap: none
    std::uint16_t path_at = 0;   // the path's and the hash's places in the entry's bytes
    std::uint16_t hash_at = 0;
    std::uint16_t hash_size = 0;
    std::uint64_t size = 0;
  };
  static_assert(sizeof(Entry) == 32);

  // Whether entry i+1 of the last list follows entry i in the pool, with the separator between.
  bool runs_on(std::size_t i) const {
    const Entry& e = last_[i];
    return e.used != 0 && e.gap != kNoGap && last_[i + 1].used != 0 &&
           std::size_t(e.at) + e.used + e.gap == last_[i + 1].at;
  }
  void mark_runs() {
    for (std::size_t i = last_.size(); i-- > 0;) {
      last_[i].run_end =
          i + 1 < last_.size() && runs_on(i) ? last_[i + 1].run_end : std::uint32_t(i + 1);
    }
  }
  std::size_t live_bytes() const {
    std::size_t sum = 0;
    for (const Entry& e : last_) sum += e.used + (e.gap == kNoGap ? 0 : e.gap);
    return sum;
  }
  // Keeps the bytes of the last list's entries only, each with its separator.
  void compact() {
    std::string kept;
    kept.reserve(live_bytes());
    for (Entry& e : last_) {
      std::uint32_t at = std::uint32_t(kept.size());
      kept.append(pool_, e.at, e.used + (e.gap == kNoGap ? 0 : e.gap));
      e.at = at;
    }
    pool_.swap(kept);
    mark_runs();
  }

  std::string pool_;
  std::string_view record_;   // the record of the last list, when it is kept there
  bool in_record_ = false;    // last_ holds places in record_, not in the pool
  bool into_record_ = false;  // next_ holds places in the list read now
  std::vector<Entry> last_;
  std::vector<Entry> next_;
  std::size_t end_ = 0;  // where the bytes of next_.back() end in the list read now
  std::uint64_t last_serial_ = 0;
};

// A number for each reading of a file list, unique across threads.
std::uint64_t next_table_serial() {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// An entry in the plain form read by QuickEntry, and kept for the next list.
bool take_plain(std::string_view bytes, std::size_t at, EntryMemory& memory, std::string_view& path,
                std::string_view& hash, std::uint64_t& size, std::size_t& used) {
  QuickEntry quick(bytes, at);
  if (!quick.take(path, hash, size)) return false;
  used = quick.used();
  memory.add(bytes, at, used, path, hash, size);
  return true;
}

}  // namespace

// Room for about `rows` rows at once, when a table has less: the entries of a list are much
// alike, so the bytes left over the first one's tell about how many follow (the fields after the
// list count too, which leaves room unused, never touched), and no more than the entries the
// record may still hold. A table and entry list that grew one row at a time would touch twice
// their size of fresh memory.
void expect_rows(FileTable& table, EntryMemory& memory, std::size_t rows) {
  rows += rows / 8;
  if (table.rows.capacity() < rows) table.rows.reserve(rows);
  memory.expect(rows);
}

// The room foretold from the first entry of the list at `list_at`, whose next entry starts at
// `second_at`.
void foretell_rows(FileTable& table, EntryMemory& memory, const Reader& r, std::size_t list_at,
                   std::size_t second_at) {
  const std::size_t rows = (outline_bytes().size() - list_at) / (second_at - list_at);
  expect_rows(table, memory, std::min(rows, r.entries_left()));
}

// Read only; the outline is never written.
template <>
struct Codec<FileTable> {
  static std::string expecting() { return "a sequence"; }
  static void read(Reader& r, FileTable& out) {
    r.begin('[', expecting());
    out.clear();
    // The room of a first table at once, rather than copies as it grows; a table that has held
    // nothing yet has no more room than an empty string.
    if (out.text.capacity() <= std::string().capacity()) {
      out.text.reserve(outline_bytes().size() - r.pos());
    }
    EntryMemory& memory = EntryMemory::of_thread();
    memory.start(outline_bytes().size() - r.pos(), read_before());
    out.serial = next_table_serial();
    out.follows = memory.last_serial();
    bool first = true;
    std::size_t list_at = 0;
    for (std::size_t i = 0; r.seq_has_next(first);) {
      r.count_entry();
      if (i == 0) list_at = r.pos();
      if (i == 1) foretell_rows(out, memory, r, list_at, r.pos());
      // A first entry that repeats the last list's tells where the second starts, before its run
      // adds the rows.
      if (i == 0 && memory.second_at() != 0) {
        foretell_rows(out, memory, r, list_at, list_at + memory.second_at());
      }
      i += read_entries(r, out, memory, i);
    }
    r.seq_end();
    r.leave();
    memory.finish(out.serial);
  }
  // Entry i, counted already, and the run of entries after it that repeat the last list's with
  // it; their number.
  static std::size_t read_entries(Reader& r, FileTable& out, EntryMemory& memory, std::size_t i) {
    memory.starting(outline_bytes(), r.pos());
    std::size_t used = 0;
    auto repeated = [&](std::string_view path, std::string_view hash, std::uint64_t size) {
      add_row(out, path, hash, size, true);
    };
    if (std::size_t run = memory.repeated_run(i, outline_bytes(), r.pos(), used, repeated)) {
      // Each entry of the run takes one of the entries allowed and a level of nesting for its
      // object, as the general reader's would.
      r.count_entries(run - 1);
      r.enter();
      r.leave();
      r.advance(used);
      return run;
    }
    std::string_view path, hash;
    std::uint64_t size = 0;
    if (take_plain(outline_bytes(), r.pos(), memory, path, hash, size, used)) {
      // The object takes a level of nesting as the general reader's would.
      r.enter();
      r.leave();
      add_row(out, path, hash, size, false);
      r.advance(used);
      return 1;
    }
    memory.add_general();
    thread_local FileEntry entry;
    entry.path.clear();
    entry.hash.clear();
    entry.size = 0;
    Codec<FileEntry>::read(r, entry);
    add_row(out, entry.path, entry.hash, entry.size, false);
    return 1;
  }
};

namespace {

// A value read for its checks alone: it is read as a T would be, into a buffer each thread keeps,
// so that a field nobody looks at costs no allocation once the first save was read.
template <class T>
struct Checked {};
// A list read for its checks alone, with the number of its elements.
template <class T>
struct Checked<std::vector<T>> {
  std::uint64_t count = 0;
};

// The keys of a track's clips, in key order and each once, as the keys of the map they come from.
struct ClipKeys {
  std::vector<std::string> keys;
};

// A track as the story reads it; every other field is checked as a Track's would be.
struct TrackRead {
  std::string id;
  std::string name;
  std::string kind;
  std::optional<Checked<std::string>> group;
  Checked<bool> muted;
  std::optional<Checked<double>> volume_db;
  Checked<double> pan;
  Checked<bool> frozen;
  Checked<std::vector<std::string>> devices;
  ClipKeys clips;
  Checked<std::uint64_t> session_clips;
  Checked<std::int32_t> color;
  Checked<bool> named;

  template <class = void>
  static constexpr auto describe() {
    using R = TrackRead;
    return record<R>("Track", field("id", &R::id), field("name", &R::name), field("kind", &R::kind),
                     field("group", &R::group), field("muted", &R::muted),
                     field("volume_db", &R::volume_db), field("pan", &R::pan),
                     field("frozen", &R::frozen), field("devices", &R::devices),
                     field("clips", &R::clips), field("session_clips", &R::session_clips),
                     field("color", &R::color).defaulted(), field("named", &R::named).defaulted());
  }
};

// The tracks of one summary: how many are not the main track, and the tracks themselves when
// `kept` says where.
struct TrackList {
  std::vector<TrackOutline>* kept = nullptr;
  std::uint64_t others = 0;
};

// A set summary as the outline reads it; every field is checked as a SetSummary's would be.
struct SummaryRead {
  Checked<std::string> creator;
  Checked<double> tempo;
  TrackList tracks;
  Checked<std::vector<Locator>> locators;
  Checked<std::vector<PluginUse>> plugins;
  Checked<std::vector<SampleRef>> samples;
  Checked<Detail> detail;
  Checked<std::string> fingerprint;
  Checked<std::map<std::string, std::string>> facts;

  template <class = void>
  static constexpr auto describe() {
    using R = SummaryRead;
    return record<R>(
        "SetSummary", field("creator", &R::creator), field("tempo", &R::tempo),
        field("tracks", &R::tracks), field("locators", &R::locators), field("plugins", &R::plugins),
        field("samples", &R::samples), field("detail", &R::detail).defaulted(),
        field("fingerprint", &R::fingerprint).defaulted(), field("facts", &R::facts).defaulted());
  }
};

// The opening of a list or a map, as the whole codecs take it.
void open_container(Reader& r, char open, std::string_view expecting) {
  int c = r.peek_ws();
  if (c != open) {
    if (c < 0) r.eof_value();
    r.invalid_type(expecting);
  }
  r.enter();
  r.advance();
}

// The elements of a list, each counted as the whole list codec counts it.
template <class Each>
std::uint64_t read_list(Reader& r, Each each) {
  open_container(r, '[', "a sequence");
  std::uint64_t count = 0;
  bool first = true;
  while (r.seq_has_next(first)) {
    r.count_entry();
    each();
    ++count;
  }
  r.seq_end();
  r.leave();
  return count;
}

// The members of a map, each counted as the whole map codec counts it; each(key) is called after
// the colon.
template <class Each>
void read_map(Reader& r, Each each) {
  open_container(r, '{', "a map");
  bool first = true;
  std::string scratch;
  std::string_view key;
  while (r.map_next_key(first, scratch, key)) {
    r.count_entry();
    r.map_colon();
    each(key);
  }
  r.map_end();
  r.leave();
}

}  // namespace

template <class T>
struct Codec<Checked<T>> {
  static std::string expecting() { return Codec<T>::expecting(); }
  static void read(Reader& r, Checked<T>&) {
    thread_local T scratch{};
    Codec<T>::read(r, scratch);
  }
};

template <class T>
struct Codec<Checked<std::vector<T>>> {
  static std::string expecting() { return "a sequence"; }
  static void read(Reader& r, Checked<std::vector<T>>& out) {
    Checked<T> element;
    out.count = read_list(r, [&] { Codec<Checked<T>>::read(r, element); });
  }
};

template <class T>
struct Codec<Checked<std::map<std::string, T>>> {
  static std::string expecting() { return "a map"; }
  static void read(Reader& r, Checked<std::map<std::string, T>>&) {
    Checked<T> value;
    read_map(r, [&](std::string_view) { Codec<Checked<T>>::read(r, value); });
  }
};

template <>
struct Codec<ClipKeys> {
  static std::string expecting() { return "a map"; }
  static void read(Reader& r, ClipKeys& out) {
    // The strings of the last track are overwritten in place.
    std::size_t used = 0;
    Checked<Clip> clip;
    read_map(r, [&](std::string_view key) {
      if (used < out.keys.size()) {
        out.keys[used].assign(key);
      } else {
        out.keys.emplace_back(key);
      }
      ++used;
      Codec<Checked<Clip>>::read(r, clip);
    });
    out.keys.resize(used);
    std::sort(out.keys.begin(), out.keys.end());
    out.keys.erase(std::unique(out.keys.begin(), out.keys.end()), out.keys.end());
  }
};

template <>
struct Codec<TrackList> {
  static std::string expecting() { return "a sequence"; }
  static void read(Reader& r, TrackList& out) {
    thread_local TrackRead track;
    out.others = 0;
    read_list(r, [&] {
      Codec<TrackRead>::read(r, track);
      out.others += track.kind != "main";
      if (out.kept) out.kept->push_back({track.id, track.name, track.kind, track.clips.keys});
    });
  }
};

namespace {

// The map of set summaries read last on this thread, with its bytes: consecutive versions mostly
// leave every set as it was, so the map is written again byte for byte, and a value's reading
// depends on its bytes alone (the map is always read at the same depth), so bytes that repeat it
// read as it did: the same tally from the same number of entries. Only a map that read is kept.
struct SummaryMemory {
  std::string bytes;  // from the opening brace to the closing one
  std::size_t entries = 0;
  bool kept_tracks = false;
  SetTally tally;

  static SummaryMemory& of_thread() {
    thread_local SummaryMemory memory;
    return memory;
  }
  bool repeats(std::string_view input, std::size_t at, bool keep_tracks) const {
    return !bytes.empty() && kept_tracks == keep_tracks && input.size() - at >= bytes.size() &&
           input.compare(at, bytes.size(), bytes) == 0;
  }
  void remember(std::string_view value, std::size_t count, bool keep_tracks, const SetTally& read) {
    // A map of unusual size isn't worth holding on to.
    if (value.size() > kKeptBytes) {
      bytes.clear();
      return;
    }
    bytes.assign(value);
    entries = count;
    kept_tracks = keep_tracks;
    tally = read;
  }
  static constexpr std::size_t kKeptBytes = std::size_t(4) << 20;
};

}  // namespace

template <>
struct Codec<SetTally> {
  static std::string expecting() { return "a map"; }
  static void read(Reader& r, SetTally& tally) {
    SummaryMemory& memory = SummaryMemory::of_thread();
    r.peek_ws();
    const std::size_t at = r.pos();
    if (memory.repeats(outline_bytes(), at, keep_tracks())) {
      r.count_entries(memory.entries);
      tally = memory.tally;
      r.advance(memory.bytes.size());
      return;
    }
    const std::size_t entries_before = r.entries_left();
    read_fresh(r, tally);
    memory.remember(outline_bytes().substr(at, r.pos() - at), entries_before - r.entries_left(),
                    keep_tracks(), tally);
  }
  static void read_fresh(Reader& r, SetTally& tally) {
    thread_local SummaryRead summary;
    tally.counts.clear();
    tally.tracks.clear();
    std::vector<TrackOutline> tracks;
    read_map(r, [&](std::string_view key) {
      std::string path(key);
      tracks.clear();
      summary.tracks.kept = keep_tracks() ? &tracks : nullptr;
      Codec<SummaryRead>::read(r, summary);
      // A repeated key keeps the later value, as in a map of summaries.
      tally.counts.insert_or_assign(path, std::pair(summary.tracks.others, summary.plugins.count));
      if (keep_tracks()) tally.tracks.insert_or_assign(std::move(path), std::move(tracks));
    });
  }
  // Whether the read on this thread keeps the tracks; set by read_save_outline.
  static bool& keep_tracks() {
    thread_local bool keep = false;
    return keep;
  }
};

bool read_save_outline(std::string_view bytes, std::size_t max_entries, SaveOutline& outline,
                       bool keep_tracks, const ReadBefore* before) {
  // Fields a record leaves out take their defaults, not the previous save's values.
  outline.parent.reset();
  outline.set_aside.clear();
  outline.safety = false;
  outline.install.clear();
  outline.merge.reset();
  outline.files.clear();
  outline.sets.counts.clear();
  outline.sets.tracks.clear();
  outline.changes.clear();
  Codec<SetTally>::keep_tracks() = keep_tracks;
  outline_bytes() = bytes;
  read_before() = before;
  try {
    Reader r(bytes, true);
    r.limit_entries(max_entries);
    Codec<SaveOutline>::read(r, outline);
    r.end();
    return true;
  } catch (JsonError&) {
    return false;
  }
}

SetTracks set_tracks_of(const std::map<std::string, SetSummary>& sets) {
  SetTracks out;
  for (const auto& [path, summary] : sets) {
    std::vector<TrackOutline>& tracks = out[path];
    for (const Track& t : summary.tracks) {
      TrackOutline& kept = tracks.emplace_back(TrackOutline{t.id, t.name, t.kind, {}});
      for (const auto& [key, clip] : t.clips) kept.clips.push_back(key);
    }
  }
  return out;
}

Save save_of_outline(SaveOutline&& outline) {
  Save save;
  save.id = std::move(outline.id);
  save.parent = std::move(outline.parent);
  save.branch = std::move(outline.branch);
  save.user = std::move(outline.user);
  save.machine = std::move(outline.machine);
  save.time = std::move(outline.time);
  save.message = std::move(outline.message);
  save.changes = std::move(outline.changes);
  save.set_aside = std::move(outline.set_aside);
  save.safety = outline.safety;
  save.install = std::move(outline.install);
  save.merge = std::move(outline.merge);
  return save;
}

}  // namespace dovrel::records
