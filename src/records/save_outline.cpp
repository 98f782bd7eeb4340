// The outline reader: the save's own codec for every field but the two large ones, whose
// elements are read one at a time through their own codecs into scratch records that are reused.
#include "records/save_outline.h"

#include <algorithm>

#include "records/json.h"

namespace dovrel::records {

// Read only; the outline is never written.
template <>
struct Codec<FileTable> {
  static std::string expecting() { return "a sequence"; }
  static void read(Reader& r, FileTable& out) {
    int c = r.peek_ws();
    if (c != '[') {
      if (c < 0) r.eof_value();
      r.invalid_type(expecting());
    }
    r.enter();
    r.advance();
    out.clear();
    thread_local FileEntry entry;
    bool first = true;
    while (r.seq_has_next(first)) {
      r.count_entry();
      entry.path.clear();
      entry.hash.clear();
      entry.size = 0;
      Codec<FileEntry>::read(r, entry);
      // A record is at most a few tens of MiB, so its spans fit in 32 bits.
      FileTable::Row row;
      row.path_at = std::uint32_t(out.text.size());
      row.path_size = std::uint32_t(entry.path.size());
      row.hash_size = std::uint32_t(entry.hash.size());
      row.size = entry.size;
      out.text += entry.path;
      out.text += entry.hash;
      out.rows.push_back(row);
    }
    r.seq_end();
    r.leave();
  }
};

template <>
struct Codec<SetTally> {
  static std::string expecting() { return "a map"; }
  static void read(Reader& r, SetTally& tally) {
    SetCounts& out = tally.counts;
    int c = r.peek_ws();
    if (c != '{') {
      if (c < 0) r.eof_value();
      r.invalid_type(expecting());
    }
    r.enter();
    r.advance();
    out.clear();
    bool first = true;
    std::string scratch;
    std::string_view key;
    while (r.map_next_key(first, scratch, key)) {
      r.count_entry();
      std::string path(key);
      r.map_colon();
      SetSummary summary{};
      Codec<SetSummary>::read(r, summary);
      auto tracks = std::count_if(summary.tracks.begin(), summary.tracks.end(),
                                  [](const Track& t) { return t.kind != "main"; });
      // A repeated key keeps the later value, as in a map of summaries.
      out.insert_or_assign(std::move(path),
                           std::pair(std::uint64_t(tracks), std::uint64_t(summary.plugins.size())));
    }
    r.map_end();
    r.leave();
  }
};

bool read_save_outline(std::string_view bytes, std::size_t max_entries, SaveOutline& outline) {
  // Fields a record leaves out take their defaults, not the previous save's values.
  outline.parent.reset();
  outline.set_aside.clear();
  outline.safety = false;
  outline.install.clear();
  outline.merge.reset();
  outline.files.clear();
  outline.sets.counts.clear();
  outline.changes.clear();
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
