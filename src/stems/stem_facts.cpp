/*
 * Remembers each stem's size, modification time, hash and WAV format by path, in stemfacts.json
 * between runs. hash(), verified() and wav() all reach their entry through current(), which blanks
 * it once size or time differ from the file's. An entry is only written out with both a hash and a
 * WAV format, and wav() keeps nothing while the hash is empty, so a file needs hash() or
 * verified() before wav(), and save() comes last.
 */
#include "stems/stem_facts.h"

#include <system_error>

#include "files/files.h"
#include "platform/platform.h"
#include "records/json.h"
#include "store/store.h"

namespace dovrel::stems {
namespace {

namespace fs = std::filesystem;
using records::JsonArray;
using records::JsonObject;
using records::JsonValue;

fs::path cache_path() {
  return store::config_dir() / "stemfacts.json";
}

// Any other kind of value counts as 0, so a damaged size or time simply fails the comparison in
// current().
std::uint64_t as_count(const JsonValue& v) {
  return v.kind() == JsonValue::Kind::UInt ? v.as_uint() : 0;
}

}  // namespace

StemFacts StemFacts::load() {
  StemFacts facts;
  auto bytes = platform::read_file_up_to(cache_path(), std::uint64_t(16) << 20);
  if (!bytes || !*bytes) return facts;
  auto value = records::parse_json(**bytes);
  if (!value || value->kind() != JsonValue::Kind::Object) return facts;
  for (const auto& [path, row] : value->as_object()) {
    if (row.kind() != JsonValue::Kind::Array || row.as_array().size() != 7) continue;
    const JsonArray& r = row.as_array();
    if (r[2].kind() != JsonValue::Kind::String) continue;
    Entry e{as_count(r[0]), std::int64_t(as_count(r[1])), r[2].as_string(), std::nullopt};
    audio::WavInfo w;
    w.frames = as_count(r[3]);
    w.sample_rate = std::uint32_t(as_count(r[4]));
    w.channels = std::uint16_t(as_count(r[5]));
    w.bits = std::uint16_t(as_count(r[6]));
    // A rate of 0 means the row has no usable format: the hash is kept and wav() reads the headers
    // again.
    if (w.sample_rate) e.wav = w;
    facts.entries_.emplace(path, std::move(e));
  }
  return facts;
}

StemFacts::Entry* StemFacts::current(const fs::path& file) {
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  if (ec) return nullptr;
  auto time = fs::last_write_time(file, ec);
  if (ec) return nullptr;
  std::int64_t modified = time.time_since_epoch().count();
  Entry& e = entries_[file.string()];
  // Blanking leaves changed_ alone: the outdated row on disk would fail this same comparison after
  // the next load.
  if (e.size != size || e.modified != modified || e.hash.empty()) {
    e = Entry{size, modified, "", std::nullopt};
  }
  return &e;
}

Result<std::string> StemFacts::hash(const fs::path& file) {
  // Read every time: other audio written over a stem may keep its size and time, and what goes
  // into a set or a package must be the stem itself.
  auto read = platform::hash_file(file);
  if (!read) return read.failure();
  Entry* e = current(file);
  // The file was read before current() looked at its size, so a differing size means it changed in
  // between and this hash may not describe it. With an equal hash the WAV facts stay.
  if (e && e->size == read->size && e->hash != read->hash) {
    *e = Entry{e->size, e->modified, read->hash, std::nullopt};
    changed_ = true;
  }
  return read->hash;
}

void StemFacts::verified(const fs::path& file, const std::string& hash) {
  if (Entry* e = current(file)) {
    e->hash = hash;
    changed_ = true;
  }
}

Result<audio::WavInfo> StemFacts::wav(const fs::path& file) {
  Entry* e = current(file);
  if (e && e->wav) return *e->wav;
  // A receive uses the format and length, never the peak, which would mean reading every sample.
  auto read = audio::read_wav_format(file);
  if (!read) return read.failure();
  // Only what a receive uses of the facts is kept; the hash makes the entry count.
  if (e && !e->hash.empty()) {
    e->wav = *read;
    changed_ = true;
  }
  return read;
}

void StemFacts::save() const {
  if (!changed_) return;
  JsonObject out;
  for (const auto& [path, e] : entries_) {
    if (e.hash.empty() || !e.wav) continue;
    std::error_code ec;
    if (!fs::exists(path, ec)) continue;
    // The time can be negative, so it is stored as its unsigned bit pattern, which load() casts
    // back: -1 goes out as 18446744073709551615 and returns as -1.
    out.emplace(path, JsonArray{e.size, std::uint64_t(e.modified), e.hash, e.wav->frames,
                                std::uint64_t(e.wav->sample_rate), std::uint64_t(e.wav->channels),
                                std::uint64_t(e.wav->bits)});
  }
  auto text = records::to_compact_json(JsonValue(std::move(out)));
  if (!text) return;
  std::error_code ec;
  fs::create_directories(cache_path().parent_path(), ec);
  (void)files::write_file_atomic(cache_path(), *text);
}

}  // namespace dovrel::stems
